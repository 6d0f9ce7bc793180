#include "route/png_text_chunk.hpp"

#include "route/errors.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <zlib.h>

namespace route {

namespace {

// Worded as Exiv2 words them, which is what this reader reported for such chunks
// while Exiv2 unpacked them.
constexpr const char* unreadable_chunk = "Failed to read image data";
constexpr const char* damaged_chunk = "corrupted image metadata";

// A compressed text inflates to at most this, or to twice its compressed size if more.
constexpr std::size_t min_inflated_capacity = 131072;

// The whole zlib stream, inflated; the stream must end within the capacity.
std::string inflated(std::string_view compressed) {
  const std::size_t capacity = std::max(min_inflated_capacity, 2 * compressed.size());
  z_stream stream{};
  if (::inflateInit(&stream) != Z_OK) throw MetadataFault(unreadable_chunk);
  std::string out(capacity, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = ::inflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  ::inflateEnd(&stream);
  if (status != Z_STREAM_END) throw MetadataFault(unreadable_chunk);
  return out;
}

// What a character of a raw profile's hex text is: a lower-case hex digit's value,
// a NUL, which ends the profile, or anything else, which is skipped.
constexpr unsigned char profile_end = 16;
constexpr unsigned char skipped = 17;

constexpr std::array<unsigned char, 256> profile_characters = [] {
  std::array<unsigned char, 256> table{};
  for (auto& entry : table) entry = skipped;
  table[0] = profile_end;
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 10);
  return table;
}();

} // namespace

std::string png_chunk_text(std::string_view type, std::string_view data) {
  const std::size_t key_end = data.find('\0');
  if (key_end == std::string_view::npos) throw MetadataFault(unreadable_chunk);
  const std::string_view rest = data.substr(key_end + 1);
  if (type == "tEXt") return std::string(rest);
  if (type == "zTXt") {
    // Compression method (0, deflate), then the stream.
    if (rest.empty()) throw MetadataFault(damaged_chunk);
    if (rest[0] != '\0') throw MetadataFault(unreadable_chunk);
    return inflated(rest.substr(1));
  }
  // iTXt: compression flag, method, language, NUL, translated keyword, NUL, text.
  if (rest.size() < 2 || std::count(rest.begin() + 2, rest.end(), '\0') < 2) {
    throw MetadataFault(damaged_chunk);
  }
  const char flag = rest[0];
  if ((flag != '\0' && flag != '\1') || rest[1] != '\0') throw MetadataFault(damaged_chunk);
  const std::size_t language_end = rest.find('\0', 2);
  const std::size_t translated_end = rest.find('\0', language_end + 1);
  const std::string_view text = rest.substr(translated_end + 1);
  if (flag == '\0') return std::string(text);
  return inflated(text);
}

std::optional<std::string> raw_profile_bytes(std::string_view type, std::string_view text) {
  // The first character is taken as the first line's start, whatever it is.
  std::size_t pos = 1;
  const auto at_end = [&] { return pos >= text.size(); };
  if (at_end()) return std::nullopt;
  while (text[pos] != '\n') {
    ++pos;
    if (at_end()) return std::nullopt;
  }
  ++pos;
  if (at_end()) return std::nullopt;
  while (text[pos] == '\0' || text[pos] == ' ' || text[pos] == '\n') {
    ++pos;
    if (at_end()) return std::nullopt;
  }
  const std::size_t digits_start = pos;
  while (text[pos] >= '0' && text[pos] <= '9') {
    ++pos;
    if (at_end()) return std::nullopt;
  }
  std::string_view digits = text.substr(digits_start, pos - digits_start);
  ++pos;  // the character after the length, a newline in a well-formed profile
  if (at_end()) return std::nullopt;

  const std::size_t room = (text.size() - pos) / 2;
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  // More digits than a 64-bit count has are always more than the text holds.
  constexpr std::size_t max_digits = 19;
  std::uint64_t length = 0;
  for (const char c : digits.substr(0, max_digits)) {
    length = length * 10 + static_cast<unsigned>(c - '0');
  }
  if (digits.size() > max_digits || length > room) {
    const std::string claim = digits.size() <= max_digits
                                  ? std::to_string(length) + " bytes"
                                  : "a length of " + std::to_string(digits.size()) + " digits";
    throw MetadataFault("the raw EXIF profile in its PNG " + std::string(type) + " chunk claims " +
                        claim + ", more than the " + std::to_string(room) +
                        " bytes its text can hold");
  }
  if (length == 0) return std::nullopt;

  std::string bytes(static_cast<std::size_t>(length), '\0');
  const auto* next = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const auto* const end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  // The next digit's value, or profile_end; the text must not run out first.
  const auto digit = [&]() -> unsigned char {
    for (;;) {
      if (next == end) throw MetadataFault(damaged_chunk);
      const unsigned char kind = profile_characters[*next++];
      if (kind != skipped) return kind;
    }
  };
  for (char& byte : bytes) {
    const unsigned char high = digit();
    if (high == profile_end) return std::nullopt;
    const unsigned char low = digit();
    if (low == profile_end) return std::nullopt;
    byte = static_cast<char>(high << 4 | low);
  }
  return bytes;
}

} // namespace route
