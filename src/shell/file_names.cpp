/*
 * Makes file names fit for the window by replacing invalid UTF-8. sequence_length checks one
 * sequence at the start of the text against the well-formed byte ranges. display_text walks the
 * text, copying valid sequences and, for each broken one, adding one replacement character and
 * skipping its longest valid prefix.
 */
#include "shell/file_names.hpp"

#include "route/path_text.hpp"
#include "route/replacement_character.hpp"

#include <cstddef>

namespace shell {

namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when it is
// broken; `broken_length` is then the length of its longest valid prefix (at least 1).
std::size_t sequence_length(std::string_view text, std::size_t& broken_length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  broken_length = 1;
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  // Bare continuation bytes 0x80 to 0xBF, the overlong leads 0xC0 and 0xC1, and leads above 0xF4
  // all fall to the else and are broken with length 1.
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    // A second byte of at least 0xA0 after E0 (and 0x90 after F0 below) rules out overlong
    // encodings.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F; // no surrogates
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F; // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) {
      return 0;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool fits = i == 1 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
    if (!fits) {
      return 0;
    }
    // Example: E2 82 41 passes at i = 1, setting broken_length to 2, then fails at i = 2; the
    // caller replaces E2 82 with one character and keeps 41 as "A".
    broken_length = i + 1;
  }
  return length;
}

} // namespace

std::string display_text(std::string_view native) {
  std::string text;
  text.reserve(native.size());
  while (!native.empty()) {
    // Every pass consumes at least one byte, so the loop always ends, and each broken sequence
    // gives exactly one replacement.
    std::size_t broken_length = 1;
    const std::size_t length = sequence_length(native, broken_length);
    if (length == 0) {
      text += route::replacement_character;
      native.remove_prefix(broken_length);
    } else {
      text += native.substr(0, length);
      native.remove_prefix(length);
    }
  }
  return text;
}

std::string display_path(const std::filesystem::path& path) {
  return display_text(route::path_text(path));
}

} // namespace shell
