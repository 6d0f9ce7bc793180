/*
 * Creates the temporary folder by trying up to 100 random names, because create_directory does not
 * fail on a folder that already exists.
 */
#include "support/temp_folder.hpp"

#include <random>
#include <stdexcept>
#include <string>

namespace support {

std::filesystem::path create_unique_temp_folder() {
  // Seeded only once per process, so successive calls draw different names.
  static std::mt19937_64 generator{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / ("orvella-test-" + std::to_string(generator() % 1000000000));
    // create_directory is false for a folder that already exists: another test's.
    if (std::filesystem::create_directory(folder)) {
      return folder;
    }
  }
  throw std::runtime_error("cannot create a temporary folder in " + base.string());
}

} // namespace support
