// Files a camera, a phone, a card error or a hostile sender can produce. Each is read
// in a child process, so that a crash, a hang or a runaway allocation shows up as a
// failed case instead of taking the test binary down with it.
#include "route/errors.hpp"
#include "route/photo_geotags.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_folder.hpp"
#include "changed_file.hpp"
#include "photo_child.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using route::CaptureTime;
using route::Coords;
using support::ExifEntries;
using support::ExifEntry;
using support::TempFolder;

const fs::path sample_photos = ORVELLA_SAMPLE_PHOTOS;

using support::date_key;
using support::latitude_key;
using support::latitude_ref_key;
using support::longitude_key;
using support::longitude_ref_key;

// 52/1 31/1 123/10 N and 13/1 24/1 864/25, 2024:06:15 14:03:07.
constexpr double example_lat = 52.52008333333333;
constexpr double example_lon = 13.409600000000001;
const CaptureTime example_date{2024, 6, 15, 14, 3, 7};

ExifEntries example_tags() {
  return support::camera_tags("52/1 31/1 123/10", "N", "13/1 24/1 864/25", "E",
                              "2024:06:15 14:03:07");
}

// ---- reading a file in a child process ----

enum class Kind { result, photo_error, other_exception, died };

struct Outcome {
  Kind kind = Kind::died;
  std::optional<Coords> coords;
  std::optional<CaptureTime> date;
  // The exception's text, or how the child ended.
  std::string message;
  // Peak resident memory while reading, above what the child had before.
  long rss_growth_kb = 0;
};

std::ostream& operator<<(std::ostream& out, Kind kind) {
  switch (kind) {
  case Kind::result: return out << "result";
  case Kind::photo_error: return out << "PhotoError";
  case Kind::other_exception: return out << "other exception";
  case Kind::died: return out << "child died";
  }
  return out;
}

std::string describe(const Outcome& o) {
  std::ostringstream out;
  out.precision(17);
  switch (o.kind) {
  case Kind::result:
    out << "result: coords ";
    if (o.coords) {
      out << o.coords->lat << ", " << o.coords->lon;
    } else {
      out << "absent";
    }
    out << "; date ";
    if (o.date) {
      out << o.date->year << "-" << o.date->month << "-" << o.date->day << " " << o.date->hour
          << ":" << o.date->minute << ":" << o.date->second;
    } else {
      out << "absent";
    }
    break;
  case Kind::photo_error:
    out << "PhotoError: " << o.message;
    break;
  case Kind::other_exception:
    out << "other exception: " << o.message;
    break;
  case Kind::died:
    out << "child died: " << o.message;
    break;
  }
  return out.str();
}

Outcome parse_report(const std::string& report) {
  Outcome o;
  std::istringstream in(report);
  std::string kind;
  std::string coords;
  std::string date;
  std::getline(in, kind);
  in >> o.rss_growth_kb;
  in.ignore(1);
  std::getline(in, coords);
  std::getline(in, date);
  o.message.assign(std::istreambuf_iterator<char>(in), {});
  if (kind == "result") {
    o.kind = Kind::result;
  } else if (kind == "photo_error") {
    o.kind = Kind::photo_error;
  } else if (kind == "other_exception") {
    o.kind = Kind::other_exception;
  } else {
    o.kind = Kind::died;
    o.message = "unreadable report: " + report;
    return o;
  }
  if (coords != "absent") {
    std::istringstream c(coords);
    std::string lat;
    std::string lon;
    c >> lat >> lon;
    o.coords = Coords{std::strtod(lat.c_str(), nullptr), std::strtod(lon.c_str(), nullptr)};
  }
  if (date != "absent") {
    std::istringstream d(date);
    CaptureTime t;
    d >> t.year >> t.month >> t.day >> t.hour >> t.minute >> t.second;
    o.date = t;
  }
  return o;
}

// With ORVELLA_KEEP_READ_FILES naming a folder, every file read is also copied there,
// named after its test, so that reader_results can compare what different versions of
// Exiv2 make of the same hostile files.
constexpr std::uintmax_t max_kept_file_size = 64 * 1024 * 1024;

void keep_read_file(const fs::path& file) {
  const char* folder = std::getenv("ORVELLA_KEEP_READ_FILES");
  // Links, folders and files that vanish are cases of their own, not copied.
  std::error_code error;
  if (folder == nullptr || *folder == '\0' || !fs::is_regular_file(fs::symlink_status(file, error))) {
    return;
  }
  // The huge sparse files fail from a chunk header, before Exiv2 sees them.
  if (fs::file_size(file, error) > max_kept_file_size) return;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." +
                     file.filename().string();
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  fs::create_directories(folder, error);
  fs::copy_file(file, fs::path(folder) / name, fs::copy_options::overwrite_existing, error);
}

Outcome read_in_child(const fs::path& file) {
  keep_read_file(file);
  const route_test::ChildRun run = route_test::read_in_child_process(file);
  if (!run.ended_normally) {
    Outcome o;
    o.message = run.how_it_ended;
    return o;
  }
  return parse_report(run.report);
}

// What a case must give: a result with exactly these values, or a PhotoError that
// names the file and, when `reason` is set, gives exactly that reason.
struct Expected {
  bool error = false;
  std::optional<Coords> coords;
  std::optional<CaptureTime> date;
  std::string reason;
};

Expected result(std::optional<Coords> coords, std::optional<CaptureTime> date) {
  return {false, coords, date, {}};
}
Expected no_metadata() { return result(std::nullopt, std::nullopt); }
Expected photo_error(std::string reason = {}) { return {true, std::nullopt, std::nullopt, reason}; }

void expect_outcome(const Outcome& actual, const Expected& expected, const fs::path& file) {
  if (expected.error) {
    ASSERT_EQ(actual.kind, Kind::photo_error) << describe(actual);
    const std::string prefix = file.string() + ": ";
    EXPECT_EQ(actual.message.rfind(prefix, 0), 0U) << actual.message;
    EXPECT_GT(actual.message.size(), prefix.size()) << actual.message;
    EXPECT_EQ(actual.message.find("bad_alloc"), std::string::npos) << actual.message;
    if (!expected.reason.empty()) {
      EXPECT_EQ(actual.message, prefix + expected.reason);
    }
    return;
  }
  ASSERT_EQ(actual.kind, Kind::result) << describe(actual);
  ASSERT_EQ(actual.coords.has_value(), expected.coords.has_value()) << describe(actual);
  if (expected.coords) {
    // Exact: the conversion is defined down to the last bit.
    EXPECT_EQ(actual.coords->lat, expected.coords->lat) << describe(actual);
    EXPECT_EQ(actual.coords->lon, expected.coords->lon) << describe(actual);
  }
  EXPECT_EQ(actual.date, expected.date) << describe(actual);
}

// ---- building files byte by byte ----

std::string le16(std::uint32_t n) { return {static_cast<char>(n), static_cast<char>(n >> 8)}; }
std::string le32(std::uint32_t n) { return le16(n & 0xFFFF) + le16(n >> 16); }
std::string be32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

void patch16(std::string& bytes, std::size_t at, std::uint32_t n) { bytes.replace(at, 2, le16(n)); }
void patch32(std::string& bytes, std::size_t at, std::uint32_t n) { bytes.replace(at, 4, le32(n)); }

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(byte(generator));
  return bytes;
}

