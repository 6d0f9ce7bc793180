// Feeds arbitrary bytes through the same path a photo takes in a run: a file on
// disk read by extract_geotags_and_date. The only acceptable outcomes are a
// result or a PhotoError naming the file.
#include "route/errors.hpp"
#include "route/photo_geotags.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

std::filesystem::path scratch_file() {
  const char* shm = "/dev/shm";
  std::filesystem::path folder = std::filesystem::is_directory(shm)
                                     ? std::filesystem::path(shm)
                                     : std::filesystem::temp_directory_path();
  return folder / ("orvella-fuzz-" + std::to_string(getpid()) + ".jpg");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file = scratch_file();
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    std::perror("fuzz scratch file");
    std::abort();
  }
  if (size > 0 && std::fwrite(data, 1, size, out) != size) {
    std::perror("fuzz scratch file");
    std::abort();
  }
  std::fclose(out);

  std::string failure;
  try {
    route::extract_geotags_and_date(file);
  } catch (const route::PhotoError& error) {
    failure = error.what();
  }
  // Removed after every input, so that no run leaves its scratch file behind.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  // Every failure must say which file it is about.
  if (!failure.empty() && failure.rfind(file.string() + ": ", 0) != 0) {
    std::fprintf(stderr, "PhotoError without the file name: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
