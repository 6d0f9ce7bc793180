// Files a camera, a phone, a card error or a hostile sender can produce. Each is read
// in a child process, so that a crash, a hang or a runaway allocation shows up as a
// failed case instead of taking the test binary down with it.
#include "route/errors.hpp"
#include "route/photo_geotags.hpp"
#include "support/jpeg_encoder.hpp"
#include "support/photo_fixtures.hpp"
#include "support/png_builder.hpp"
#include "support/temp_folder.hpp"
#include "changed_file.hpp"
#include "photo_child.hpp"
#include "tiff_blocks.hpp"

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
using support::TempFolder;
using namespace tiff_blocks;

// The folder of sample photos, fixed at build time through the ORVELLA_SAMPLE_PHOTOS macro;
// JpegCutAtEverySegmentBoundary reads walk_01.jpg from it.
const fs::path sample_photos = ORVELLA_SAMPLE_PHOTOS;


// 52/1 31/1 123/10 N and 13/1 24/1 864/25, 2024:06:15 14:03:07.
constexpr double example_lat = 52.52008333333333;
// Traced from the rationals: 52 + 31/60 + 12.3/3600 = 52.5200833… and 13 + 24/60 + 34.56/3600 = 13
// + 0.4 + 0.0096 = 13.4096. Both are written to 17 significant digits because expect_outcome
// compares coordinates bit for bit.
constexpr double example_lon = 13.409600000000001;
// The same moment as the "2024:06:15 14:03:07" string that example_tags writes, field by field.
const CaptureTime example_date{2024, 6, 15, 14, 3, 7};

// Tags that support::camera_tags turns into a camera-like EXIF set: latitude and longitude as
// degree, minute and second rationals with their N and E references, plus the capture time. A
// correct read of them gives example_lat, example_lon and example_date.
ExifEntries example_tags() {
  return support::camera_tags("52/1 31/1 123/10", "N", "13/1 24/1 864/25", "E",
                              "2024:06:15 14:03:07");
}

// ---- reading a file in a child process ----

enum class Kind { result, photo_error, other_exception, died };

// What the parent learns from one read in a child. kind starts as died, so read_in_child can build
// the outcome of an abnormal end by setting only message.
struct Outcome {
  Kind kind = Kind::died;
  // Set by parse_report only when the coordinates line is not "absent"; date below works the same
  // way.
  std::optional<Coords> coords;
  std::optional<CaptureTime> date;
  // The exception's text, or how the child ended.
  std::string message;
  // Peak resident memory while reading, above what the child had before.
  long rss_growth_kb = 0;
};

// Lets gtest print a Kind when an ASSERT_EQ on kinds fails. The return after the switch covers a
// value outside the four enumerators.
std::ostream& operator<<(std::ostream& out, Kind kind) {
  switch (kind) {
  case Kind::result: return out << "result";
  case Kind::photo_error: return out << "PhotoError";
  case Kind::other_exception: return out << "other exception";
  case Kind::died: return out << "child died";
  }
  return out;
}

// Turns an outcome into one line of text for failure messages. Precision 17 prints each double in
// full, so two coordinates that differ only in their last bit also differ in text.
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

