// Time per photo for reading a folder three ways, in one run: the floor (open,
// read the first 64 KiB, close), Orvella's reader, and exiftool reading the
// same five tags in one batch process. Prints one line per way, median of runs.
// Reads the folder's .jpg files, or its .png files when it has no .jpg.
//
//   read_benchmark FOLDER [RUNS]
#include "bench_support.hpp"
#include "route/errors.hpp"
#include "route/photo_geotags.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::seconds_since;

std::size_t orvella_read(const std::vector<std::filesystem::path>& files) {
  std::size_t found = 0;
  for (const auto& file : files) {
    const auto result = route::extract_geotags_and_date(file);
    if (result.coords && result.date) ++found;
  }
  return found;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_benchmark FOLDER [RUNS]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<std::filesystem::path> files;
  std::string extension;
  for (const char* candidate : {"jpg", "png"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == std::string(".") + candidate) files.push_back(entry.path());
    }
    if (!files.empty()) {
      extension = candidate;
      break;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "read_benchmark: no .jpg or .png files in %s\n", folder.c_str());
    return 1;
  }
  const double n = static_cast<double>(files.size());

  std::vector<double> floor_times, orvella_times, exiftool_times;
  std::size_t found = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    bench::raw_reads(files);
    floor_times.push_back(seconds_since(start));

    start = Clock::now();
    found = orvella_read(files);
    orvella_times.push_back(seconds_since(start));

    const std::string command = "exiftool -fast2 -n -T -GPSLatitude -GPSLatitudeRef -GPSLongitude "
                                "-GPSLongitudeRef -DateTimeOriginal -ext " + extension + " '" +
                                folder.string() + "' > /dev/null 2>&1";
    start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "read_benchmark: exiftool failed (is libimage-exiftool-perl installed?)\n");
      return 1;
    }
    exiftool_times.push_back(seconds_since(start));
  }

  const double floor_us = median(floor_times) / n * 1e6;
  const double orvella_us = median(orvella_times) / n * 1e6;
  const double exiftool_us = median(exiftool_times) / n * 1e6;
  std::printf("photos\t%zu .%s (%zu with position and time)\n", files.size(), extension.c_str(),
              found);
  std::printf("floor (open, read 64 KiB, close)\t%.1f us/photo\n", floor_us);
  std::printf("orvella reader\t%.1f us/photo\t%.2fx floor\n", orvella_us, orvella_us / floor_us);
  std::printf("exiftool -fast2 batch\t%.1f us/photo\t%.1fx slower than orvella\n", exiftool_us,
              exiftool_us / orvella_us);
  return 0;
}