std::string ifd_entry(std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                      const std::string& value) {
  return le16(tag) + le16(type) + le32(count) + value;
}

// Where the fields of `exif_block()` are, for cases that damage one of them.
namespace at {
constexpr std::size_t ifd0_offset = 4;
constexpr std::size_t ifd0 = 8;
constexpr std::size_t ifd0_gps_pointer = ifd0 + 2;
constexpr std::size_t ifd0_exif_pointer = ifd0_gps_pointer + 12;
constexpr std::size_t ifd0_next = ifd0_exif_pointer + 12;
constexpr std::size_t gps_ifd = ifd0_next + 4;
constexpr std::size_t gps_latitude = gps_ifd + 2 + 12;
constexpr std::size_t gps_longitude = gps_latitude + 24;
constexpr std::size_t gps_next = gps_longitude + 12;
constexpr std::size_t exif_ifd = gps_next + 4;
constexpr std::size_t exif_date = exif_ifd + 2;
constexpr std::size_t exif_next = exif_date + 12;
constexpr std::size_t latitude_values = exif_next + 4;
constexpr std::size_t longitude_values = latitude_values + 24;
constexpr std::size_t date_text = longitude_values + 24;
constexpr std::size_t end = date_text + 20;
// Within an IFD entry: the count and the value (or its offset).
constexpr std::size_t type = 2;
constexpr std::size_t count = 4;
constexpr std::size_t value = 8;
} // namespace at

// A little-endian TIFF block as a camera writes it: IFD0 pointing to a GPS IFD with
// the position (the example's, east) and to an Exif IFD with the capture time.
std::string exif_block() {
  constexpr std::uint32_t ascii = 2;
  constexpr std::uint32_t long_type = 4;
  constexpr std::uint32_t rational = 5;
  const auto rationals = [](std::vector<std::uint32_t> parts) {
    std::string out;
    for (const auto n : parts) out += le32(n);
    return out;
  };
  std::string block =
      "II*\0"s + le32(at::ifd0) +
      le16(2) + ifd_entry(0x8825, long_type, 1, le32(at::gps_ifd)) +
      ifd_entry(0x8769, long_type, 1, le32(at::exif_ifd)) + le32(0) +
      le16(4) + ifd_entry(0x0001, ascii, 2, "N\0\0\0"s) +
      ifd_entry(0x0002, rational, 3, le32(at::latitude_values)) +
      ifd_entry(0x0003, ascii, 2, "E\0\0\0"s) +
      ifd_entry(0x0004, rational, 3, le32(at::longitude_values)) + le32(0) +
      le16(1) + ifd_entry(0x9003, ascii, 20, le32(at::date_text)) + le32(0) +
      rationals({52, 1, 31, 1, 123, 10}) + rationals({13, 1, 24, 1, 864, 25}) +
      "2024:06:15 14:03:07\0"s;
  if (block.size() != at::end) throw std::logic_error("exif_block layout");
  return block;
}

// An entry that tiff_block_with() adds to IFD0 or the Exif IFD: its type and its
// value bytes, made from the block offset they will lie at (maker notes count
// their own offsets from their start). Values of up to four bytes sit in the entry.
struct ExtraEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::function<std::string(std::uint32_t at)> value;
};

ExtraEntry fixed_entry(std::uint16_t tag, std::uint16_t type, const std::string& value) {
  return {tag, type, [value](std::uint32_t) { return value; }};
}