// Reads the child's report: a line with the kind, the RSS growth in kB, a coordinates line "lat
// lon" or "absent", a date line of six integers or "absent", then the message as everything left.
// For example "result\n512\n52.52 13.4\n2024 6 15 14 3 7\n" gives a result with both values and
// rss_growth_kb 512.
Outcome parse_report(const std::string& report) {
  Outcome o;
  std::istringstream in(report);
  std::string kind;
  std::string coords;
  std::string date;
  std::getline(in, kind);
  in >> o.rss_growth_kb;
  // Skips the newline after the number; without it the next getline would read the empty rest of
  // that line as the coordinates.
  in.ignore(1);
  std::getline(in, coords);
  std::getline(in, date);
  // Takes the rest of the stream, newlines included, so a message of several lines survives whole.
  o.message.assign(std::istreambuf_iterator<char>(in), {});
  if (kind == "result") {
    o.kind = Kind::result;
  } else if (kind == "photo_error") {
    o.kind = Kind::photo_error;
  } else if (kind == "other_exception") {
    o.kind = Kind::other_exception;
  } else {
    // A kind outside the three known words counts as a dead child, with the whole report as its
    // message. A child that wrote nothing or garbage thus fails its case instead of passing as an
    // empty result.
    o.kind = Kind::died;
    o.message = "unreadable report: " + report;
    return o;
  }
  // Parsed for every known kind; only the exact text "absent" leaves the coordinates unset.
  if (coords != "absent") {
    std::istringstream c(coords);
    std::string lat;
    std::string lon;
    c >> lat >> lon;
    // Each token goes through strtod, so a token that is no number yields 0.0 rather than an
    // error.
    o.coords = Coords{std::strtod(lat.c_str(), nullptr), std::strtod(lon.c_str(), nullptr)};
  }
  if (date != "absent") {
    std::istringstream d(date);
    CaptureTime t;
    // The order year, month, day, hour, minute, second is the order describe prints them in.
    d >> t.year >> t.month >> t.day >> t.hour >> t.minute >> t.second;
    o.date = t;
  }
  return o;
}

// With ORVELLA_KEEP_READ_FILES naming a folder, every file read is also copied there,
// named after its test, so that reader_results can compare what different versions of
// Exiv2 make of the same hostile files.
constexpr std::uintmax_t max_kept_file_size = 64 * 1024 * 1024;

// Copies a file about to be read into the folder named by ORVELLA_KEEP_READ_FILES. Every
// filesystem call here uses the error_code overload, so a failed folder creation or copy is silent
// and never fails a test.
void keep_read_file(const fs::path& file) {
  const char* folder = std::getenv("ORVELLA_KEEP_READ_FILES");
  // Links, folders and files that vanish are cases of their own, not copied.
  std::error_code error;
  // symlink_status does not follow a link, so a link counts as no regular file. An empty variable
  // turns keeping off just like an unset one.
  if (folder == nullptr || *folder == '\0' || !fs::is_regular_file(fs::symlink_status(file, error))) {
    return;
  }
  // The huge sparse files fail from a chunk header, before Exiv2 sees them.
  if (fs::file_size(file, error) > max_kept_file_size) return;
  // On error file_size yields the largest uintmax_t, which exceeds the limit, so a file that
  // vanishes between the two checks is skipped too. current_test_info is non-null only while a
  // test runs, and every caller here runs inside one.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The kept name is suite, test and file name joined by dots. It has no counter, so a file name
  // written again and again in one test, such as the cut JPEG, leaves only its last version.
  std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." +
                     file.filename().string();
  // Separators become underscores so a test name never turns the kept name into subfolders.
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  fs::create_directories(folder, error);
  fs::copy_file(file, fs::path(folder) / name, fs::copy_options::overwrite_existing, error);
}

// Keeps a copy first, then reads in a separate process. A child that did not end normally gives
// kind died with the description read_in_child_process returned; only a normal end has a report to
// parse.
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
  // When true a PhotoError is required and coords and date are not checked.
  bool error = false;
  std::optional<Coords> coords;
  std::optional<CaptureTime> date;
  // Empty accepts any reason after the file's path.
  std::string reason;
};

Expected result(std::optional<Coords> coords, std::optional<CaptureTime> date) {
  return {false, coords, date, {}};
}
// A read that succeeds and finds neither position nor time; this is no error.
Expected no_metadata() { return result(std::nullopt, std::nullopt); }
Expected photo_error(std::string reason = {}) { return {true, std::nullopt, std::nullopt, reason}; }

