// Writes the sample photos: a morning's walk through Arezzo as a camera would record
// it (nine JPEGs with a GPS fix, one taken indoors without), and two PNG exports
// that carry their EXIF in an eXIf chunk and in a raw profile text chunk. The
// pixels are pictures drawn here, the metadata is written byte by byte: every run
// on every system writes the same files, which sample_photos_as_committed compares
// with the ones in the tree.
//
//   make_sample_photos JPEG_FOLDER PNG_FOLDER
#include "support/jpeg_encoder.hpp"
#include "support/png_builder.hpp"
#include "support/tiff_writer.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using support::RgbImage;
using support::TiffIfd;
using support::TiffValues;

namespace {

using Rationals = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Each coordinate is three rationals for degrees, minutes and seconds; walk_01's latitude {43/1,
// 27/1, 4806/100} reads 43°27'48.06".
struct Fix {
  Rationals latitude;  // north
  Rationals longitude; // east
  // Written later as a rational over 10, so 2480 becomes 248.0.
  std::uint32_t altitude_dm;
};

// An indoor shot has a null utc and no fix; gps_ifd returns before either is read.
struct Shot {
  const char* name;
  // Its first ten characters, "2025:04:12", also give the GPS date.
  const char* time; // local time, as the camera's clock has it
  const char* utc;  // the GPS receiver's time of the fix, hh:mm:ss
  std::optional<Fix> fix;
};

// Seconds in hundredths, ten-thousandths or thousandths, and once decimal minutes,
// as different receivers write them.
const std::array<Shot, 10> walk = {{
    {"walk_01.jpg", "2025:04:12 09:58:12", "07:58:11",
     Fix{{{43, 1}, {27, 1}, {4806, 100}}, {{11, 1}, {52, 1}, {4336, 100}}, 2480}},
    {"walk_02.jpg", "2025:04:12 10:04:40", "08:04:39",
     Fix{{{43, 1}, {27, 1}, {5227, 100}}, {{11, 1}, {52, 1}, {4872, 100}}, 2530}},
    {"walk_03.jpg", "2025:04:12 10:11:05", "08:11:04",
     Fix{{{43, 1}, {27, 1}, {5692, 100}}, {{11, 1}, {52, 1}, {5268, 100}}, 2610}},
    {"walk_04.jpg", "2025:04:12 10:19:33", "08:19:32",
     Fix{{{43, 1}, {28, 1}, {131, 100}}, {{11, 1}, {52, 1}, {5635, 100}}, 2700}},
    {"walk_05.jpg", "2025:04:12 10:27:02", "08:27:01",
     Fix{{{43, 1}, {28, 1}, {63120, 10000}}, {{11, 1}, {52, 1}, {550200, 10000}}, 2810}},
    {"walk_06.jpg", "2025:04:12 10:36:48", nullptr, std::nullopt},
    {"walk_07.jpg", "2025:04:12 10:44:19", "08:44:18",
     Fix{{{43, 1}, {28, 1}, {105600, 10000}}, {{11, 1}, {52, 1}, {584400, 10000}}, 2900}},
    {"walk_08.jpg", "2025:04:12 10:52:51", "08:52:50",
     Fix{{{43, 1}, {28237200, 1000000}, {0, 1}}, {{11, 1}, {53029800, 1000000}, {0, 1}}, 2960}},
    {"walk_09.jpg", "2025:04:12 11:03:27", "09:03:26",
     Fix{{{43, 1}, {28, 1}, {18768, 1000}}, {{11, 1}, {52, 1}, {55596, 1000}}, 2920}},
    {"walk_10.jpg", "2025:04:12 11:12:09", "09:12:08",
     Fix{{{43, 1}, {28, 1}, {20784, 1000}}, {{11, 1}, {52, 1}, {49656, 1000}}, 2870}},
}};

// ---- the pictures: integer arithmetic only, in a 160 x 120 frame scaled to the image ----

struct Colour {
  // Each channel stays within 0 to 255 because drawn casts it straight to one byte.
  int r, g, b;
};

int square(int n) { return n * n; }

// Tests run front to back: sun, tower, path, near hill, far hill, and sky last. The scene index
// moves the sun 13 and the tower 11 columns per photo, so scene 0 has the tower at x 28 to 41 and
// scene 4 at x 72 to 85.
Colour outdoor_pixel(int x, int y, int scene) {
  // A disc of radius 10 around (20 + 13·scene, 22).
  if (square(x - 20 - 13 * scene) + square(y - 22) < 100) return {255, 226, 120};
  const int tower_left = 28 + 11 * scene;
  if (x >= tower_left && x < tower_left + 14 && y >= 38 && y < 100) {
    const bool window = x >= tower_left + 5 && x < tower_left + 9 && y >= 46 && y < 54;
    return window ? Colour{60, 40, 30} : Colour{172, 94, 62};
  }
  // The path's top edge curves down away from x = 80: the threshold is 104 there and 108 at x =
  // 20.
  if (y > 104 + square(x - 80) / 900) return {150, 140, 118};
  // Multiplying y by 220 keeps the hill's parabola exact in integers instead of dividing the
  // square by 220.
  if (y * 220 > 84 * 220 + square(x - 120 + 5 * scene)) return {62, 112, 54};
  if (y * 160 > 62 * 160 + square(x - 50 - 7 * scene)) return {98, 142, 82};
  // Sky gradient: (90, 150, 235) at the top row, (149, 189, 206) at y = 119.
  return {90 + y / 2, 150 + y / 3, 235 - y / 4};
}

// Three arched windows centred at x 34, 80 and 126, each a half disc of radius 12 above y 46 plus
// a pane down to y 80, over a checked floor below y 94.
Colour indoor_pixel(int x, int y) {
  for (const int centre : {34, 80, 126}) {
    const bool arch = y < 46 && square(x - centre) + square(y - 46) < 144;
    const bool pane = y >= 46 && y < 80 && x > centre - 12 && x < centre + 12;
    if (arch || pane) return {232, 212, 152};
  }
  if (y > 94) return (x / 10 + y / 5) % 2 == 0 ? Colour{92, 70, 50} : Colour{124, 96, 70};
  return {64, 47, 36};
}

// Pixels are RGB, three bytes each, row by row from the top, so 80 × 60 gives 14400 bytes. Each
// pixel is mapped into the 160 × 120 frame: at width 80, x = 79 gives sx = 158.
std::string drawn(std::uint32_t width, std::uint32_t height, int scene) {
  std::string pixels;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto sx = static_cast<int>(x * 160 / width);
      const auto sy = static_cast<int>(y * 120 / height);
      // A negative scene selects the indoor picture.
      const Colour c = scene < 0 ? indoor_pixel(sx, sy) : outdoor_pixel(sx, sy, scene);
      pixels += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    }
  }
  return pixels;
}

