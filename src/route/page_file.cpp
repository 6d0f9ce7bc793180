/*
 * Builds the hidden temporary name that replace_file writes beside the page: a dot, the target's
 * file name, a dot and six random letters or digits. The letters come from one generator, seeded
 * on the first call.
 */
#include "route/page_file.hpp"

#include <random>
#include <string>

namespace route {

namespace {

std::string random_suffix() {
  static constexpr std::string_view letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string suffix(6, ' ');
  for (char& ch : suffix) {
    ch = letters[pick(generator)];
  }
  return suffix;
}

} // namespace

std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  std::filesystem::path name(".");
  name += target.filename();
  name += "." + random_suffix();
  return target.parent_path() / name;
}

} // namespace route