// For an expected error the message must start with the file's path and ": ", carry some reason
// after it, never contain "bad_alloc", and equal path, ": " and reason exactly when a reason is
// given. A failing ASSERT_ here leaves only this function, so a caller's loop goes on to its next
// case.
void expect_outcome(const Outcome& actual, const Expected& expected, const fs::path& file) {
  if (expected.error) {
    ASSERT_EQ(actual.kind, Kind::photo_error) << describe(actual);
    const std::string prefix = file.string() + ": ";
    // rfind from position 0 can only match at the start, so this tests that the message starts
    // with the prefix.
    EXPECT_EQ(actual.message.rfind(prefix, 0), 0U) << actual.message;
    EXPECT_GT(actual.message.size(), prefix.size()) << actual.message;
    EXPECT_EQ(actual.message.find("bad_alloc"), std::string::npos) << actual.message;
    if (!expected.reason.empty()) {
      EXPECT_EQ(actual.message, prefix + expected.reason);
    }
    return;
  }
  ASSERT_EQ(actual.kind, Kind::result) << describe(actual);
  // Presence must agree first, so coords is never dereferenced when absent.
  ASSERT_EQ(actual.coords.has_value(), expected.coords.has_value()) << describe(actual);
  if (expected.coords) {
    // Exact: the conversion is defined down to the last bit.
    EXPECT_EQ(actual.coords->lat, expected.coords->lat) << describe(actual);
    EXPECT_EQ(actual.coords->lon, expected.coords->lon) << describe(actual);
  }
  // Compared with CaptureTime's ==; absent on both sides counts as equal.
  EXPECT_EQ(actual.date, expected.date) << describe(actual);
}

// ---- building files byte by byte ----

std::string blank_jpeg(const TempFolder& folder) {
  // Each call writes an encoder-made JPEG without tags to the same file name, overwriting the last
  // one, and returns its bytes.
  const auto file = folder / "blank_source.jpg";
  support::write_jpeg(file, {});
  return support::read_file(file);
}

std::string jpeg_with_exif_block(const TempFolder& folder, const std::string& block) {
  // 0xE1 is APP1. The "s" suffix keeps the two NUL bytes of the Exif header; a plain literal would
  // end at the first one.
  return support::with_jpeg_segment(blank_jpeg(folder), 0xE1, "Exif\0\0"s + block);
}

using support::jpeg_segment;
using support::png_chunk;
using support::with_png_chunk;

std::string deflated(const std::string& data) {
  // compressBound is the most output compress2 can need, so one call suffices and the string is
  // then cut to the real size. compress2 writes a zlib stream, the format a PNG zTXt chunk holds.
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
  // Zero-initialised so zalloc, zfree and opaque are null and zlib uses its default allocator.
  z_stream stream{};
  // Window bits 15 give a zlib header and checksum, as compress2 does. The Z_RLE strategy turns
  // long runs of one byte into a tiny stream.
  if (::deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // One 1 MiB piece of fill is fed again and again, so the whole input never exists in memory; a
  // 256 MiB run is 256 feeds.
  std::string piece(std::size_t{1} << 20, fill);
  std::string buffer(std::size_t{1} << 16, '\0');
  std::string out;
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, piece.size());
    left -= n;
    stream.next_in = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(n);
    // Only the last piece goes in with Z_FINISH, which makes deflate close the stream.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    // Repeats while deflate filled the whole 64 KiB buffer, since more output may be waiting, and
    // on the last piece until Z_STREAM_END, so the trailer is written too.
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
  // The Exif header goes in front of the block before support::raw_exif_profile encodes it, so the
  // profile's bytes begin as an APP1 payload does.
  return support::raw_exif_profile("Exif\0\0"s + block);
}

// The keyword of the text chunks with the NUL that ends it. A zTXt chunk adds one more zero byte
// after it, the compression method 0 for deflate.
const std::string exif_profile_keyword = "Raw profile type exif\0"s;

// How a PNG built here carries an EXIF block.
enum class PngForm { exif_chunk, text_profile, ztxt_profile };

// tEXt carries the hex profile as plain text after the keyword, zTXt carries it deflated. The
// return after the switch covers a value outside PngForm and gives the image unchanged.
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

// Like blank_jpeg: writes a PNG with no metadata to one fixed name and returns its bytes.
std::string bare_png(const TempFolder& folder) {
  const auto file = folder / "bare_source.png";
  support::write_png(file, {});
  return support::read_file(file);
}