// The block of exif_block() (position, east, and capture time) with more entries in
// IFD0 and the Exif IFD, each IFD sorted by tag. Types must have one-byte units.
std::string tiff_block_with(const std::vector<ExtraEntry>& ifd0_extra,
                            const std::vector<ExtraEntry>& exif_extra) {
  constexpr std::uint16_t ascii = 2;
  constexpr std::uint16_t long_type = 4;
  constexpr std::uint16_t rational = 5;
  const auto ifd_size = [](std::size_t entries) {
    return static_cast<std::uint32_t>(2 + 12 * entries + 4);
  };
  const std::uint32_t ifd0 = 8;
  const std::uint32_t gps = ifd0 + ifd_size(2 + ifd0_extra.size());
  const std::uint32_t exif = gps + ifd_size(4);
  const std::uint32_t latitude = exif + ifd_size(1 + exif_extra.size());
  const std::uint32_t longitude = latitude + 24;
  const std::uint32_t date = longitude + 24;
  std::string data = le32(52) + le32(1) + le32(31) + le32(1) + le32(123) + le32(10) + le32(13) +
                     le32(1) + le32(24) + le32(1) + le32(864) + le32(25) +
                     "2024:06:15 14:03:07\0"s;
  struct Entry {
    std::uint16_t tag;
    std::string bytes;
  };
  const auto place = [&](const std::vector<ExtraEntry>& extra, std::vector<Entry>& entries) {
    for (const auto& e : extra) {
      const auto at = static_cast<std::uint32_t>(latitude + data.size());
      const std::string value = e.value(at);
      const auto count = static_cast<std::uint32_t>(value.size());
      if (value.size() <= 4) {
        entries.push_back({e.tag, ifd_entry(e.tag, e.type, count, value + std::string(4 - value.size(), '\0'))});
      } else {
        entries.push_back({e.tag, ifd_entry(e.tag, e.type, count, le32(at))});
        data += value;
        if (data.size() % 2 != 0) data += '\0';
      }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::string ifd = le16(static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) ifd += entry.bytes;
    return ifd + le32(0);
  };
  std::vector<Entry> ifd0_entries = {
      {0x8825, ifd_entry(0x8825, long_type, 1, le32(gps))},
      {0x8769, ifd_entry(0x8769, long_type, 1, le32(exif))}};
  std::vector<Entry> exif_entries = {{0x9003, ifd_entry(0x9003, ascii, 20, le32(date))}};
  const std::string ifd0_bytes = place(ifd0_extra, ifd0_entries);
  const std::string gps_bytes = le16(4) + ifd_entry(0x0001, ascii, 2, "N\0\0\0"s) +
                                ifd_entry(0x0002, rational, 3, le32(latitude)) +
                                ifd_entry(0x0003, ascii, 2, "E\0\0\0"s) +
                                ifd_entry(0x0004, rational, 3, le32(longitude)) + le32(0);
  const std::string exif_bytes = place(exif_extra, exif_entries);
  return "II*\0"s + le32(ifd0) + ifd0_bytes + gps_bytes + exif_bytes + data;
}

constexpr std::uint16_t ascii_type = 2;
constexpr std::uint16_t undefined_type = 7;

// A Nikon type-3 maker note: its own TIFF header, ten bytes in, is the base of its
// offsets. `quality_offset` is where its one long value is said to lie, given the
// block offset of the note and the value's true place from that base.
std::string nikon_maker_note(std::uint32_t at,
                             const std::function<std::uint32_t(std::uint32_t base,
                                                               std::uint32_t value)>& quality_offset,
                             std::uint32_t entry_count = 2) {
  constexpr std::uint32_t value = 8 + 2 + 2 * 12 + 4;
  return "Nikon\0\x02\x10\0\0"s + "II*\0"s + le32(8) + le16(entry_count) +
         ifd_entry(0x0001, undefined_type, 4, "0210"s) +
         ifd_entry(0x0004, ascii_type, 8, le32(quality_offset(at + 10, value))) + le32(0) +
         "FINE   \0"s;
}

// A Fuji maker note: its offsets count from its own first byte.
std::string fuji_maker_note(std::uint32_t at,
                            const std::function<std::uint32_t(std::uint32_t base,
                                                              std::uint32_t value)>& quality_offset) {
  constexpr std::uint32_t value = 12 + 2 + 2 * 12 + 4;
  return "FUJIFILM"s + le32(12) + le16(2) + ifd_entry(0x0000, undefined_type, 4, "0130"s) +
         ifd_entry(0x1000, ascii_type, 8, le32(quality_offset(at, value))) + le32(0) +
         "NORMAL \0"s;
}

// An offset that an edit left counting from the old place: base + offset passes 2^32
// and wraps to a place inside the block.
std::uint32_t wrapped_offset(std::uint32_t base, std::uint32_t value) {
  return value - base;
}

// A Photoshop image resource block whose IPTC resource holds `iptc`.
std::string photoshop_irb(const std::string& iptc) {
  std::string irb = "8BIM\x04\x04\0\0"s + be32(static_cast<std::uint32_t>(iptc.size())) + iptc;
  if (irb.size() % 2 != 0) irb += '\0';
  return irb;
}

std::string blank_jpeg(const TempFolder& folder) {
  const auto file = folder / "blank_source.jpg";
  support::write_jpeg(file, {});
  return support::read_file(file);
}

std::string jpeg_with_exif_block(const TempFolder& folder, const std::string& block) {
  return support::with_jpeg_segment(blank_jpeg(folder), 0xE1, "Exif\0\0"s + block);
}

std::string jpeg_segment(unsigned char marker, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                           static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body +
         be32(static_cast<std::uint32_t>(crc));
}

std::string deflated(const std::string& data) {
  uLongf size = ::compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (::compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

// The zlib stream of `size` bytes of `fill`, made a megabyte at a time.
std::string deflated_run(std::size_t size, char fill) {
  z_stream stream{};
  if (::deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string piece(std::size_t{1} << 20, fill);
  std::string buffer(std::size_t{1} << 16, '\0');
  std::string out;
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, piece.size());
    left -= n;
    stream.next_in = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(n);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      status = ::deflate(&stream, flush);
      out.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }
  ::deflateEnd(&stream);
  return out;
}

// An EXIF block in ImageMagick's hex text form, as PNG text chunks carry it.
std::string raw_exif_profile(const std::string& block) {
  return support::raw_exif_profile("Exif\0\0"s + block);
}

const std::string exif_profile_keyword = "Raw profile type exif\0"s;

// `png` with `chunk` right after its IHDR chunk (the signature and IHDR take 33 bytes).
std::string with_png_chunk(const std::string& png, const std::string& chunk) {
  return png.substr(0, 33) + chunk + png.substr(33);
}

// How a PNG built here carries an EXIF block.
enum class PngForm { exif_chunk, text_profile, ztxt_profile };

std::string png_carrying(const std::string& bare_png, const std::string& block, PngForm form) {
  switch (form) {
  case PngForm::exif_chunk:
    return with_png_chunk(bare_png, png_chunk("eXIf", block));
  case PngForm::text_profile:
    return with_png_chunk(bare_png,
                          png_chunk("tEXt", exif_profile_keyword + raw_exif_profile(block)));
  case PngForm::ztxt_profile:
    return with_png_chunk(bare_png, png_chunk("zTXt", exif_profile_keyword + '\0' +
                                                          deflated(raw_exif_profile(block))));
  }
  return bare_png;
}

std::string bare_png(const TempFolder& folder) {
  const auto file = folder / "bare_source.png";
  support::write_png(file, {});
  return support::read_file(file);
}

// exif_block() with `count` latitude values, the example's three first.
std::string exif_block_with_latitude_values(std::size_t count) {
  std::string block = exif_block();
  patch32(block, at::gps_latitude + at::count, static_cast<std::uint32_t>(count));
  patch32(block, at::gps_latitude + at::value, static_cast<std::uint32_t>(block.size()));
  block += le32(52) + le32(1) + le32(31) + le32(1) + le32(123) + le32(10);
  for (std::size_t i = 3; i < count; ++i) block += le32(static_cast<std::uint32_t>(i)) + le32(7);
  return block;
}

struct Segment {
  unsigned char marker;
  std::size_t offset;
  // Marker, length field and payload.
  std::size_t size;
};

// The segments of a JPEG from its start marker up to and including the start of scan.
std::vector<Segment> jpeg_segments(const std::string& jpeg) {
  std::vector<Segment> segments{{0xD8, 0, 2}};
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
    const std::size_t length = static_cast<unsigned char>(jpeg[pos + 2]) << 8 |
                               static_cast<unsigned char>(jpeg[pos + 3]);
    segments.push_back({marker, pos, 2 + length});
    if (marker == 0xDA) return segments;
    pos += 2 + length;
  }
  throw std::runtime_error("no start of scan found");
}

std::string hex_marker(unsigned char marker) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "FF%02X", marker);
  return buffer;
}

// The failures for an out-of-line value whose offset lies in the TIFF header or runs
// past the block (exif_block()'s unless `block_size` is given).
std::string in_the_header(const std::string& tag, std::uint32_t offset) {
  return tag + "'s value offset " + std::to_string(offset) +
         " is invalid: it points into the TIFF header";
}
std::string over_a_directory(const std::string& tag, std::uint32_t offset, const std::string& whose) {
  return tag + "'s value offset " + std::to_string(offset) + " is invalid: it overlaps " + whose;
}
std::string past_the_block(const std::string& tag, std::uint32_t offset, std::size_t size,
                           std::size_t block_size = at::end) {
  return tag + "'s value offset " + std::to_string(offset) + " is invalid: its " +
         std::to_string(size) + " bytes run past the end of the " + std::to_string(block_size) +
         "-byte EXIF block";
}

// ---- the tests ----

class HostileInputTest : public ::testing::Test {
public:
  TempFolder folder;

  fs::path write(const std::string& name, const std::string& bytes) {
    const auto file = folder / name;
    support::write_file(file, bytes);
    return file;
  }
};

struct BytesCase {
  std::string name;
  std::string file_name;
  std::string bytes;
  Expected expected;
};

void run_cases(HostileInputTest& test, const std::vector<BytesCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = test.write(c.file_name, c.bytes);
    expect_outcome(read_in_child(file), c.expected, file);
  }
}

