// How much of a photo the reader takes from the disk: every byte at most once, the
// EXIF segment included, wherever it lies against the reader's 64 KiB buffer. The
// kernel counts the bytes a process reads (/proc/self/io).
#include "route/photo_geotags.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_folder.hpp"
#include "tiff_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Reads this process's I/O counters with pread on one descriptor, so that the bytes of
// each look are known and taken off the next.
class BytesReadCounter {
public:
  BytesReadCounter() : fd_(::open("/proc/self/io", O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open /proc/self/io");
    look();
  }
  ~BytesReadCounter() { ::close(fd_); }
  BytesReadCounter(const BytesReadCounter&) = delete;
  BytesReadCounter& operator=(const BytesReadCounter&) = delete;

  // Bytes read since the last call, this counter's own reads left out.
  std::uint64_t since_last() {
    const std::uint64_t before = total_;
    const std::size_t own = last_look_size_;
    look();
    return total_ - before - own;
  }

private:
  void look() {
    char text[1024];
    const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
    if (n <= 0) throw std::runtime_error("cannot read /proc/self/io");
    text[n] = '\0';
    const std::string io(text);
    const std::size_t at = io.find("rchar: ");
    if (at == std::string::npos) throw std::runtime_error("no rchar in /proc/self/io: " + io);
    total_ = std::strtoull(io.c_str() + at + 7, nullptr, 10);
    last_look_size_ = static_cast<std::size_t>(n);
  }

  int fd_;
  std::uint64_t total_ = 0;
  std::size_t last_look_size_ = 0;
};

std::string jpeg_segment(unsigned char marker, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

TEST(PhotoReads, EveryByteOfThePhotoIsReadAtMostOnce) {
  const support::TempFolder folder;
  const auto blank_file = folder / "blank.jpg";
  support::write_jpeg(blank_file, {});
  // The blank image after its start marker: its own segments, scan and end.
  const std::string image = support::read_file(blank_file).substr(2);
  // A camera-sized EXIF block: the route's five tags, then padding no IFD points at.
  const std::string block = tiff_blocks::exif_block() + std::string(60000, '\0');
  const std::string exif = jpeg_segment(0xE1, "Exif\0\0"s + block);
  const std::string soi = "\xFF\xD8";
  // A comment that puts the next segment's length field across the buffer's end at
  // 65536 bytes: SOI, the comment's own 4 bytes, the marker of the next.
  const std::string comment_to_the_edge = jpeg_segment(0xFE, std::string(65536 - 2 - 4 - 3, 'c'));
  struct Case {
    std::string name;
    std::string file_name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"JPEG whose EXIF segment lies in the first buffer", "first.jpg", soi + exif + image},
      {"JPEG whose EXIF segment runs across the buffer's end", "across.jpg",
       soi + jpeg_segment(0xFE, std::string(40000, 'c')) + exif + image},
      {"JPEG whose EXIF segment's length field lies across the buffer's end", "edge.jpg",
       soi + comment_to_the_edge + exif + image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / c.file_name;
    support::write_file(file, c.bytes);
    // Once before counting, so that what Exiv2 loads on its first use is not counted.
    const auto first = route::extract_geotags_and_date(file);
    ASSERT_TRUE(first.coords && first.date);
    BytesReadCounter counter;
    route::extract_geotags_and_date(file);
    const std::uint64_t read = counter.since_last();
    EXPECT_GE(read, block.size());
    EXPECT_LE(read, c.bytes.size());
  }
  const auto png = folder / "exif.png";
  support::write_png_with_exif_block(png, block);
  const std::uint64_t png_size = fs::file_size(png);
  ASSERT_TRUE(route::extract_geotags_and_date(png).coords);
  BytesReadCounter counter;
  route::extract_geotags_and_date(png);
  const std::uint64_t read = counter.since_last();
  EXPECT_GE(read, block.size()) << "PNG eXIf chunk";
  EXPECT_LE(read, png_size) << "PNG eXIf chunk";
}

} // namespace
