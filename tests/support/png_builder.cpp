/*
 * Builds PNG files as byte strings for tests. png_chunk frames each chunk with its big-endian
 * length and CRC, and zlib_stored wraps raw bytes in an uncompressed zlib stream. rgb_png and
 * tiny_png join the signature, IHDR, the caller's chunks, one IDAT and IEND in that order, and
 * with_png_chunk splices chunks in at the fixed offset after IHDR.
 */
#include "support/png_builder.hpp"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace support {

// Most significant byte first, as PNG stores every integer: 13 gives 00 00 00 0D.
std::string big_endian_32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

std::string png_chunk(std::string_view type, std::string_view data) {
  std::string body(type);
  body += data;
  // The CRC covers the type and the data but not the length field.
  const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                           static_cast<uInt>(body.size()));
  return big_endian_32(static_cast<std::uint32_t>(data.size())) + body +
         big_endian_32(static_cast<std::uint32_t>(crc));
}

std::string zlib_stored(std::string_view data) {
  std::string out = "\x78\x01";
  std::size_t pos = 0;
  // Stored blocks hold at most 65535 bytes, so 70000 bytes become a non-final block of 65535 and a
  // final block of 4465; the do loop still writes one empty final block for empty data.
  do {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
    const bool last = pos + n == data.size();
    // The final-block bit is set only on the last block, with block type 00 (stored), followed by
    // the length and its complement, both little-endian.
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out += data.substr(pos, n);
    pos += n;
  } while (pos < data.size());
  // Adler-32 starts at 1, covers the uncompressed data and is stored big-endian.
  const auto adler = ::adler32(1L, reinterpret_cast<const Bytef*>(data.data()),
                               static_cast<uInt>(data.size()));
  return out + big_endian_32(static_cast<std::uint32_t>(adler));
}

std::string rgb_png(std::uint32_t width, std::uint32_t height, std::string_view rgb,
                    std::string_view chunks) {
  if (rgb.size() != std::size_t{width} * height * 3) {
    throw std::invalid_argument("rgb_png: the pixels do not fill the image");
  }
  std::string rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row begins with its filter byte, so a 2x1 image's 6 pixel bytes become 7.
    rows += '\0'; // filter type None
    rows += rgb.substr(std::size_t{y} * width * 3, std::size_t{width} * 3);
  }
  // Bit depth 8, colour type 2 (RGB), then default compression, filter and interlace.
  const std::string header = big_endian_32(width) + big_endian_32(height) +
                             std::string("\x08\x02\x00\x00\x00", 5);
  return std::string(png_signature) + png_chunk("IHDR", header) + std::string(chunks) +
         png_chunk("IDAT", zlib_stored(rows)) + png_chunk("IEND", "");
}

std::string tiny_png(std::string_view chunks) {
  const std::string header = big_endian_32(1) + big_endian_32(1) +
                             std::string("\x08\x00\x00\x00\x00", 5);
  return std::string(png_signature) + png_chunk("IHDR", header) + std::string(chunks) +
         png_chunk("IDAT", zlib_stored(std::string(2, '\0'))) + png_chunk("IEND", "");
}

std::string with_png_chunk(const std::string& png, std::string_view chunk) {
  // The IHDR type sits at offset 12, after the 8-byte signature and the 4-byte length.
  if (png.size() < png_after_ihdr || png.compare(12, 4, "IHDR") != 0) {
    throw std::invalid_argument("with_png_chunk: not a PNG that starts with IHDR");
  }
  return png.substr(0, png_after_ihdr) + std::string(chunk) + png.substr(png_after_ihdr);
}

} // namespace support