TEST_F(HostileInputTest, JpegCutAtEverySegmentBoundary) {
  struct Source {
    std::string name;
    std::string bytes;
  };
  const std::vector<Source> sources = {
      {"fixture", [&] {
         const auto file = folder / "fixture.jpg";
         support::write_jpeg(file, example_tags());
         return support::read_file(file);
       }()},
      {"DSCN0010", support::read_file(sample_photos / "DSCN0010.jpg")},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    const auto whole = read_in_child(write(source.name + "_whole.jpg", source.bytes));
    ASSERT_EQ(whole.kind, Kind::result) << describe(whole);
    ASSERT_TRUE(whole.coords && whole.date) << describe(whole);
    const Expected as_whole = result(whole.coords, whole.date);

    const std::vector<Segment> segments = jpeg_segments(source.bytes);
    const Segment& sos = segments.back();
    ASSERT_EQ(sos.marker, 0xDA);
    const auto exif = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) {
      return s.marker == 0xE1 && source.bytes.compare(s.offset + 4, 6, "Exif\0\0"s) == 0;
    });
    ASSERT_NE(exif, segments.end());
    const std::size_t exif_end = exif->offset + exif->size;
    struct Cut {
      std::string where;
      std::size_t length;
    };
    std::vector<Cut> cuts;
    for (const auto& s : segments) {
      const std::string name = hex_marker(s.marker) + " at " + std::to_string(s.offset);
      cuts.push_back({"before " + name, s.offset});
      cuts.push_back({"inside the marker of " + name, s.offset + 1});
      if (s.marker == 0xDA || s.marker == 0xD8) continue;
      cuts.push_back({"inside the length of " + name, s.offset + 3});
      cuts.push_back({"in the middle of " + name, s.offset + s.size / 2});
      cuts.push_back({"one byte before the end of " + name, s.offset + s.size - 1});
    }
    const std::size_t scan_data = sos.offset + sos.size;
    const std::size_t total = source.bytes.size();
    cuts.push_back({"right after the scan header", scan_data});
    cuts.push_back({"early in the image data", scan_data + 1});
    cuts.push_back({"in the middle of the image data", (scan_data + total) / 2});
    cuts.push_back({"before the end marker", total - 2});
    cuts.push_back({"inside the end marker", total - 1});

    for (const auto& cut : cuts) {
      SCOPED_TRACE(cut.where + ", " + std::to_string(cut.length) + " bytes kept");
      const fs::path file = write(source.name + "_cut.jpg", source.bytes.substr(0, cut.length));
      // Shorter than the JPEG signature it is no photo; up to the end of the EXIF segment
      // the metadata is damaged; after that only parts never read are lost.
      // Once the EXIF segment is whole, only parts the route never reads are lost.
      const Expected expected = cut.length < 3                  ? no_metadata()
                                : cut.length >= exif_end       ? as_whole
                                : cut.length < sos.offset + 2  ? photo_error()
                                                               : as_whole;
      expect_outcome(read_in_child(file), expected, file);
    }
  }
}

TEST_F(HostileInputTest, JpegCutShortAfterItsMetadataIsReadLikeOneCutInItsImageData) {
  const std::string soi = "\xFF\xD8";
  const std::string exif = jpeg_segment(0xE1, "Exif\0\0"s + exif_block());
  const std::string xmp = jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"s);
  const Expected whole = result(Coords{example_lat, example_lon}, example_date);
  const std::vector<BytesCase> cases = {
      {"cut right after the EXIF segment", "after_exif.jpg", soi + exif, whole},
      {"cut inside a later segment", "in_xmp.jpg", soi + exif + xmp.substr(0, xmp.size() / 2),
       whole},
      {"cut inside the EXIF segment", "in_exif.jpg", soi + exif.substr(0, exif.size() - 10),
       photo_error("the JPEG file ends inside a segment before its image data")},
  };
  run_cases(*this, cases);
}

TEST_F(HostileInputTest, JpegSegmentLayouts) {
  const std::string soi = "\xFF\xD8";
  // The blank image's own segments from its first one after SOI to EOI.
  const std::string image = blank_jpeg(folder).substr(2);
  const std::string exif = jpeg_segment(0xE1, "Exif\0\0"s + exif_block());
  std::string south_block = exif_block();
  south_block.replace(at::gps_ifd + 2 + 8, 2, "S\0"s);
  const std::string south_exif = jpeg_segment(0xE1, "Exif\0\0"s + south_block);
  const std::string xmp = jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"s);
  const Coords position{example_lat, example_lon};
  const std::vector<BytesCase> cases = {
      {"EXIF first", "exif_first.jpg", soi + exif + image, result(position, example_date)},
      {"EXIF after XMP and a comment", "exif_later.jpg",
       soi + xmp + jpeg_segment(0xFE, "made by hand") + exif + image,
       result(position, example_date)},
      {"fill bytes before the markers", "fill.jpg", soi + "\xFF\xFF\xFF" + exif + image,
       result(position, example_date)},
      {"two EXIF segments: the first counts", "two.jpg", soi + south_exif + exif + image,
       result(Coords{-example_lat, example_lon}, example_date)},
      {"EXIF only after the start of scan", "late.jpg",
       soi + image.substr(0, image.size() - 2) + exif + "\xFF\xD9", no_metadata()},
      {"end marker before the EXIF segment", "eoi.jpg", soi + "\xFF\xD9" + exif + image,
       no_metadata()},
      {"XMP but no EXIF", "xmp.jpg", soi + xmp + image, no_metadata()},
      {"segment length 0", "length0.jpg", soi + "\xFF\xE0\x00\x00"s + exif + image,
       photo_error("a JPEG segment has the impossible length 0")},
      {"segment length 1", "length1.jpg", soi + exif + "\xFF\xDB\x00\x01"s + image,
       photo_error("a JPEG segment has the impossible length 1")},
      {"empty EXIF segment", "empty_exif.jpg", soi + jpeg_segment(0xE1, "Exif\0\0"s) + image,
       photo_error("its EXIF segment is empty")},
      {"EXIF segment of garbage", "garbage.jpg",
       soi + jpeg_segment(0xE1, "Exif\0\0"s + random_bytes(300, 11)) + image, photo_error()},
  };
  run_cases(*this, cases);
}

TEST_F(HostileInputTest, FilesThatAreNoPhotoHaveNoMetadata) {
  const std::string mp4 = be32(24) + "ftypisom"s + be32(0x200) + "isomiso2" + be32(8) + "free" +
                          be32(16) + "mdat" + random_bytes(8, 1);
  const std::string heic = be32(24) + "ftypheic"s + be32(0) + "mif1heic" + random_bytes(64, 2);
  const std::vector<BytesCase> cases = {
      {"empty", "empty.jpg", "", no_metadata()},
      {"one byte FF", "ff.jpg", "\xFF", no_metadata()},
      {"one byte 89", "89.png", "\x89", no_metadata()},
      {"one byte A", "a.jpg", "A", no_metadata()},
      {"JPEG start marker without a third byte", "soi.jpg", "\xFF\xD8", no_metadata()},
      {"seven bytes of the PNG signature", "sig7.png", "\x89PNG\r\n\x1A", no_metadata()},
      {"random bytes", "random.jpg", "Q" + random_bytes(65536, 3), no_metadata()},
      {"MP4 video", "clip.jpg", mp4, no_metadata()},
      {"HEIF photo", "phone.jpg", heic, no_metadata()},
      // The same EXIF block a JPEG carries, but a TIFF is no candidate photo.
      {"little-endian TIFF with GPS", "scan.jpg", exif_block(), no_metadata()},
      {"big-endian TIFF header", "scan_mm.png", "MM\0*"s + be32(8) + random_bytes(64, 4),
       no_metadata()},
      {"GIF", "anim.png", "GIF89a" + random_bytes(64, 5), no_metadata()},
  };
  run_cases(*this, cases);
}

