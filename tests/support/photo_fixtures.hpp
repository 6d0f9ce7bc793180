#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

// One tag of a fixture photo, in Exiv2's terms, written exactly as given.
struct ExifEntry {
  std::string key;   // "Exif.GPSInfo.GPSLatitude"
  std::string type;  // "Rational", "SRational", "Ascii", "Short", ...
  std::string value; // Exiv2's text form: "52/1 31/1 123/10", "N", "2024:06:15 14:03:07"
};

using ExifEntries = std::vector<ExifEntry>;

// Exiv2's keys of the five tags the reader uses.
inline const std::string latitude_key = "Exif.GPSInfo.GPSLatitude";
inline const std::string latitude_ref_key = "Exif.GPSInfo.GPSLatitudeRef";
inline const std::string longitude_key = "Exif.GPSInfo.GPSLongitude";
inline const std::string longitude_ref_key = "Exif.GPSInfo.GPSLongitudeRef";
inline const std::string date_key = "Exif.Photo.DateTimeOriginal";

// How a PNG carries its EXIF block.
enum class PngExif {
  exif_chunk,      // an eXIf chunk holding the TIFF structure
  ztxt_profile,    // a zTXt "Raw profile type exif" chunk, as Exiv2 itself writes it
  text_profile,    // the same profile in an uncompressed tEXt chunk
};

// A tiny valid JPEG with exactly `tags`; without tags it has no EXIF segment at all.
void write_jpeg(const std::filesystem::path& file, const ExifEntries& tags);

// A tiny valid PNG with exactly `tags` in the given form; without tags it has no EXIF.
void write_png(const std::filesystem::path& file, const ExifEntries& tags,
               PngExif form = PngExif::exif_chunk);

// A tiny valid PNG whose eXIf chunk holds `exif` as given, for blocks that Exiv2's
// writer refuses to make.
void write_png_with_exif_block(const std::filesystem::path& file, const std::string& exif);

// A little-endian EXIF block holding only GPSLatitudeRef "N" and a DateTimeOriginal
// of any length (Exiv2's writer drops tags that are too long).
std::string exif_block_with_capture_time(const std::string& date_time_original);

// `exif` ("Exif\0\0" and the TIFF block) in ImageMagick's hex text form that PNG
// text chunks carry and Exiv2 reads back: "\nexif\n<length>\n<hex lines>".
std::string raw_exif_profile(const std::string& exif);

// `jpeg` with one more segment right after its start marker: `marker` (0xE1 for
// APP1) and `payload`, which must be shorter than 64 KiB.
std::string with_jpeg_segment(const std::string& jpeg, unsigned char marker,
                              const std::string& payload);

// The five tags of a camera photo with a fix; tests replace or drop single entries.
ExifEntries camera_tags(const std::string& latitude, const std::string& latitude_ref,
                        const std::string& longitude, const std::string& longitude_ref,
                        const std::string& date_time_original);

// `tags` without the entry for `key`.
ExifEntries without(ExifEntries tags, const std::string& key);

// `tags` with the entry for `key` replaced by (or extended with) the given one.
ExifEntries with(ExifEntries tags, const ExifEntry& entry);

} // namespace support
