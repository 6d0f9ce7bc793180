/*
 * Writes photo fixtures: JPEGs and PNGs that carry given EXIF tags, hand-built EXIF blocks, and
 * helpers that insert segments or edit tag lists. to_exif_data turns a tag list into Exiv2
 * ExifData and parses rationals itself. write_with_exiv2 builds Exiv2's blank image in memory,
 * writes the metadata into it and copies the bytes to the file. check_written then reads the file
 * back and throws unless every tag is still there with its type. The other PNG forms come from
 * inserting a chunk after IHDR in a blank Exiv2 PNG.
 */
#include "support/photo_fixtures.hpp"

#include "support/exiv2_io.hpp"
#include "support/png_builder.hpp"
#include "route/path_text.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

// Exiv2 0.27 declares its smart pointers as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/basicio.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/image.hpp>
#include <exiv2/jpgimage.hpp>
#include <exiv2/pngimage.hpp>
#include <exiv2/types.hpp>
#include <exiv2/value.hpp>
#include <exiv2/version.hpp>

namespace support {

namespace {

using IoPtr = support::Exiv2IoPtr;

// A DataBuf's bytes: public members in 0.27, accessors in 0.28.
std::string data_buf_bytes(const Exiv2::DataBuf& buffer) {
#if EXIV2_TEST_VERSION(0, 28, 0)
  return {reinterpret_cast<const char*>(buffer.c_data()), buffer.size()};
#else
  return {reinterpret_cast<const char*>(buffer.pData_), static_cast<std::size_t>(buffer.size_)};
#endif
}

// Rationals are taken apart here rather than by Exiv2's text reader, which differs
// between versions: 0.28 reads an unsigned rational through a signed one and refuses
// numerators above 2^31 - 1, which cameras and these fixtures do write.
bool read_rationals(Exiv2::Value& value, const std::string& text) {
  // Each whitespace-separated word must be numerator/denominator, with stoll using up both parts.
  // "51/1 30/1 0/1" gives three rationals (24 bytes), while "51" or "5x/1" returns false.
  std::istringstream in(text);
  std::string word;
  std::string bytes;
  long count = 0;
  while (in >> word) {
    const auto slash = word.find('/');
    if (slash == std::string::npos) return false;
    std::size_t used_numerator = 0;
    std::size_t used_denominator = 0;
    const std::string numerator_text = word.substr(0, slash);
    const std::string denominator_text = word.substr(slash + 1);
    long long numerator = 0;
    long long denominator = 0;
    try {
      numerator = std::stoll(numerator_text, &used_numerator);
      denominator = std::stoll(denominator_text, &used_denominator);
    } catch (const std::exception&) {
      return false;
    }
    if (used_numerator != numerator_text.size() || used_denominator != denominator_text.size()) {
      return false;
    }
    // Stored as the file stores them: two 32-bit words, little-endian.
    for (const long long part : {numerator, denominator}) {
      // Each part is cut to its low 32 bits, so 4294967295 and -1 both become ff ff ff ff.
      const auto word32 = static_cast<std::uint32_t>(part);
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(word32 >> (8 * i));
    }
    ++count;
  }
  if (count == 0) return false;
  return value.read(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()),
                    Exiv2::littleEndian) == 0;
}

Exiv2::ExifData to_exif_data(const ExifEntries& tags) {
  Exiv2::ExifData exif;
  for (const auto& tag : tags) {
    // An unknown type name or an unreadable value throws, so a tag is never dropped quietly.
    const Exiv2::TypeId type = Exiv2::TypeInfo::typeId(tag.type);
    if (type == Exiv2::invalidTypeId) {
      throw std::invalid_argument("unknown Exiv2 type " + tag.type);
    }
    auto value = Exiv2::Value::create(type);
    const bool read = type == Exiv2::unsignedRational || type == Exiv2::signedRational
                          ? read_rationals(*value, tag.value)
                          : value->read(tag.value) == 0;
    if (!read) {
      throw std::invalid_argument("Exiv2 cannot read " + tag.type + " value " + tag.value);
    }
    exif.add(Exiv2::ExifKey(tag.key), value.get());
  }
  return exif;
}

// Exiv2's own blank image of the given type, with `tags` written through Exiv2. It is
// made in memory: Exiv2 opens files by their narrow name, which on Windows cannot
// hold every name a test uses.
template <typename Type>
void write_with_exiv2(const std::filesystem::path& file, Type type, const ExifEntries& tags) {
  auto image = Exiv2::ImageFactory::create(type);
  // With no tags the metadata is not rewritten, and Exiv2's blank image bytes stay as they are.
  if (!tags.empty()) {
    image->setExifData(to_exif_data(tags));
    image->writeMetadata();
  }
  Exiv2::BasicIo& io = image->io();
  io.open();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf bytes = io.read(static_cast<long>(io.size()));
  io.close();
  write_file(file, data_buf_bytes(bytes));
}

std::string little_endian(std::uint32_t n, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(n >> (8 * i));
  return out;
}

// One 12-byte IFD entry whose value (or its offset) is `value`, four bytes.
std::string ifd_entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                      const std::string& value) {
  // Tag, type, count and the four-byte value or offset, all little-endian, make up the 12 bytes;
  // little_endian(0x8769, 2) gives 69 87.
  return little_endian(tag, 2) + little_endian(type, 2) + little_endian(count, 4) + value;
}