TEST_F(HostileInputTest, PngChunkLongerThanTheFile) {
  const std::string png = bare_png(folder);
  // Signature and IHDR; what follows is the chunk under test and the rest of the image.
  const std::string head = png.substr(0, 33);
  const std::string rest = png.substr(33);
  const auto claiming = [&](std::uint32_t length, const std::string& type) {
    return head + be32(length) + type + "Raw profile type exif\0"s + random_bytes(40, 6) + rest;
  };
  const std::uint32_t past_the_end = static_cast<std::uint32_t>(rest.size() + 200);
  std::vector<BytesCase> cases;
  for (const std::string type : {"eXIf", "tEXt", "zTXt", "iTXt", "IDAT", "ruSt"}) {
    cases.push_back({type + " claiming 4 GB", type + "_4gb.png", claiming(0xFFFFFFF0, type),
                     photo_error()});
    cases.push_back({type + " claiming 2 GB", type + "_2gb.png", claiming(0x7FFFFFFF, type),
                     photo_error()});
    cases.push_back({type + " claiming more than the file holds", type + "_long.png",
                     claiming(past_the_end, type), photo_error()});
  }
  run_cases(*this, cases);
}

// A metadata chunk far larger than any camera writes fails from its header alone, in
// bounded memory; the files are sparse, so the test writes only their first bytes.
TEST_F(HostileInputTest, HugePngMetadataChunkFailsFromItsHeader) {
  constexpr std::uint64_t mib = 1024 * 1024;
  const std::string png = bare_png(folder);
  const std::string head = png.substr(0, 33);
  const std::string iend = png.substr(png.size() - 12);
  const auto too_large = [](const std::string& type, std::uint32_t length) {
    return "its PNG chunk " + type + " holds " + std::to_string(length) +
           " bytes of metadata, more than the 4194304 bytes a photo may carry";
  };
  struct Case {
    std::string name;
    std::string file_name;
    std::string type;
    std::uint32_t length;
    std::string start_of_data;
  };
  const std::vector<Case> cases = {
      {"eXIf of 300 MB", "exif_300mb.png", "eXIf", 300000000, "II*\0"s},
      {"eXIf of 2 GB", "exif_2gb.png", "eXIf", 0x7FFFFFF0, "II*\0"s},
      {"tEXt raw profile of 2 GB", "text_2gb.png", "tEXt", 0x7FFFFFF0, exif_profile_keyword},
      {"zTXt raw profile of 300 MB", "ztxt_300mb.png", "zTXt", 300000000,
       exif_profile_keyword + '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / c.file_name;
    support::write_file(file, head + be32(c.length) + c.type + c.start_of_data);
    // The chunk's data and CRC are a hole; the image ends properly after them.
    fs::resize_file(file, head.size() + 12 + std::uint64_t{c.length});
    std::ofstream(file, std::ios::binary | std::ios::app) << iend;
    const Outcome outcome = read_in_child(file);
    expect_outcome(outcome, photo_error(too_large(c.type, c.length)), file);
    EXPECT_LE(outcome.rss_growth_kb, static_cast<long>(32 * mib / 1024)) << describe(outcome);
    fs::remove(file);
  }
}

TEST_F(HostileInputTest, PngMetadataChunksTogetherAboveTheBoundFail) {
  const std::string png = bare_png(folder);
  const std::string block = exif_block() + std::string(3 * 1024 * 1024, '\0');
  const std::string two = with_png_chunk(with_png_chunk(png, png_chunk("eXIf", block)),
                                         png_chunk("eXIf", block));
  run_cases(*this,
            {{"two eXIf chunks of 3 MiB", "two_exif.png", two,
              photo_error("its PNG metadata chunks hold more than the 4194304 bytes a photo may "
                          "carry")},
             {"one of them", "one_exif.png", png_carrying(png, block, PngForm::exif_chunk),
              result(Coords{example_lat, example_lon}, example_date)}});
}

// A raw profile whose length its text cannot hold fails alike on every Exiv2, also where
// the digits overflow a long, which Exiv2 0.27 took as no profile and 0.28 as damage.
TEST_F(HostileInputTest, RawProfileLengthBeyondItsTextFailsAlike) {
  const std::string png = bare_png(folder);
  // Twenty hex digits: room for 10 bytes, all zero, so no EXIF header among them.
  const std::string hex = std::string(20, '0') + "\n";
  const auto beyond = [](const std::string& type, const std::string& claim) {
    return photo_error("the raw EXIF profile in its PNG " + type + " chunk claims " + claim +
                       ", more than the 10 bytes its text can hold");
  };
  std::vector<BytesCase> cases;
  for (const std::string type : {"tEXt", "zTXt"}) {
    const auto carrying = [&](const std::string& text) {
      const std::string data = type == "zTXt" ? exif_profile_keyword + '\0' + deflated(text)
                                              : exif_profile_keyword + text;
      return with_png_chunk(png, png_chunk(type, data));
    };
    const std::vector<BytesCase> rows = {
        {"one byte more than the text holds", "eleven.png", carrying("\nexif\n11\n" + hex),
         beyond(type, "11 bytes")},
        {"a length beyond 32 bits", "over_32.png", carrying("\nexif\n99999999999\n" + hex),
         beyond(type, "99999999999 bytes")},
        {"a length beyond 64 bits", "over_64.png",
         carrying("\nexif\n100000000000000000000000\n" + hex),
         beyond(type, "a length of 24 digits")},
        {"exactly what the text holds", "ten.png", carrying("\nexif\n10\n" + hex), no_metadata()},
        {"leading zeros before a length that fits", "zeros.png",
         carrying("\nexif\n0000000000000000000000010\n" + hex), no_metadata()},
        {"text that ends within its digits", "cut.png",
         carrying("\nexif\n100000000000000000000000"), no_metadata()},
    };
    for (const auto& row : rows) {
      cases.push_back(
          {type + ", " + row.name, type + "_" + row.file_name, row.bytes, row.expected});
    }
  }
  run_cases(*this, cases);
}

TEST_F(HostileInputTest, DamagedExifStructureNeverCrashesOrHangs) {
  struct Case {
    std::string name;
    std::function<void(std::string&)> damage;
    Expected expected;
  };
  const Coords position{example_lat, example_lon};
  const std::vector<Case> cases = {
      {"intact", [](std::string&) {}, result(position, example_date)},
      {"GPS IFD's next IFD is itself",
       [](std::string& b) { patch32(b, at::gps_next, at::gps_ifd); },
       result(position, example_date)},
      {"IFD0's next IFD is itself", [](std::string& b) { patch32(b, at::ifd0_next, at::ifd0); },
       result(position, example_date)},
      {"GPS and Exif IFDs point at each other",
       [](std::string& b) {
         patch32(b, at::gps_next, at::exif_ifd);
         patch32(b, at::exif_next, at::gps_ifd);
       },
       result(position, example_date)},
      {"GPS pointer leads back to IFD0",
       [](std::string& b) { patch32(b, at::ifd0_gps_pointer + at::value, at::ifd0); },
       no_metadata()},
      {"Exif pointer leads to the GPS IFD",
       [](std::string& b) { patch32(b, at::ifd0_exif_pointer + at::value, at::gps_ifd); },
       result(position, std::nullopt)},
      {"GPS pointer past the end",
       [](std::string& b) { patch32(b, at::ifd0_gps_pointer + at::value, 0x10000); },
       no_metadata()},
      {"GPS IFD claims 65535 entries", [](std::string& b) { patch16(b, at::gps_ifd, 0xFFFF); },
       no_metadata()},
      {"IFD0 past the end", [](std::string& b) { patch32(b, at::ifd0_offset, 0x7FFFFFFF); },
       photo_error("This does not look like a TIFF image")},
      // Exiv2 0.27 dropped these values ("0 values") and 0.28 reads offsets 0 to 7 from the
      // TIFF header: the offset is what is wrong, on every build.
      {"latitude values past the end",
       [](std::string& b) { patch32(b, at::gps_latitude + at::value, 0xFFF0); },
       photo_error(past_the_block("GPSLatitude", 65520, 24))},
      {"latitude values run over the end",
       [](std::string& b) { patch32(b, at::gps_latitude + at::value, at::end - 8); },
       photo_error(past_the_block("GPSLatitude", at::end - 8, 24))},
      {"latitude offset wraps around",
       [](std::string& b) { patch32(b, at::gps_latitude + at::value, 0xFFFFFFFC); },
       photo_error(past_the_block("GPSLatitude", 4294967292U, 24))},
      {"latitude values at offset 0",
       [](std::string& b) { patch32(b, at::gps_latitude + at::value, 0); },
       photo_error(in_the_header("GPSLatitude", 0))},
      {"latitude values at offset 1",
       [](std::string& b) { patch32(b, at::gps_latitude + at::value, 1); },
       photo_error(in_the_header("GPSLatitude", 1))},
      {"longitude values at offset 7",
       [](std::string& b) { patch32(b, at::gps_longitude + at::value, 7); },
       photo_error(in_the_header("GPSLongitude", 7))},
      {"latitude hemisphere of 8 characters at offset 0",
       [](std::string& b) {
         patch32(b, at::gps_ifd + 2 + at::count, 8);
         patch32(b, at::gps_ifd + 2 + at::value, 0);
       },
       photo_error(in_the_header("GPSLatitudeRef", 0))},
      {"longitude hemisphere of 8 characters past the end",
       [](std::string& b) {
         patch32(b, at::gps_latitude + 12 + at::count, 8);
         patch32(b, at::gps_latitude + 12 + at::value, at::end);
       },
       photo_error(past_the_block("GPSLongitudeRef", at::end, 8))},
      {"capture time at offset 0",
       [](std::string& b) { patch32(b, at::exif_date + at::value, 0); },
       photo_error(in_the_header("DateTimeOriginal", 0))},
      {"capture time at offset 4",
       [](std::string& b) { patch32(b, at::exif_date + at::value, 4); },
       photo_error(in_the_header("DateTimeOriginal", 4))},
      // A value read from its own IFD's or IFD0's bytes would draw the directory as a point.
      {"latitude values on the GPS IFD's entry count",
       [](std::string& b) { patch32(b, at::gps_latitude + at::value, at::gps_ifd); },
       photo_error(over_a_directory("GPSLatitude", at::gps_ifd, "its own directory"))},
      {"latitude values on its own entry",
       [](std::string& b) { patch32(b, at::gps_latitude + at::value, at::gps_latitude); },
       photo_error(over_a_directory("GPSLatitude", at::gps_latitude, "its own directory"))},
      {"longitude values on the GPS IFD's next-IFD link",
       [](std::string& b) { patch32(b, at::gps_longitude + at::value, at::gps_next); },
       photo_error(over_a_directory("GPSLongitude", at::gps_next, "its own directory"))},
      {"longitude values ending on the GPS IFD's first byte",
       [](std::string& b) { patch32(b, at::gps_longitude + at::value, at::gps_ifd - 23); },
       photo_error(over_a_directory("GPSLongitude", at::gps_ifd - 23, "its own directory"))},
      {"latitude reference of 8 bytes on IFD0's entries",
       [](std::string& b) {
         patch32(b, at::gps_latitude - 12 + at::count, 8);
         patch32(b, at::gps_latitude - 12 + at::value, at::ifd0_exif_pointer);
       },
       photo_error(over_a_directory("GPSLatitudeRef", at::ifd0_exif_pointer, "IFD0's directory"))},
      {"capture time on the Exif IFD's next-IFD link",
       [](std::string& b) { patch32(b, at::exif_date + at::value, at::exif_next - 19); },
       photo_error(over_a_directory("DateTimeOriginal", at::exif_next - 19, "its own directory"))},
      // Past the header, but on IFD0's entry count and entries.
      {"capture time at offset 8, the first byte after the header",
       [](std::string& b) { patch32(b, at::exif_date + at::value, 8); },
       photo_error("DateTimeOriginal's value offset 8 is invalid: it overlaps IFD0's directory")},
      {"latitude off the Earth",
       [](std::string& b) { patch32(b, at::latitude_values, 630789); },
       photo_error("GPSLatitude 630789.52 is outside -90..90")},
      {"western longitude off the Earth",
       [](std::string& b) {
         b[at::gps_latitude + 12 + at::value] = 'W';
         patch32(b, at::longitude_values, 181);
       },
       photo_error("GPSLongitude -181.4096 is outside -180..180")},
      // The reader drops an entry whose size cannot be right: the position is then missing.
      {"latitude count whose size wraps to 0",
       [](std::string& b) { patch32(b, at::gps_latitude + at::count, 0x20000000); },
       result(std::nullopt, example_date)},
      {"latitude count of 4 GB",
       [](std::string& b) { patch32(b, at::gps_latitude + at::count, 0x1FFFFFFF); },
       result(std::nullopt, example_date)},
      {"longitude of an unknown type",
       [](std::string& b) { patch16(b, at::gps_longitude + at::type, 99); },
       photo_error("GPSLongitude has type unknown, needs Rational")},
      {"capture time of 2 GB",
       [](std::string& b) { patch32(b, at::exif_date + at::count, 0x7FFFFFFF); },
       result(position, std::nullopt)},
  };
  const std::string png = bare_png(folder);
  struct Carrier {
    std::string name;
    std::string file_name;
    std::function<std::string(const std::string&)> wrap;
  };
  const std::vector<Carrier> carriers = {
      {"JPEG APP1 segment", "damaged.jpg",
       [&](const std::string& block) { return jpeg_with_exif_block(folder, block); }},
      {"PNG eXIf chunk", "damaged_exif.png",
       [&](const std::string& block) { return png_carrying(png, block, PngForm::exif_chunk); }},
      {"PNG tEXt profile", "damaged_text.png",
       [&](const std::string& block) { return png_carrying(png, block, PngForm::text_profile); }},
      {"PNG zTXt profile", "damaged_ztxt.png",
       [&](const std::string& block) { return png_carrying(png, block, PngForm::ztxt_profile); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string block = exif_block();
    c.damage(block);
    for (const auto& carrier : carriers) {
      SCOPED_TRACE(carrier.name);
      const fs::path file = write(carrier.file_name, carrier.wrap(block));
      expect_outcome(read_in_child(file), c.expected, file);
    }
  }
}

std::uint32_t read_le16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

std::uint32_t read_le32(const std::string& bytes, std::size_t at) {
  return read_le16(bytes, at) | read_le16(bytes, at + 2) << 16;
}

// Where the entry for `tag` of the little-endian IFD at `ifd` starts.
std::size_t entry_at(const std::string& block, std::size_t ifd, std::uint32_t tag) {
  const std::uint32_t count = read_le16(block, ifd);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (read_le16(block, entry) == tag) return entry;
  }
  throw std::logic_error("no entry for the tag");
}

// The carriers every EXIF block can come in, so that each path gets the same reading.
struct Carrier {
  std::string name;
  std::string file_name;
  std::function<std::string(const std::string&)> wrap;
};

std::vector<Carrier> exif_carriers(const TempFolder& folder, const std::string& png) {
  return {
      {"JPEG APP1 segment", "photo.jpg",
       [&folder](const std::string& block) { return jpeg_with_exif_block(folder, block); }},
      {"PNG eXIf chunk", "photo_exif.png",
       [png](const std::string& block) { return png_carrying(png, block, PngForm::exif_chunk); }},
      {"PNG tEXt profile", "photo_text.png",
       [png](const std::string& block) { return png_carrying(png, block, PngForm::text_profile); }},
      {"PNG zTXt profile", "photo_ztxt.png",
       [png](const std::string& block) { return png_carrying(png, block, PngForm::ztxt_profile); }},
  };
}

struct BlockCase {
  std::string name;
  std::string block;
  Expected expected;
};

void run_in_every_carrier(HostileInputTest& test, const std::vector<BlockCase>& cases) {
  const auto carriers = exif_carriers(test.folder, bare_png(test.folder));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& carrier : carriers) {
      SCOPED_TRACE(carrier.name);
      const fs::path file = test.write(carrier.file_name, carrier.wrap(c.block));
      expect_outcome(read_in_child(file), c.expected, file);
    }
  }
}

