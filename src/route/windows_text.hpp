#pragma once

#include <string>
#include <string_view>

namespace route {

// UTF-8 from Windows' UTF-16; a lone surrogate becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

// UTF-16 from UTF-8; a broken sequence becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);

// The reason for a Win32 error code, worded as the POSIX build words the same failure.
std::string system_error_text(unsigned long code);

} // namespace route
