// Time and peak memory of reading PNGs whose one EXIF chunk claims 300 MB and
// 2 GB. The files are sparse: only their headers and end are written. Each is read
// in a child of its own, so that its peak memory is its own.
//
//   huge_metadata_benchmark FOLDER
#include "bench_support.hpp"
#include "route/photo_geotags.hpp"
#include "support/png_builder.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using support::big_endian_32;
using support::png_chunk;

// A 1x1 grey PNG whose eXIf chunk of `length` bytes is a hole in the file.
void write_sparse_png(const std::filesystem::path& file, std::uint32_t length) {
  const std::string ihdr = support::tiny_png().substr(8, 25);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << support::png_signature << ihdr << big_endian_32(length) << "eXIfII*";
  }
  std::filesystem::resize_file(file, 8 + ihdr.size() + 12 + std::uint64_t{length});
  std::ofstream(file, std::ios::binary | std::ios::app) << png_chunk("IEND", "");
}

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

void read_in_child(const std::string& label, const std::filesystem::path& file) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    const long rss_before = status_kb("VmRSS");
    const auto start = bench::Clock::now();
    std::string outcome;
    try {
      route::extract_geotags_and_date(file);
      outcome = "read";
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    const double seconds = bench::seconds_since(start);
    std::printf("%s\t%.3f ms\tpeak memory +%ld KiB\t%s\n", label.c_str(), seconds * 1e3,
                status_kb("VmHWM") - rss_before, outcome.c_str());
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: huge_metadata_benchmark FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  struct Case {
    const char* label;
    const char* name;
    std::uint32_t length;
  };
  for (const Case& c : {Case{"PNG, 300 MB eXIf", "exif_300mb.png", 300000000},
                        Case{"PNG, 2 GB eXIf", "exif_2gb.png", 0x7FFFFFF0}}) {
    const auto file = folder / c.name;
    write_sparse_png(file, c.length);
    read_in_child(c.label, file);
    std::filesystem::remove(file);
  }
  return 0;
}