TEST_F(HostileInputTest, DamageInPartsTheRouteNeverReadsIsAccepted) {
  const Expected intact = result(Coords{example_lat, example_lon}, example_date);
  const ExtraEntry nikon_make = fixed_entry(0x010F, ascii_type, "NIKON CORPORATION\0"s);
  const ExtraEntry fuji_make = fixed_entry(0x010F, ascii_type, "FUJIFILM\0"s);
  const auto nikon_note = [](std::function<std::uint32_t(std::uint32_t, std::uint32_t)> offset,
                             std::uint32_t entry_count) {
    return ExtraEntry{0x927C, undefined_type, [offset, entry_count](std::uint32_t at) {
                        return nikon_maker_note(at, offset, entry_count);
                      }};
  };
  const auto true_offset = [](std::uint32_t, std::uint32_t value) { return value; };
  const ExtraEntry fuji_wrapped{0x927C, undefined_type, [](std::uint32_t at) {
                                  return fuji_maker_note(at, wrapped_offset);
                                }};
  const std::string broken_xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
      "<<&&\x01\xFF";
  const std::string garbage_iptc = "\x1C\x02\x00\xFF\xFF"s + random_bytes(200, 21);
  const std::vector<BlockCase> cases = {
      {"Nikon type-3 maker note with a wrapped value offset",
       tiff_block_with({nikon_make}, {nikon_note(wrapped_offset, 2)}), intact},
      {"Fuji maker note with a wrapped value offset", tiff_block_with({fuji_make}, {fuji_wrapped}),
       intact},
      {"Nikon maker note whose entry count runs past the block",
       tiff_block_with({nikon_make}, {nikon_note(true_offset, 4000)}), intact},
      {"garbage XMP packet in IFD0", tiff_block_with({fixed_entry(0x02BC, 1, broken_xmp)}, {}),
       intact},
      {"garbage IPTC in IFD0",
       tiff_block_with({fixed_entry(0x83BB, undefined_type, garbage_iptc)}, {}), intact},
      {"garbage Photoshop resources in IFD0",
       tiff_block_with({fixed_entry(0x8649, undefined_type, photoshop_irb(garbage_iptc))}, {}),
       intact},
      {"garbage Photoshop resources beside garbage IPTC",
       tiff_block_with({fixed_entry(0x83BB, undefined_type, random_bytes(64, 22)),
                        fixed_entry(0x8649, undefined_type, random_bytes(64, 23))},
                       {}),
       intact},
  };
  run_in_every_carrier(*this, cases);
}