// exif_block() with `count` latitude values, the example's three first.
std::string exif_block_with_latitude_values(std::size_t count) {
  // The latitude entry's count is patched and its value offset moved to the block's current end,
  // where the new values are appended. Each rational is two little-endian 32-bit words, 8 bytes;
  // from the fourth on, value i is i/7. For 8,000 values that makes 64,000 bytes.
  std::string block = exif_block();
  patch32(block, at::gps_latitude + at::count, static_cast<std::uint32_t>(count));
  patch32(block, at::gps_latitude + at::value, static_cast<std::uint32_t>(block.size()));
  block += le32(52) + le32(1) + le32(31) + le32(1) + le32(123) + le32(10);
  for (std::size_t i = 3; i < count; ++i) block += le32(static_cast<std::uint32_t>(i)) + le32(7);
  return block;
}

// One JPEG marker segment located in a file's bytes.
struct Segment {
  unsigned char marker;
  // Offset of the segment's 0xFF byte.
  std::size_t offset;
  // Marker, length field and payload.
  std::size_t size;
};

// The segments of a JPEG from its start marker up to and including the start of scan.
std::vector<Segment> jpeg_segments(const std::string& jpeg) {
  // SOI has no length field, so it enters by hand as a two-byte segment and the walk starts after
  // it.
  std::vector<Segment> segments{{0xD8, 0, 2}};
  std::size_t pos = 2;
  // The walk needs four bytes for marker and length, and stops, throwing, at the end of data or at
  // a byte other than 0xFF. The length is big-endian and counts itself but not the marker: FF E1
  // 00 10 gives 2 + 16 = 18 bytes. SOS ends the list with only its header; image data is never
  // walked.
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

// 0xE1 gives "FFE1"; eight bytes hold the four characters and the NUL.
std::string hex_marker(unsigned char marker) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "FF%02X", marker);
  return buffer;
}

// ---- the tests ----

class HostileInputTest : public ::testing::Test {
public:
  // gtest builds a new fixture for each test, so each test gets its own TempFolder.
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

// Cases run in order in the same folder. SCOPED_TRACE adds the case's name to any failure inside,
// and an ASSERT_ failing in expect_outcome ends only that case.
void run_cases(HostileInputTest& test, const std::vector<BytesCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = test.write(c.file_name, c.bytes);
    expect_outcome(read_in_child(file), c.expected, file);
  }
}

// The forms a photo can carry an EXIF block in, each file named `stem` and its ending.
struct Carrier {
  std::string name;
  std::string file_name;
  std::function<std::string(const std::string&)> wrap;
};

// The JPEG lambda keeps a reference to folder, so the carriers must not outlive it; the bare PNG
// is read once and captured by value. Each carrier has its own file name, so the four files of one
// block sit side by side.
std::vector<Carrier> exif_carriers(const TempFolder& folder, const std::string& stem) {
  const std::string png = bare_png(folder);
  return {
      {"JPEG APP1 segment", stem + ".jpg",
       [&folder](const std::string& block) { return jpeg_with_exif_block(folder, block); }},
      {"PNG eXIf chunk", stem + "_exif.png",
       [png](const std::string& block) { return png_carrying(png, block, PngForm::exif_chunk); }},
      {"PNG tEXt profile", stem + "_text.png",
       [png](const std::string& block) { return png_carrying(png, block, PngForm::text_profile); }},
      {"PNG zTXt profile", stem + "_ztxt.png",
       [png](const std::string& block) { return png_carrying(png, block, PngForm::ztxt_profile); }},
  };
}