std::string tiff_block(const ExifEntries& tags) {
  Exiv2::Blob blob;
  Exiv2::ExifData exif = to_exif_data(tags);
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  return {blob.begin(), blob.end()};
}

void insert_after_ihdr(const std::filesystem::path& file, const std::string& chunk) {
  const std::string png = read_file(file);
  // The 8-byte signature and the first chunk's 4-byte length put that chunk's type at offset 12.
  if (png.size() < png_after_ihdr || png.compare(12, 4, "IHDR") != 0) {
    throw std::runtime_error("unexpected PNG layout in " + route::path_text(file));
  }
  write_file(file, with_png_chunk(png, chunk));
}

// Exiv2 silently drops tags that do not fit (a JPEG's EXIF segment holds 64 KiB):
// a fixture must hold every tag it was asked for.
template <typename ImageClass>
void check_written(const std::filesystem::path& file, const ExifEntries& tags) {
  const std::string bytes = read_file(file);
  ImageClass image(IoPtr(new Exiv2::MemIo(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                         static_cast<long>(bytes.size()))),
                   false);
  image.readMetadata();
  const Exiv2::ExifData& exif = image.exifData();
  for (const auto& tag : tags) {
    // findKey returns the first entry with that key, and it must have the type that was asked for.
    const auto found = exif.findKey(Exiv2::ExifKey(tag.key));
    if (found == exif.end() || found->typeId() != Exiv2::TypeInfo::typeId(tag.type)) {
      throw std::runtime_error("the fixture " + route::path_text(file) + " lost its tag " + tag.key);
    }
  }
}

} // namespace

std::string raw_exif_profile(const std::string& exif) {
  static constexpr char hex[] = "0123456789abcdef";
  // After the header lines comes the block in lowercase hex, 36 bytes (72 digits) to a line; 40
  // bytes give one full line, then 8 digits and the final newline.
  std::string profile = "\nexif\n" + std::to_string(exif.size()) + "\n";
  for (std::size_t i = 0; i < exif.size(); ++i) {
    const auto byte = static_cast<unsigned char>(exif[i]);
    profile += hex[byte >> 4];
    profile += hex[byte & 0x0F];
    if (i % 36 == 35) profile += '\n';
  }
  return profile + "\n";
}

void write_jpeg(const std::filesystem::path& file, const ExifEntries& tags) {
  write_with_exiv2(file, Exiv2::ImageType::jpeg, tags);
  check_written<Exiv2::JpegImage>(file, tags);
}

