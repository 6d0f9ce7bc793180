#include "route/exif_cleaning.hpp"

#include "route/byte_order.hpp"
#include "route/errors.hpp"
#include "route/hex_digits.hpp"
#include "route/tiff_cleaning.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <zlib.h>

namespace route {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t signature_size = 8;
// Exiv2 gives up on a compressed text chunk that inflates to more than this.
constexpr std::size_t max_inflated_text = 131072;
constexpr std::string_view exif_header("Exif\0\0", 6);

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_big_endian_32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t body = out.size();
  out += type;
  out += data;
  const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(out.data() + body),
                           static_cast<uInt>(out.size() - body));
  append_big_endian_32(out, static_cast<std::uint32_t>(crc));
}

// The whole zlib stream, when it ends within Exiv2's limit.
std::optional<std::string> inflated(std::string_view compressed) {
  z_stream stream{};
  if (::inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string out(max_inflated_text, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = ::inflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  ::inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// ImageMagick's "\n<name>\n<length>\n<hex>" profile, read only where Exiv2's lenient
// reader gets the same bytes: lower-case hex digits with blanks and newlines between.
std::optional<Bytes> raw_profile_bytes(std::string_view text) {
  if (text.size() < 2 || text[0] != '\n') return std::nullopt;
  std::size_t pos = text.find('\n', 1);
  if (pos == std::string_view::npos) return std::nullopt;
  ++pos;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\0')) ++pos;
  std::size_t length = 0;
  std::size_t digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    length = length * 10 + static_cast<std::size_t>(text[pos] - '0');
    if (++digits > 9) return std::nullopt;
    ++pos;
  }
  if (digits == 0 || length == 0 || pos >= text.size() || text[pos] != '\n') return std::nullopt;
  ++pos;
  if (length > (text.size() - pos) / 2) return std::nullopt;
  Bytes bytes;
  bytes.reserve(length);
  int high = -1;
  for (; pos < text.size() && bytes.size() < length; ++pos) {
    const char c = text[pos];
    if (c == '\n' || c == ' ') continue;
    const int value = hex_digit_value(c);
    if (value < 0 || (c >= 'A' && c <= 'F')) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<unsigned char>(high << 4 | value));
      high = -1;
    }
  }
  if (bytes.size() != length) return std::nullopt;
  return bytes;
}

std::string raw_profile_text(const Bytes& bytes) {
  std::string text = "\nexif\n" + std::to_string(bytes.size()) + "\n";
  text.reserve(text.size() + bytes.size() * 2 + bytes.size() / 36 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += lower_hex_digits[bytes[i] >> 4];
    text += lower_hex_digits[bytes[i] & 0x0F];
    if (i % 36 == 35) text += '\n';
  }
  return text + "\n";
}

// The profile text of a tEXt, zTXt or iTXt chunk, laid out as Exiv2 expects it.
std::optional<std::string> text_of_chunk(std::string_view type, std::string_view data,
                                         std::size_t key_end) {
  const std::string_view rest = data.substr(key_end + 1);
  if (type == "tEXt") return std::string(rest);
  if (type == "zTXt") {
    if (rest.empty() || rest[0] != '\0') return std::nullopt;
    return inflated(rest.substr(1));
  }
  // iTXt: compression flag, method, language, translated keyword, text.
  if (rest.size() < 2 || (rest[0] != '\0' && rest[0] != '\1') || rest[1] != '\0') return std::nullopt;
  const std::size_t language_end = rest.find('\0', 2);
  if (language_end == std::string_view::npos) return std::nullopt;
  const std::size_t translated_end = rest.find('\0', language_end + 1);
  if (translated_end == std::string_view::npos) return std::nullopt;
  const std::string_view text = rest.substr(translated_end + 1);
  if (rest[0] == '\0') return std::string(text);
  return inflated(text);
}