TEST_F(HostileInputTest, DamageInWhatTheRouteReadsStillFailsBesideHiddenParts) {
  // A wrapped Nikon maker note that the reader hides, so each case has the hiding at work.
  const std::string base = tiff_block_with(
      {fixed_entry(0x010F, ascii_type, "NIKON CORPORATION\0"s),
       fixed_entry(0x02BC, 1, "<x:xmpmeta"s)},
      {ExtraEntry{0x927C, undefined_type, [](std::uint32_t at) {
                    return nikon_maker_note(at, wrapped_offset);
                  }}});
  const std::size_t ifd0 = read_le32(base, at::ifd0_offset);
  const std::size_t gps_ifd = read_le32(base, entry_at(base, ifd0, 0x8825) + at::value);
  const std::size_t exif_ifd = read_le32(base, entry_at(base, ifd0, 0x8769) + at::value);
  const auto damaged = [&](std::size_t at, std::uint32_t value) {
    std::string block = base;
    patch32(block, at, value);
    return block;
  };
  const auto past_the_end = static_cast<std::uint32_t>(base.size() + 64);
  const std::vector<BlockCase> cases = {
      {"latitude values outside the block",
       damaged(entry_at(base, gps_ifd, 0x0002) + at::value, past_the_end),
       photo_error(past_the_block("GPSLatitude", past_the_end, 24, base.size()))},
      {"latitude values at offset 0", damaged(entry_at(base, gps_ifd, 0x0002) + at::value, 0),
       photo_error(in_the_header("GPSLatitude", 0))},
      {"longitude of an unknown type",
       damaged(entry_at(base, gps_ifd, 0x0004) + at::type, 99),
       photo_error("GPSLongitude has type unknown, needs Rational")},
      {"DateTimeOriginal whose offset leaves the block",
       damaged(entry_at(base, exif_ifd, 0x9003) + at::value, past_the_end),
       photo_error(past_the_block("DateTimeOriginal", past_the_end, 20, base.size()))},
      // Exiv2 drops an Exif IFD it cannot reach: the position stays, the time is gone.
      {"Exif IFD pointer outside the block",
       damaged(entry_at(base, ifd0, 0x8769) + at::value, past_the_end),
       result(Coords{example_lat, example_lon}, std::nullopt)},
  };
  run_in_every_carrier(*this, cases);
}