RgbImage picture(std::uint32_t width, std::uint32_t height, int scene) {
  return {width, height, drawn(width, height, scene)};
}

// ---- the metadata ----

Rationals hms(const char* text) {
  // Reads two digits at each of offsets 0, 3 and 6, so the text must be exactly "hh:mm:ss":
  // "08:04:39" gives 8/1, 4/1, 39/1.
  const auto two = [&](int at) {
    return static_cast<std::uint32_t>((text[at] - '0') * 10 + (text[at + 1] - '0'));
  };
  return {{two(0), 1}, {two(3), 1}, {two(6), 1}};
}

// Every GPS directory has the version entry. Position, altitude, time and date are added only when
// the shot has a fix.
TiffIfd gps_ifd(const TiffValues& v, const Shot& shot) {
  TiffIfd ifd;
  // The explicit length keeps the NUL bytes that would otherwise end the literal.
  ifd.entries.push_back(v.bytes(0x0000, std::string("\x02\x03\x00\x00", 4)));
  if (!shot.fix) return ifd; // the receiver had no fix indoors
  const Fix& fix = *shot.fix;
  ifd.entries.push_back(v.ascii(0x0001, "N"));
  ifd.entries.push_back(v.rationals(0x0002, fix.latitude));
  ifd.entries.push_back(v.ascii(0x0003, "E"));
  ifd.entries.push_back(v.rationals(0x0004, fix.longitude));
  ifd.entries.push_back(v.bytes(0x0005, std::string(1, '\0')));
  // Altitude in tenths: the stored rational is altitude_dm over 10.
  ifd.entries.push_back(v.rationals(0x0006, {{fix.altitude_dm, 10}}));
  ifd.entries.push_back(v.rationals(0x0007, hms(shot.utc)));
  ifd.entries.push_back(v.ascii(0x0012, "WGS-84"));
  // Only the date part of the camera's clock: its first ten characters.
  ifd.entries.push_back(v.ascii(0x001D, std::string(shot.time, 10)));
  return ifd;
}

// A maker note as Nikon's cameras write it: its own header and TIFF block.
std::string nikon_maker_note() {
  // Little-endian, like the EXIF block it sits in.
  const TiffValues v(false);
  TiffIfd ifd;
  ifd.entries = {v.undefined(0x0001, "0210"), v.shorts(0x0002, {0, 100}),
                 v.ascii(0x0004, "FINE   "), v.ascii(0x0005, "AUTO        "),
                 v.ascii(0x0007, "AF-S  "), v.ascii(0x0095, "OFF ")};
  // The header holds NULs, hence the explicit length of 10. The note carries its own complete TIFF
  // block after that header.
  return std::string("Nikon\0\x02\x10\0\0", 10) + support::tiff_block(ifd, false);
}

