#pragma once

#include <string>
#include <string_view>

namespace route {

// `text` with A-Z made a-z and every other byte kept: name endings and HTTP field
// names compare in ASCII, whatever the locale.
inline std::string ascii_lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

} // namespace route
