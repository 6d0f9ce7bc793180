/*
 * Creates the temporary folder with mkdtemp, which replaces the XXXXXX in place and makes the
 * folder usable only by its owner.
 */
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <stdexcept>

namespace support {

std::filesystem::path create_unique_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvella-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder from " + pattern);
  }
  return pattern;
}

} // namespace support
