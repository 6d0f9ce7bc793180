/*
 * Converts between the UTF-8 text the rest of the program keeps and Windows' UTF-16, and turns
 * Win32 error codes into readable reasons. utf8_from_wide encodes by hand, pairing surrogates and
 * replacing lone ones. wide_from_utf8 leaves decoding to MultiByteToWideChar, first asking for the
 * size and then converting. system_error_text uses utf8_from_wide for the system-supplied
 * messages.
 */
#include "route/windows_text.hpp"

#include "route/replacement_character.hpp"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace route {

namespace {

// Encodes one code point as UTF-8 by range: one byte below U+0080, two below U+0800, three below
// U+10000, four otherwise; e.g. U+00E9 gives 0xC3 0xA9.
void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

std::string utf8_from_wide(std::wstring_view wide) {
  std::string out;
  // Each UTF-16 unit yields at least one byte, so the input length is a lower bound for the
  // output.
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    if (is_high_surrogate(c) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
      // A pair adds ten bits from each half to 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = U+1F600; the low half is consumed here, hence the extra ++i.
      append_code_point(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00));
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      out += replacement_character;
    } else {
      append_code_point(out, static_cast<char32_t>(c));
    }
  }
  return out;
}

std::wstring wide_from_utf8(std::string_view utf8) {
  // Empty input returns at once, so the API is never called with a zero length.
  if (utf8.empty()) {
    return {};
  }
  // MultiByteToWideChar takes an int length, so longer input is refused rather than cut short by
  // the cast.
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("text too long");
  }
  const int size = static_cast<int>(utf8.size());
  // The call with no buffer returns the number of UTF-16 units needed; the second call fills a
  // string of exactly that size.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string system_error_text(unsigned long code) {
  // Common codes get the same wording as the POSIX build's messages; every other code falls back
  // to the system's own text.
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME: return "No such file or directory";
  case ERROR_ACCESS_DENIED: return "Permission denied";
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION: return "the file is in use by another program";
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return "No space left on device";
  case ERROR_WRITE_PROTECT: return "Read-only file system";
  default: break;
  }
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the buffer and stores its address
  // through &text, hence the cast; LocalFree releases it below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    message = utf8_from_wide(std::wstring_view(text, length));
  }
  LocalFree(text);
  // Trailing line breaks, spaces and periods are stripped, e.g. "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  // With no usable system text, the number itself is reported, e.g. "Windows error 1234".
  return message.empty() ? "Windows error " + std::to_string(code) : message;
}

} // namespace route