TEST_F(HostileInputTest, GpsTagsOfTheWrongTypeNameTheTag) {
  const auto example = example_tags();
  struct Case {
    std::string name;
    ExifEntry entry;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"longitude written as text", {longitude_key, "Ascii", "13/1 24/1 864/25"},
       "GPSLongitude has type Ascii, needs Rational"},
      {"latitude as undefined bytes", {latitude_key, "Undefined", "52 31 12"},
       "GPSLatitude has type Undefined, needs Rational"},
      {"latitude as floats", {latitude_key, "Float", "52 31 12.3"},
       "GPSLatitude has type Float, needs Rational"},
      {"longitude hemisphere as a rational", {longitude_ref_key, "Rational", "1/1"},
       "GPSLongitudeRef has type Rational, needs Ascii"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder / "wrong_type.jpg";
    support::write_jpeg(file, support::with(example, c.entry));
    expect_outcome(read_in_child(file), photo_error(c.reason), file);
  }
}

TEST_F(HostileInputTest, GpsTagWithThousandsOfValuesUsesTheFirstThree) {
  const std::string png = bare_png(folder);
  // A JPEG's EXIF segment holds 64 KiB: 8,000 rationals still fit.
  const std::vector<BytesCase> cases = {
      {"JPEG, 8,000 values", "many.jpg",
       jpeg_with_exif_block(folder, exif_block_with_latitude_values(8000)),
       result(Coords{example_lat, example_lon}, example_date)},
      {"PNG eXIf, 10,000 values", "many_exif.png",
       png_carrying(png, exif_block_with_latitude_values(10000), PngForm::exif_chunk),
       result(Coords{example_lat, example_lon}, example_date)},
      {"PNG tEXt, 10,000 values", "many_text.png",
       png_carrying(png, exif_block_with_latitude_values(10000), PngForm::text_profile),
       result(Coords{example_lat, example_lon}, example_date)},
  };
  run_cases(*this, cases);
}

TEST_F(HostileInputTest, HugeCaptureTimeGivesAShortMessageNamingTheFile) {
  const std::string png = bare_png(folder);
  const auto capture_time = [](std::size_t length) {
    return support::exif_block_with_capture_time("2024:06:15 14:03:07" +
                                                 std::string(length - 19, '9'));
  };
  struct Case {
    std::string name;
    std::string file_name;
    std::size_t length;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"JPEG, 60,000 characters", "long.jpg", 60000,
       jpeg_with_exif_block(folder, capture_time(60000))},
      {"PNG tEXt, 100,000 characters", "long_text.png", 100000,
       png_carrying(png, capture_time(100000), PngForm::text_profile)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = write(c.file_name, c.bytes);
    const Outcome outcome = read_in_child(file);
    expect_outcome(outcome, photo_error(), file);
    EXPECT_LT(outcome.message.size(), 300U) << outcome.message.substr(0, 400);
    EXPECT_NE(outcome.message.find("(" + std::to_string(c.length) + " characters)"),
              std::string::npos)
        << outcome.message.substr(0, 400);
  }
}

TEST_F(HostileInputTest, FileThatChangesBetweenListingAndReading) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"removed", [](const fs::path& f) { fs::remove(f); },
       photo_error("cannot open: No such file or directory")},
      {"replaced by a folder",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       photo_error("is a folder, not a photo")},
      {"emptied", [](const fs::path& f) { support::write_file(f, ""); }, no_metadata()},
  };
  std::vector<Case> all_cases = cases;
  std::vector<std::shared_ptr<void>> keep;
  for (const route_test::FileChange& change : route_test::platform_file_changes()) {
    all_cases.push_back({change.name, [&keep, change](const fs::path& f) { keep.push_back(change.make(f)); },
                         photo_error(change.reason)});
  }
  for (std::size_t i = 0; i < all_cases.size(); ++i) {
    support::write_jpeg(folder / ("IMG_" + std::to_string(i) + ".jpg"), example_tags());
  }
  std::vector<fs::path> listed;
  for (const auto& entry : fs::directory_iterator(folder.path())) listed.push_back(entry.path());
  std::sort(listed.begin(), listed.end());
  ASSERT_EQ(listed.size(), all_cases.size());
  for (std::size_t i = 0; i < all_cases.size(); ++i) {
    SCOPED_TRACE(all_cases[i].name);
    all_cases[i].change(listed[i]);
    expect_outcome(read_in_child(listed[i]), all_cases[i].expected, listed[i]);
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define ORVELLA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVELLA_ASAN 1
#endif
#endif

#ifdef ORVELLA_ASAN
// ASan keeps freed blocks in quarantine: its peak is the sum of all allocations.
constexpr std::size_t metadata_multiple = 16;
#else
constexpr std::size_t metadata_multiple = 4;
#endif

// Peak RSS growth, measured by the kernel in a child whose peak was reset just before
// the read, is deterministic enough to bound without flakiness.
TEST_F(HostileInputTest, MemoryStaysWithinASmallMultipleOfTheMetadata) {
  constexpr std::size_t mib = 1024 * 1024;
  const std::string png = bare_png(folder);
  // 256 MiB of zeros in a quarter of a megabyte: only a reader that inflates without
  // bound takes that much memory.
  const std::string bomb = deflated_run(256 * mib, '0');
  // A JPEG whose EXIF segment is followed by 255 segments of an ICC profile, which
  // the route never needs.
  const std::string blank = blank_jpeg(folder);
  const std::string icc_chunk = random_bytes(60000, 8);
  std::string icc_jpeg = "\xFF\xD8"s + jpeg_segment(0xE1, "Exif\0\0"s + exif_block());
  for (int i = 1; i <= 255; ++i) {
    icc_jpeg += jpeg_segment(0xE2, "ICC_PROFILE\0"s + static_cast<char>(i) + '\xFF' + icc_chunk);
  }
  icc_jpeg += blank.substr(2);

  struct Case {
    std::string name;
    std::string file_name;
    std::string bytes;
    // Metadata the file holds, or claims to hold.
    std::size_t metadata_size;
    Expected expected;
  };
  const std::string long_time = "2024:06:15 14:03:07" + std::string(8 * mib, '9');
  const std::vector<Case> cases = {
      {"PNG eXIf claiming 4 GB", "claim.png",
       png.substr(0, 33) + be32(0xFFFFFFF0) + "eXIf" + random_bytes(64, 9) + png.substr(33), 64,
       photo_error()},
      {"PNG with an 8 MiB capture time", "big_exif.png",
       png_carrying(png, support::exif_block_with_capture_time(long_time), PngForm::exif_chunk),
       long_time.size(), photo_error()},
      {"PNG zTXt inflating to 256 MiB", "bomb.png",
       with_png_chunk(png, png_chunk("zTXt", exif_profile_keyword + '\0' + bomb)), bomb.size(),
       photo_error()},
      {"JPEG with 15 MB of ICC profile", "icc.jpg", icc_jpeg, icc_jpeg.size(),
       result(Coords{example_lat, example_lon}, example_date)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = write(c.file_name, c.bytes);
    const Outcome outcome = read_in_child(file);
    expect_outcome(outcome, c.expected, file);
    const long bound_kb =
        static_cast<long>((metadata_multiple * c.metadata_size + 32 * mib) / 1024);
    RecordProperty("rss_growth_kb " + c.name, std::to_string(outcome.rss_growth_kb));
    EXPECT_LE(outcome.rss_growth_kb, bound_kb) << describe(outcome).substr(0, 300);

  }
}

} // namespace
