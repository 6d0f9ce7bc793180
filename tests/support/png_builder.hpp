#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// PNG files for the tests, built chunk by chunk with zlib's CRC. Pixel data and
// compressed text are stored, not deflated, so that the bytes are the same with
// every zlib.
namespace support {

inline constexpr std::string_view png_signature{"\x89PNG\r\n\x1A\n", 8};

// The signature and the IHDR chunk take the first 33 bytes of every PNG.
inline constexpr std::size_t png_after_ihdr = 33;

std::string big_endian_32(std::uint32_t n);

// One chunk: its length, type, data and the CRC of type and data.
std::string png_chunk(std::string_view type, std::string_view data);

// A zlib stream that holds `data` in stored blocks, with its Adler-32.
std::string zlib_stored(std::string_view data);

// A whole PNG of 8-bit RGB pixels (`rgb` holds width * height * 3 bytes, row by
// row), with `chunks` (whole chunks) between IHDR and the image data.
std::string rgb_png(std::uint32_t width, std::uint32_t height, std::string_view rgb,
                    std::string_view chunks = {});

// A 1x1 grey PNG with `chunks` right after its IHDR chunk.
std::string tiny_png(std::string_view chunks = {});

// `png` with `chunk` inserted right after its IHDR chunk.
std::string with_png_chunk(const std::string& png, std::string_view chunk);

} // namespace support