// Exiv2 walks a tEXt or zTXt raw profile to its length as this does: past the first
// line, then blanks, newlines and NULs, the decimal digits and one more character; a
// walk that reaches the end takes the profile as empty. A length the rest cannot hold
// fails on Exiv2 0.28, and on 0.27 too unless its digits overflow a long, when 0.27
// skips the profile: every such length fails here, alike on both.
void check_raw_profile_length(std::string_view type, std::string_view text) {
  std::size_t pos = 1;
  if (text.size() <= pos) return;
  while (text[pos] != '\n') {
    if (++pos == text.size()) return;
  }
  if (++pos == text.size()) return;
  while (text[pos] == '\0' || text[pos] == ' ' || text[pos] == '\n') {
    if (++pos == text.size()) return;
  }
  const std::size_t digits_start = pos;
  while (text[pos] >= '0' && text[pos] <= '9') {
    if (++pos == text.size()) return;
  }
  std::string_view digits = text.substr(digits_start, pos - digits_start);
  if (++pos == text.size()) return;
  const std::size_t room = (text.size() - pos) / 2;
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  // More digits than a 64-bit count has are always more than the text holds.
  constexpr std::size_t max_digits = 19;
  std::uint64_t length = 0;
  for (const char c : digits.substr(0, max_digits)) {
    length = length * 10 + static_cast<unsigned>(c - '0');
  }
  if (digits.size() <= max_digits && length <= room) return;
  const std::string claim = digits.size() <= max_digits
                                ? std::to_string(length) + " bytes"
                                : "a length of " + std::to_string(digits.size()) + " digits";
  throw MetadataFault("the raw EXIF profile in its PNG " + std::string(type) + " chunk claims " +
                      claim + ", more than the " + std::to_string(room) +
                      " bytes its text can hold");
}

// The cleaned tEXt chunk body for a raw-profile chunk, or nothing when it stays as it is.
std::optional<std::string> cleaned_text_chunk(std::string_view type, std::string_view data) {
  const std::size_t key_end = data.find('\0');
  if (key_end == std::string_view::npos) return std::nullopt;
  const std::optional<std::string> text = text_of_chunk(type, data, key_end);
  if (!text) return std::nullopt;
  // Exiv2 takes an iTXt profile's text as it is, without a length.
  if (type != "iTXt") check_raw_profile_length(type, *text);
  std::optional<Bytes> profile = raw_profile_bytes(*text);
  if (!profile) return std::nullopt;
  // Exiv2 takes the TIFF block after the first EXIF header in the profile.
  const std::string_view view(reinterpret_cast<const char*>(profile->data()), profile->size());
  const std::size_t header = view.find(exif_header);
  if (header == std::string_view::npos || header + exif_header.size() >= view.size()) {
    return std::nullopt;
  }
  const std::size_t tiff = header + exif_header.size();
  if (check_offsets_and_hide_unread_entries(profile->data() + tiff, profile->size() - tiff) == 0) return std::nullopt;
  return std::string(data.substr(0, key_end + 1)) + raw_profile_text(*profile);
}

// check_offsets_and_hide_unread_entries applied to every eXIf chunk, in place, and to every raw-profile
// text chunk, which comes back as a plain tEXt chunk.
void clean_png(std::string& png) {
  struct Replacement {
    std::size_t pos;
    std::size_t size;
    std::string chunk;
  };
  std::vector<Replacement> replacements;
  std::size_t pos = signature_size;
  while (pos + 12 <= png.size()) {
    const std::size_t length = big_endian_32(png.data() + pos);
    if (length > png.size() - pos - 12) break;
    const std::string_view type = std::string_view(png).substr(pos + 4, 4);
    if (type == "eXIf") {
      // Cleaned where it lies, with its CRC made to match, as a rewritten chunk would have.
      check_offsets_and_hide_unread_entries(reinterpret_cast<unsigned char*>(png.data() + pos + 8), length);
      const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(png.data() + pos + 4),
                               static_cast<uInt>(4 + length));
      std::string crc_bytes;
      append_big_endian_32(crc_bytes, static_cast<std::uint32_t>(crc));
      png.replace(pos + 8 + length, 4, crc_bytes);
    } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
      const std::string_view data = std::string_view(png).substr(pos + 8, length);
      if (const auto cleaned = cleaned_text_chunk(type, data)) {
        std::string chunk;
        append_chunk(chunk, "tEXt", *cleaned);
        replacements.push_back({pos, 12 + length, std::move(chunk)});
      }
    }
    pos += 12 + length;
  }
  if (replacements.empty()) return;
  std::string out;
  std::size_t from = 0;
  for (const auto& r : replacements) {
    out.append(png, from, r.pos - from);
    out += r.chunk;
    from = r.pos + r.size;
  }
  out.append(png, from, std::string::npos);
  png = std::move(out);
}

} // namespace

void check_and_clean_exif_block(ExifBlock& block) {
  if (block.kind == ImageKind::jpeg) {
    // The block is our own copy: hiding entries in it changes nothing on disk.
    check_offsets_and_hide_unread_entries(reinterpret_cast<unsigned char*>(block.bytes.data()), block.bytes.size());
  } else if (block.kind == ImageKind::png) {
    clean_png(block.bytes);
  }
}

} // namespace route
