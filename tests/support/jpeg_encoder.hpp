#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Baseline JPEGs of pictures the tests draw, made in integer arithmetic only, so that
// every compiler and platform writes the same bytes.
namespace support {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels; // 3 bytes (R, G, B) a pixel, row by row
};

// One marker segment: 0xFF, `marker`, the length and `payload` (under 64 KiB).
std::string jpeg_segment(unsigned char marker, std::string_view payload);

// A baseline JPEG of `image` (YCbCr, no subsampling): SOI, `segments` (whole marker
// segments, such as the APP1 EXIF one), the tables and the frame header, then
// `late_segments` (where some cameras put their XMP), the scan and EOI.
std::string baseline_jpeg(const RgbImage& image, std::string_view segments,
                          std::string_view late_segments = {});

} // namespace support