// A maker note as Canon's cameras write it: a bare directory, every value inline.
std::string canon_maker_note(const TiffValues& v) {
  TiffIfd ifd;
  // Each value is a single long, small enough to sit inline in its entry.
  ifd.entries = {v.longs(0x0008, {1000607}), v.longs(0x000C, {2025041206}),
                 v.longs(0x0010, {0x80000190})};
  // Written in the enclosing block's byte order; dropping the first eight bytes (the size of a
  // TIFF header) leaves only the directory.
  return support::tiff_block(ifd, v.big_endian()).substr(8);
}

// The photo's description, also in a comment segment after the frame header, where
// some cameras put their XMP.
std::string comment(std::size_t index) {
  // Counting from 1: index 0 gives "Sample photo 1 of a walk, drawn by make_sample_photos".
  return "Sample photo " + std::to_string(index + 1) + " of a walk, drawn by make_sample_photos";
}

// IFD0 points to the Exif and GPS directories and chains IFD1, which carries the thumbnail. The
// indoor shot gets slower exposure values, a Canon maker note and Canon's make; the outdoor shots
// get a Nikon note.
std::string exif_payload(std::size_t index, bool indoor, const std::string& thumbnail) {
  const Shot& shot = walk[index];
  const TiffValues v(false);
  TiffIfd interop;
  interop.entries = {v.ascii(0x0001, "R98")};
  TiffIfd exif;
  exif.entries = {
      v.rationals(0x829A, {{1, indoor ? 30U : 250U}}),
      v.rationals(0x829D, {{indoor ? 28U : 56U, 10}}),
      v.shorts(0x8822, {2}),
      v.shorts(0x8827, {static_cast<std::uint16_t>(indoor ? 800 : 200)}),
      v.undefined(0x9000, "0230"),
      v.ascii(0x9003, shot.time),
      v.ascii(0x9004, shot.time),
      v.undefined(0x9101, std::string("\x01\x02\x03\x00", 4)),
      v.srational(0x9204, 0, 10),
      v.shorts(0x9207, {5}),
      v.rationals(0x920A, {{indoor ? 240U : 60U, 10}}),
      v.undefined(0x927C, indoor ? canon_maker_note(v) : nikon_maker_note()),
      v.shorts(0xA001, {1}),
      v.longs(0xA002, {160}),
      v.longs(0xA003, {120}),
      v.pointer(0xA005, interop),
  };
  // Describes the 80 × 60 thumbnail that walk_photo encodes.
  TiffIfd ifd1;
  ifd1.entries = {v.longs(0x0100, {80}),          v.longs(0x0101, {60}),
                  v.shorts(0x0103, {6}),          v.rationals(0x011A, {{180, 1}}),
                  v.rationals(0x011B, {{180, 1}}), v.shorts(0x0128, {2})};
  ifd1.thumbnail = thumbnail;
  TiffIfd ifd0;
  ifd0.entries = {
      v.ascii(0x010E, comment(index)),
      v.ascii(0x010F, indoor ? "Canon" : "NIKON"),
      v.ascii(0x0110, indoor ? "Sample Indoor Camera" : "Sample Walk Camera"),
      v.shorts(0x0112, {1}),
      v.rationals(0x011A, {{300, 1}}),
      v.rationals(0x011B, {{300, 1}}),
      v.shorts(0x0128, {2}),
      v.ascii(0x0131, "make_sample_photos"),
      v.ascii(0x0132, shot.time),
      v.shorts(0x0213, {1}),
      v.pointer(0x8769, exif),
      v.pointer(0x8825, gps_ifd(v, shot)),
  };
  // Links IFD1 after IFD0 so that tiff_block writes both in one chain.
  ifd0.next = std::make_shared<const TiffIfd>(std::move(ifd1));
  // The six-byte prefix has two NULs, so its length is given explicitly.
  return std::string("Exif\0\0", 6) + support::tiff_block(ifd0, false);
}