void write_png(const std::filesystem::path& file, const ExifEntries& tags, PngExif form) {
  if (tags.empty()) {
    write_with_exiv2(file, Exiv2::ImageType::png, tags);
    return;
  }
  switch (form) {
  case PngExif::ztxt_profile:
    // In this form Exiv2 decides how the tags are stored in the PNG.
    write_with_exiv2(file, Exiv2::ImageType::png, tags);
    break;
  case PngExif::exif_chunk:
    write_with_exiv2(file, Exiv2::ImageType::png, {});
    insert_after_ihdr(file, png_chunk("eXIf", tiff_block(tags)));
    break;
  case PngExif::text_profile: {
    write_with_exiv2(file, Exiv2::ImageType::png, {});
    // The six-byte Exif header comes before the TIFF block, and the keyword ends with its NUL
    // separator.
    const std::string exif = std::string("Exif\0\0", 6) + tiff_block(tags);
    const std::string keyword = std::string("Raw profile type exif") + '\0';
    insert_after_ihdr(file, png_chunk("tEXt", keyword + raw_exif_profile(exif)));
    break;
  }
  }
  check_written<Exiv2::PngImage>(file, tags);
}

void write_png_with_exif_block(const std::filesystem::path& file, const std::string& exif) {
  // The block is inserted as given, and nothing reads it back.
  write_with_exiv2(file, Exiv2::ImageType::png, {});
  insert_after_ihdr(file, png_chunk("eXIf", exif));
}

std::string exif_block_with_capture_time(const std::string& date_time_original) {
  constexpr std::uint16_t ascii = 2;
  constexpr std::uint16_t long_type = 4;
  // Header (8), IFD0 with two entries (30), GPS IFD (18), Exif IFD (18), then the text.
  constexpr std::uint32_t gps_ifd = 38;
  constexpr std::uint32_t exif_ifd = 56;
  constexpr std::uint32_t text_offset = 74;
  const std::string no_next_ifd = little_endian(0, 4);
  // IFD0 points to both IFDs. The GPS entry holds "N" and its NUL inline, padded to four bytes.
  // The capture time is stored by offset, and its count includes the NUL appended at the end.
  return std::string("II*\0", 4) + little_endian(8, 4) +
         little_endian(2, 2) + ifd_entry(0x8769, long_type, 1, little_endian(exif_ifd, 4)) +
         ifd_entry(0x8825, long_type, 1, little_endian(gps_ifd, 4)) + no_next_ifd +
         little_endian(1, 2) + ifd_entry(0x0001, ascii, 2, std::string("N\0\0\0", 4)) +
         no_next_ifd +
         little_endian(1, 2) +
         ifd_entry(0x9003, ascii, static_cast<std::uint32_t>(date_time_original.size() + 1),
                   little_endian(text_offset, 4)) +
         no_next_ifd + date_time_original + '\0';
}

std::string with_jpeg_segment(const std::string& jpeg, unsigned char marker,
                              const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  if (length > 0xFFFF || jpeg.compare(0, 2, "\xFF\xD8") != 0) {
    throw std::invalid_argument("cannot add a JPEG segment");
  }
  const std::string segment = std::string{'\xFF', static_cast<char>(marker),
                                          static_cast<char>(length >> 8),
                                          static_cast<char>(length & 0xFF)} +
                              payload;
  // The segment goes straight after SOI, ahead of every existing segment; a 10-byte payload gets
  // the length bytes 00 0C.
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

ExifEntries camera_tags(const std::string& latitude, const std::string& latitude_ref,
                        const std::string& longitude, const std::string& longitude_ref,
                        const std::string& date_time_original) {
  // The coordinates are Rational, so they pass through read_rationals and take text such as "51/1
  // 30/1 0/1".
  return {
      {"Exif.GPSInfo.GPSLatitudeRef", "Ascii", latitude_ref},
      {"Exif.GPSInfo.GPSLatitude", "Rational", latitude},
      {"Exif.GPSInfo.GPSLongitudeRef", "Ascii", longitude_ref},
      {"Exif.GPSInfo.GPSLongitude", "Rational", longitude},
      {"Exif.Photo.DateTimeOriginal", "Ascii", date_time_original},
  };
}

ExifEntries without(ExifEntries tags, const std::string& key) {
  // Every entry with that key is removed, not just the first one.
  std::erase_if(tags, [&](const ExifEntry& tag) { return tag.key == key; });
  return tags;
}

ExifEntries with(ExifEntries tags, const ExifEntry& entry) {
  // Earlier entries with the same key are dropped, and the new entry goes at the end of the list.
  tags = without(std::move(tags), entry.key);
  tags.push_back(entry);
  return tags;
}

} // namespace support

#pragma GCC diagnostic pop