// The same block is wrapped by each carrier, written and read, and must give the same outcome in
// all of them.
void expect_in_every_carrier(HostileInputTest& test, const std::vector<Carrier>& carriers,
                             const std::string& block, const Expected& expected) {
  for (const auto& carrier : carriers) {
    SCOPED_TRACE(carrier.name);
    const fs::path file = test.write(carrier.file_name, carrier.wrap(block));
    expect_outcome(read_in_child(file), expected, file);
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
      {"walk_01", support::read_file(sample_photos / "walk_01.jpg")},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    // The uncut file is read first. What the reader itself gives for it, which must hold both
    // position and time, becomes the expectation for cuts that keep the EXIF segment whole; this
    // works for walk_01 too, whose values are not spelled out here.
    const auto whole = read_in_child(write(source.name + "_whole.jpg", source.bytes));
    ASSERT_EQ(whole.kind, Kind::result) << describe(whole);
    ASSERT_TRUE(whole.coords && whole.date) << describe(whole);
    const Expected as_whole = result(whole.coords, whole.date);

    const std::vector<Segment> segments = jpeg_segments(source.bytes);
    const Segment& sos = segments.back();
    ASSERT_EQ(sos.marker, 0xDA);
    // The EXIF segment is the first APP1 whose payload, after marker and length at offset + 4,
    // starts with "Exif\0\0".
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
      // SOI has no length and SOS is followed by image data, so both get only the cuts before and
      // inside their marker.
      if (s.marker == 0xDA || s.marker == 0xD8) continue;
      cuts.push_back({"inside the length of " + name, s.offset + 3});
      cuts.push_back({"in the middle of " + name, s.offset + s.size / 2});
      cuts.push_back({"one byte before the end of " + name, s.offset + s.size - 1});
    }
    // Image data starts right after the SOS header. The last two cuts take the file to end with
    // the two-byte end marker.
    const std::size_t scan_data = sos.offset + sos.size;
    const std::size_t total = source.bytes.size();
    cuts.push_back({"right after the scan header", scan_data});
    cuts.push_back({"early in the image data", scan_data + 1});
    cuts.push_back({"in the middle of the image data", (scan_data + total) / 2});
    cuts.push_back({"before the end marker", total - 2});
    cuts.push_back({"inside the end marker", total - 1});

    for (const auto& cut : cuts) {
      SCOPED_TRACE(cut.where + ", " + std::to_string(cut.length) + " bytes kept");
      // Every cut is written under one name, replacing the previous. Traced through the rule
      // below: keeping 2 bytes, only FF D8, gives no metadata; half the EXIF segment gives a
      // PhotoError; a cut one byte into the SOS marker lies past exif_end and reads as whole.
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

// Files that end right after their metadata, with no image data at all; only a cut inside the EXIF
// segment itself fails, with a fixed reason.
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
  // + 2 skips the GPS IFD's entry count and + 8 skips tag, type and count of its first entry, so
  // that entry's inline value becomes "S\0"; the case expects this to negate the latitude.
  south_block.replace(at::gps_ifd + 2 + 8, 2, "S\0"s);
  const std::string south_exif = jpeg_segment(0xE1, "Exif\0\0"s + south_block);
  const std::string xmp = jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"s);
  const Coords position{example_lat, example_lon};
  // Only the first EXIF segment before SOS counts: one after the scan header or after an end
  // marker is not seen and gives no metadata. Fill bytes 0xFF before a marker are passed over.
  // Lengths 0 and 1 cannot even cover the length field, and each has its own fixed reason.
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

// Bytes that are no JPEG or PNG, whatever the file name ends in, are no photo: the read succeeds
// with nothing and never gives a PhotoError.
TEST_F(HostileInputTest, FilesThatAreNoPhotoHaveNoMetadata) {
  // An ftyp box of 24 bytes with brand isom and minor version 0x200, an empty 8-byte free box and
  // a 16-byte mdat box holding 8 bytes; the HEIF case is an ftyp box of brand heic followed by
  // random bytes.
  const std::string mp4 = be32(24) + "ftypisom"s + be32(0x200) + "isomiso2" + be32(8) + "free" +
                          be32(16) + "mdat" + random_bytes(8, 1);
  const std::string heic = be32(24) + "ftypheic"s + be32(0) + "mif1heic" + random_bytes(64, 2);
  // The "Q" in front of the random bytes keeps them from starting with 0xFF or 0x89, the first
  // bytes of a JPEG or PNG.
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
  // After signature and IHDR, 8 + 25 = 33 bytes, comes a chunk with length, type, the 22-byte
  // keyword and 40 random bytes but no CRC, so its claimed length runs across the rest of the
  // image.
  const auto claiming = [&](std::uint32_t length, const std::string& type) {
    return head + be32(length) + type + "Raw profile type exif\0"s + random_bytes(40, 6) + rest;
  };
  // The type is followed by 22 + 40 + rest.size() bytes, so this claim exceeds the file by 138
  // bytes.
  const std::uint32_t past_the_end = static_cast<std::uint32_t>(rest.size() + 200);
  std::vector<BytesCase> cases;
  // Each type gets three lengths: near 4 GiB, 0x7FFFFFFF, the largest a PNG chunk length may hold,
  // and one past the end of the file; six types make 18 cases.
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
  // IEND is the last 12 bytes: zero length, type and CRC.
  const std::string iend = png.substr(png.size() - 12);
  // 4194304 is 4 MiB; the reason names the chunk type and its claimed length.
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
    // 32 MiB in kB is 32768.
    EXPECT_LE(outcome.rss_growth_kb, static_cast<long>(32 * mib / 1024)) << describe(outcome);
    // Removed before the next case, so at most one large sparse file exists at a time.
    fs::remove(file);
  }
}

TEST_F(HostileInputTest, PngMetadataChunksTogetherAboveTheBoundFail) {
  const std::string png = bare_png(folder);
  // Just over 3 MiB each: one chunk stays under the 4 MiB bound and reads normally, while two
  // together exceed it though neither does alone. The zeros after the block do not change the
  // values read from it.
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
  // The reason quotes the claimed length in bytes, or, when it does not fit 64 bits, only how many
  // digits it has.
  const auto beyond = [](const std::string& type, const std::string& claim) {
    return photo_error("the raw EXIF profile in its PNG " + type + " chunk claims " + claim +
                       ", more than the 10 bytes its text can hold");
  };
  std::vector<BytesCase> cases;
  for (const std::string type : {"tEXt", "zTXt"}) {
    // A raw profile's text is "\nexif\n", the decimal length, a newline, then the hex digits; the
    // zTXt form adds the compression method byte and deflates the text.
    const auto carrying = [&](const std::string& text) {
      const std::string data = type == "zTXt" ? exif_profile_keyword + '\0' + deflated(text)
                                              : exif_profile_keyword + text;
      return with_png_chunk(png, png_chunk(type, data));
    };
    // Twenty digits hold exactly 10 bytes, and ten zero bytes lack the Exif header, so 10 gives no
    // metadata. Twenty-five digits with leading zeros still mean 10, so the value is compared, not
    // the digit count. 99999999999 exceeds 32 bits; the 24-digit length exceeds 64 bits.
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
    // Prefixing the type keeps the two loops' files apart, as tEXt_eleven.png and zTXt_eleven.png.
    for (const auto& row : rows) {
      cases.push_back(
          {type + ", " + row.name, type + "_" + row.file_name, row.bytes, row.expected});
    }
  }
  run_cases(*this, cases);
}

// IFDs that lead in circles, or counts that would take gigabytes, in every form a
// photo can carry them: the read must end, in bounded memory, with the defined result.
// The rules for single offsets, overlaps, counts and types are pinned by the table
// of tiff_rules_test.
TEST_F(HostileInputTest, DamagedExifStructureNeverCrashesOrHangs) {
  struct Case {
    std::string name;
    std::function<void(std::string&)> damage;
    Expected expected;
  };
  const Coords position{example_lat, example_lon};
  // Loops in the next-IFD links still give the full result. Setting the latitude's first numerator
  // to 630789 gives 630789 + 31/60 + 12.3/3600 ≈ 630789.52. 0x20000000 rationals of 8 bytes are
  // 2^32 bytes, which wraps to 0 in 32 bits; 0x1FFFFFFF of them are 4,294,967,288 bytes.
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
      {"latitude off the Earth",
       [](std::string& b) { patch32(b, at::latitude_values, 630789); },
       photo_error("GPSLatitude 630789.52 is outside -90..90")},
      {"western longitude off the Earth",
       [](std::string& b) {
         // The entry 12 bytes past the latitude entry gets 'W' as its value byte, and the
         // longitude's degrees become 181: 181 + 24/60 + 34.56/3600 = 181.4096, negated to
         // -181.4096.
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
  // Built once, so each case writes its four files under the same names the case before used.
  const auto carriers = exif_carriers(folder, "damaged");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy of the intact block.
    std::string block = exif_block();
    c.damage(block);
    expect_in_every_carrier(*this, carriers, block, c.expected);
  }
}

// Blocks of tiff_rules_test's table with parts the reader hides, read from whole files
// in every carrier, so that reader_results keeps what each Exiv2 makes of them.
TEST_F(HostileInputTest, DamageInPartsTheRouteNeverReadsIsAccepted) {
  // The block comes from tiff_blocks; the reader must pass over its IPTC and Photoshop garbage and
  // give the example's values.
  expect_in_every_carrier(*this, exif_carriers(folder, "photo"),
                          block_with_garbage_iptc_and_photoshop(),
                          result(Coords{example_lat, example_lon}, example_date));
}

// Its Exif IFD pointer outside the block: Exiv2 drops an Exif IFD it cannot reach, so
// the position stays and the time is gone.
TEST_F(HostileInputTest, DamageInWhatTheRouteReadsStillFailsBesideHiddenParts) {
  std::string block = block_with_hidden_nikon_note();
  // 0x8769 is the EXIF standard's tag for the Exif IFD pointer; its value becomes 64 bytes past
  // the end of the block.
  const std::size_t ifd0 = read_le32(block, at::ifd0_offset);
  patch32(block, entry_at(block, ifd0, 0x8769) + at::value,
          static_cast<std::uint32_t>(block.size() + 64));
  expect_in_every_carrier(*this, exif_carriers(folder, "photo"), block,
                          result(Coords{example_lat, example_lon}, std::nullopt));
}

TEST_F(HostileInputTest, GpsTagWithThousandsOfValuesUsesTheFirstThree) {
  // 10,000 rationals are 80,000 bytes, more than one JPEG segment's 65,533-byte payload can take,
  // so only the PNG forms carry that many; 8,000 make 64,000 bytes and fit. The reader must still
  // use only the first three.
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
  // A valid date followed by 99,981 nines, 100,000 characters in all. The JPEG case keeps 60,000
  // of them, within one segment's limit; the eXIf case has no date prefix at all.
  const std::string dated_long = "2024:06:15 14:03:07" + std::string(100000 - 19, '9');
  struct Case {
    std::string name;
    std::string file_name;
    std::string text;
    std::function<std::string(const std::string& block)> carry;
  };
  const std::vector<Case> cases = {
      {"JPEG, 60,000 characters", "long.jpg", dated_long.substr(0, 60000),
       [&](const std::string& block) { return jpeg_with_exif_block(folder, block); }},
      {"PNG tEXt, 100,000 characters", "long_text.png", dated_long,
       [&](const std::string& block) { return png_carrying(png, block, PngForm::text_profile); }},
      {"PNG eXIf, 100,000 characters", "long_exif.png", std::string(100000, '7'),
       [&](const std::string& block) { return png_carrying(png, block, PngForm::exif_chunk); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file =
        write(c.file_name, c.carry(support::exif_block_with_capture_time(c.text)));
    const Outcome outcome = read_in_child(file);
    // The reason quotes only the first 40 characters, for the date cases 19 of date and 21 nines,
    // then an ellipsis and the full length, such as "(100000 characters)".
    expect_outcome(outcome,
                   photo_error("DateTimeOriginal \"" + c.text.substr(0, 40) + "\"... (" +
                               std::to_string(c.text.size()) +
                               " characters) is not a date and time of the form "
                               "YYYY:MM:DD HH:MM:SS"),
                   file);
    // On failure only the first 400 characters of the message are printed.
    EXPECT_LT(outcome.message.size(), 300U) << outcome.message.substr(0, 400);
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
  // Each change.make returns a shared_ptr<void> kept here until the test ends, so whatever it set
  // up stays in place while the child reads. The lambdas capture keep by reference, and keep
  // outlives every call.
  std::vector<std::shared_ptr<void>> keep;
  for (const route_test::FileChange& change : route_test::platform_file_changes()) {
    all_cases.push_back({change.name, [&keep, change](const fs::path& f) { keep.push_back(change.make(f)); },
                         photo_error(change.reason)});
  }
  // One identical JPEG per case. The sorted listing pairs files with cases; sorting is by text, so
  // IMG_10 comes before IMG_2, which does not matter as all files are the same.
  for (std::size_t i = 0; i < all_cases.size(); ++i) {
    support::write_jpeg(folder / ("IMG_" + std::to_string(i) + ".jpg"), example_tags());
  }
  std::vector<fs::path> listed;
  for (const auto& entry : fs::directory_iterator(folder.path())) listed.push_back(entry.path());
  std::sort(listed.begin(), listed.end());
  // The folder must hold exactly these files and nothing else.
  ASSERT_EQ(listed.size(), all_cases.size());
  for (std::size_t i = 0; i < all_cases.size(); ++i) {
    SCOPED_TRACE(all_cases[i].name);
    // The change happens after the listing and right before the read, as when a folder changes
    // under a route that is being read.
    all_cases[i].change(listed[i]);
    expect_outcome(read_in_child(listed[i]), all_cases[i].expected, listed[i]);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ when building with AddressSanitizer.
#define ORVELLA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, tested in a nested #if so that compilers
// without __has_feature never meet the call.
#define ORVELLA_ASAN 1
#endif
#endif

#ifdef ORVELLA_ASAN
// ASan keeps freed blocks in quarantine: its peak is the sum of all allocations.
constexpr std::size_t metadata_multiple = 16;
#else
// Without ASan the peak may reach four times the metadata, plus the fixed allowance below.
constexpr std::size_t metadata_multiple = 4;
#endif

// Peak RSS growth, measured by the kernel in a child whose peak was reset just before
// the read, is deterministic enough to bound without flakiness.
TEST_F(HostileInputTest, MemoryStaysWithinASmallMultipleOfTheMetadata) {
  // The 256 MiB zlib bomb, the 8 MiB time and the 4 GB claim must all fail while the ICC JPEG,
  // about 15 MB of unneeded segments, reads normally, each within its own memory bound.
  constexpr std::size_t mib = 1024 * 1024;
  const std::string png = bare_png(folder);
  // 256 MiB of zeros in a quarter of a megabyte: only a reader that inflates without
  // bound takes that much memory.
  const std::string bomb = deflated_run(256 * mib, '0');
  // A JPEG whose EXIF segment is followed by 255 segments of an ICC profile, which
  // the route never needs.
  const std::string blank = blank_jpeg(folder);
  // Each APP2 payload is "ICC_PROFILE\0", a sequence number from 1 to 255, a count of 255, then
  // these 60,000 bytes, 60,014 in all and within one segment; 255 of them make about 15.3 MB.
  const std::string icc_chunk = random_bytes(60000, 8);
  std::string icc_jpeg = "\xFF\xD8"s + jpeg_segment(0xE1, "Exif\0\0"s + exif_block());
  for (int i = 1; i <= 255; ++i) {
    icc_jpeg += jpeg_segment(0xE2, "ICC_PROFILE\0"s + static_cast<char>(i) + '\xFF' + icc_chunk);
  }
  // The blank image without its SOI follows, so the file has one SOI and a real image after the
  // profile.
  icc_jpeg += blank.substr(2);

  struct Case {
    std::string name;
    std::string file_name;
    std::string bytes;
    // Metadata the file holds, or claims to hold.
    std::size_t metadata_size;
    Expected expected;
  };
  // 8 MiB of nines after a valid date, carried in an eXIf chunk.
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
    // The bound is metadata_multiple times the case's metadata plus 32 MiB, in kB. For claim.png:
    // 4 × 64 bytes + 32 MiB, which integer division turns into 32,768 kB. The bomb counts only its
    // compressed size, so inflating its 256 MiB would exceed any bound it gets.
    const long bound_kb =
        static_cast<long>((metadata_multiple * c.metadata_size + 32 * mib) / 1024);
    // Writes the measured growth into gtest's XML report for each case, whether or not it passes.
    RecordProperty("rss_growth_kb " + c.name, std::to_string(outcome.rss_growth_kb));
    EXPECT_LE(outcome.rss_growth_kb, bound_kb) << describe(outcome).substr(0, 300);

  }
}

} // namespace