// The thumbnail is encoded first because the EXIF payload embeds it. The indoor photo gets scene
// -1 and an extra JFIF segment ahead of its EXIF.
std::string walk_photo(std::size_t index) {
  const Shot& shot = walk[index];
  const bool indoor = !shot.fix;
  const int scene = indoor ? -1 : static_cast<int>(index);
  const std::string thumbnail = support::baseline_jpeg(picture(80, 60, scene), {});
  std::string segments;
  if (indoor) {
    // An editor's JFIF header before the camera's EXIF.
    segments += support::jpeg_segment(0xE0, std::string("JFIF\0\x01\x02\x01\0\x48\0\x48\0\0", 14));
  }
  // Follows the JFIF segment when there is one, so the reader meets the EXIF second in the indoor
  // photo.
  segments += support::jpeg_segment(0xE1, exif_payload(index, indoor, thumbnail));
  // The comment segment goes in as a separate argument, apart from the header segments.
  return support::baseline_jpeg(picture(160, 120, scene), segments,
                                support::jpeg_segment(0xFE, comment(index)));
}

// The EXIF block an editor writes into its PNG export: big-endian, the tags it keeps.
std::string exported_exif(const Shot& shot) {
  // Big-endian, unlike the camera JPEGs, so the reader's handling of both byte orders gets
  // exercised.
  const TiffValues v(true);
  TiffIfd exif;
  // The 64 × 48 size matches the picture png_export draws.
  exif.entries = {v.ascii(0x9003, shot.time), v.longs(0xA002, {64}), v.longs(0xA003, {48})};
  TiffIfd ifd0;
  ifd0.entries = {v.ascii(0x010F, "NIKON"), v.ascii(0x0110, "Sample Walk Camera"),
                  v.ascii(0x0131, "make_sample_photos export"), v.pointer(0x8769, exif),
                  v.pointer(0x8825, gps_ifd(v, shot))};
  return support::tiff_block(ifd0, true);
}

// ImageMagick's raw profile text: "\nexif\n", the length in 8 columns, hex lines of 72.
std::string raw_profile(const std::string& exif) {
  // The header is 6 + 8 + 1 characters plus the terminator, well within 32.
  char head[32];
  std::snprintf(head, sizeof head, "\nexif\n%8u\n", static_cast<unsigned>(exif.size()));
  std::string text = head;
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < exif.size(); ++i) {
    const auto byte = static_cast<unsigned char>(exif[i]);
    text += hex[byte >> 4];
    text += hex[byte & 0x0F];
    // 36 bytes per line gives 72 hex digits; a 40-byte input becomes one full line and then a line
    // of 80 digits.
    if (i % 36 == 35) text += '\n';
  }
  return text + "\n";
}

// As a profile, the "Exif\0\0"-prefixed block is hex-encoded and placed in a zTXt chunk. Otherwise
// the bare TIFF block goes into an eXIf chunk. The keyword's two trailing NULs end the keyword and
// give compression method 0, hence the length of 23.
std::string png_export(std::size_t index, bool as_profile) {
  const std::string exif = exported_exif(walk[index]);
  const std::string chunk =
      as_profile ? support::png_chunk("zTXt", std::string("Raw profile type exif\0\0", 23) +
                                                  support::zlib_stored(raw_profile(
                                                      std::string("Exif\0\0", 6) + exif)))
                 : support::png_chunk("eXIf", exif);
  // Drawn with the photo's own scene index, so the export looks like the JPEG it came from.
  return support::rgb_png(64, 48, drawn(64, 48, static_cast<int>(index)), chunk);
}

// Closing before the check makes a failed final flush count as a failure. A failure is reported on
// stderr and returns false.
bool write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::cerr << "make_sample_photos: cannot write " << file.string() << "\n";
  return static_cast<bool>(out);
}

} // namespace

// Exits with 2 on wrong usage and with 1 if a folder cannot be made or any file fails to write.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_sample_photos JPEG_FOLDER PNG_FOLDER\n";
    return 2;
  }
  const fs::path jpeg_folder = argv[1];
  const fs::path png_folder = argv[2];
  for (const fs::path& folder : {jpeg_folder, png_folder}) {
    std::error_code error;
    // The error_code overload reports failure instead of throwing, so the message below can name
    // the folder.
    fs::create_directories(folder, error);
    if (error) {
      std::cerr << "make_sample_photos: cannot make " << folder.string() << ": "
                << error.message() << "\n";
      return 1;
    }
  }
  bool written = true;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    // write_file comes first in the expression, so a failure earlier in the loop does not stop
    // later files from being written.
    written = write_file(jpeg_folder / walk[i].name, walk_photo(i)) && written;
  }
  // Index 2 is walk_03 and index 7 is walk_08, matching the file names.
  written = write_file(png_folder / "walk_03_exif_chunk.png", png_export(2, false)) && written;
  written = write_file(png_folder / "walk_08_raw_profile.png", png_export(7, true)) && written;
  return written ? 0 : 1;
}
