/*
 * Checks that each embedded application icon is a complete 8-bit RGBA PNG of its stated size, and
 * that it matches the rendered file under ORVELLA_ICON_DIR byte for byte.
 */
#include "shell/app_icon.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t big_endian_at(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

struct IconCase {
  const char* name;
  std::string_view png;
  std::uint32_t size;
  const char* rendered;
};

TEST(AppIcon, EmbedsTheRenderedPngOfEachSize) {
  const std::filesystem::path icon_dir = ORVELLA_ICON_DIR;
  const IconCase cases[] = {
      {"64 px", shell::app_icon_png_64(), 64, "64x64/apps/orvella.png"},
      {"32 px", shell::app_icon_png_32(), 32, "32x32/apps/orvella.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 8-byte signature, the IHDR chunk's length and type (8), its 13 data bytes and its CRC
    // (4) make 33 bytes. A 12-byte IEND chunk follows, so every read below stays in range.
    ASSERT_GT(c.png.size(), 33u + 12u);
    EXPECT_EQ(c.png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(c.png.substr(12, 4), "IHDR");
    // PNG stores the width big-endian at byte 16, after IHDR's length at 8 and type at 12; the
    // height follows at 20.
    EXPECT_EQ(big_endian_at(c.png, 16), c.size) << "width";
    EXPECT_EQ(big_endian_at(c.png, 20), c.size) << "height";
    // Bit depth 8, colour type 6: RGBA, so the corners stay transparent.
    EXPECT_EQ(static_cast<int>(c.png[24]), 8);
    EXPECT_EQ(static_cast<int>(c.png[25]), 6);
    // The last chunk is IEND: the whole file was embedded, not a prefix.
    EXPECT_EQ(c.png.substr(c.png.size() - 8, 4), "IEND");
    EXPECT_EQ(std::string(c.png), read_file(icon_dir / c.rendered));
  }
}

} // namespace
