// The reader's rules for a TIFF block, one row a block: which value offsets fail, which
// entries are hidden from Exiv2 and which of the route's tags come out of Exiv2's
// decoding, for blocks built here byte by byte. The block is checked and decoded as
// the reader does for every format, without a file.
#include "route/exif_block.hpp"
#include "route/exif_tags.hpp"
#include "route/tiff_cleaning.hpp"
#include "tiff_blocks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tiff_blocks;

// A tag as a line: key, the type it is stored as, its values.
std::string describe(const std::string& key, const route::ExifTag& tag) {
  // The key comes first, then the type name as the reader reports it, such as "Ascii", "Rational",
  // "Short" or "unknown".
  std::string line = key + " " + tag.type_name;
  // Only rational tags show their values, so a tag stored as another type shows only its type
  // name, as in "GPS GPSLatitude Short".
  if (tag.is_rational) {
    for (const auto& r : tag.rationals) {
      line += " " + std::to_string(r.numerator) + "/" + std::to_string(r.denominator);
    }
  }
  // Text is quoted so that an empty or shortened value stays visible, as in "EXIF DateTimeOriginal
  // Ascii \"4\"".
  if (tag.is_text) line += " \"" + tag.text + "\"";
  return line;
}

// The record's fields under the reader's keys, in the order the rows list them.
const std::pair<const char*, std::optional<route::ExifTag> route::TagRecord::*> tag_fields[] = {
    {"EXIF DateTimeOriginal", &route::TagRecord::date_time_original},
    {"GPS GPSLatitude", &route::TagRecord::gps_latitude},
    {"GPS GPSLatitudeRef", &route::TagRecord::gps_latitude_ref},
    {"GPS GPSLongitude", &route::TagRecord::gps_longitude},
    {"GPS GPSLongitudeRef", &route::TagRecord::gps_longitude_ref},
};

// What the reader's TIFF stage makes of a block: the entries hidden and the route's
// tags, or the failure's message.
struct Reading {
  // The count that check_offsets_and_hide_unread_entries returns, that is, how many entries it
  // hid.
  std::size_t hidden = 0;
  std::vector<std::string> tags;
  // Empty unless a stage threw; operator<< and fails() rely on that.
  std::string message;
};

// All three fields must match, so a row also fails when the tags agree but a different number of
// entries was hidden.
bool operator==(const Reading& a, const Reading& b) {
  return a.hidden == b.hidden && a.tags == b.tags && a.message == b.message;
}

// A failure prints only its message. Otherwise it prints the hidden count and then each tag line,
// so gtest's diff shows which tag differs.
std::ostream& operator<<(std::ostream& out, const Reading& r) {
  if (!r.message.empty()) return out << "failure \"" << r.message << "\"";
  out << r.hidden << " hidden, tags {";
  for (const auto& tag : r.tags) out << "\n  " << tag;
  return out << "}";
}

// The block is taken by value because the check rewrites hidden entries in its bytes; decoding
// then sees the rewritten block, not the one the row built. If the check throws, `hidden` stays 0,
// which is what `fails()` rows expect.
Reading read_tiff_block(std::string tiff) {
  Reading reading;
  try {
    // The check gets a writable pointer because it hides entries in place; the big-endian test
    // reads those rewritten bytes back.
    reading.hidden = route::check_offsets_and_hide_unread_entries(
        reinterpret_cast<unsigned char*>(tiff.data()), tiff.size());
    // `tiff` is moved into the ExifBlock here, so nothing below may read it.
    const route::TagRecord tags = route::decode_exif_tags(route::ExifBlock{std::move(tiff)});
    // Only the fields the decoder filled produce lines, in tag_fields' order. An expected vector
    // must list the tags in that order, and a dropped tag is simply absent.
    for (const auto& [key, field] : tag_fields) {
      if (tags.*field) reading.tags.push_back(describe(key, *(tags.*field)));
    }
  } catch (const std::exception& e) {
    reading.message = e.what();
  }
  return reading;
}

// Reading of a block that passes. `hidden` defaults to 0 for blocks where nothing needs hiding.
Reading kept(std::vector<std::string> tags, std::size_t hidden = 0) {
  return {hidden, std::move(tags), {}};
}

// Reading of a failure: no tags and nothing hidden, only the message.
Reading fails(std::string message) {
  return {0, {}, std::move(message)};
}

// exif_block()'s tags, in tag_fields' order.
const std::string date = "EXIF DateTimeOriginal Ascii \"2024:06:15 14:03:07\"";
const std::string latitude = "GPS GPSLatitude Rational 52/1 31/1 123/10";
const std::string latitude_ref = "GPS GPSLatitudeRef Ascii \"N\"";
const std::string longitude = "GPS GPSLongitude Rational 13/1 24/1 864/25";
const std::string longitude_ref = "GPS GPSLongitudeRef Ascii \"E\"";
// The whole decoding of an intact exif_block().
const std::vector<std::string> all_five = {date, latitude, latitude_ref, longitude, longitude_ref};
// What is left when the capture time is dropped or its IFD is never reached.
const std::vector<std::string> position_only = {latitude, latitude_ref, longitude, longitude_ref};

// The TIFF header is the block's first 8 bytes, so the rows use offsets 0, 1, 4 and 7 to land
// inside it.
std::string in_the_header(const std::string& tag, std::uint32_t offset) {
  return tag + "'s value offset " + std::to_string(offset) +
         " is invalid: it points into the TIFF header";
}
// `block_size` defaults to exif_block()'s size, 178 bytes. Rows built on other blocks pass their
// own size.
std::string past_the_block(const std::string& tag, std::uint32_t offset, std::size_t size,
                           std::size_t block_size = at::end) {
  return tag + "'s value offset " + std::to_string(offset) + " is invalid: its " +
         std::to_string(size) + " bytes run past the end of the " + std::to_string(block_size) +
         "-byte EXIF block";
}
// `what` names the directory hit: "its own directory" when it is the entry's own IFD, or "IFD0's
// directory".
std::string overlapping(const std::string& tag, std::uint32_t offset, const std::string& what) {
  return tag + "'s value offset " + std::to_string(offset) + " is invalid: it overlaps " + what;
}

struct Row {
  std::string name;
  std::string block;
  Reading expected;
};

// Each row runs under SCOPED_TRACE, so a mismatch is reported with the row's name.
void check_rows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read_tiff_block(row.block), row.expected);
  }
}

// Each call damages a fresh copy of exif_block(), so no row's damage leaks into another row.
std::string damaged(const std::function<void(std::string&)>& damage) {
  std::string block = exif_block();
  damage(block);
  return block;
}

// Entry fields of exif_block(): its GPS entries 1 to 4 and DateTimeOriginal.
constexpr std::size_t latitude_ref_entry = at::gps_ifd + 2;
// The GPS IFD's 2-byte entry count comes first, then LatitudeRef; Latitude and each later entry
// follow 12 bytes apart.
constexpr std::size_t latitude_entry = at::gps_latitude;
constexpr std::size_t longitude_ref_entry = at::gps_latitude + 12;
constexpr std::size_t longitude_entry = at::gps_longitude;
constexpr std::size_t date_entry = at::exif_date;

TEST(TiffRules, ValueOffsets) {
  // The latitude values start at 110 and need 24 bytes. An offset of at::end - 24 = 154 ends
  // exactly on byte 178 and is kept, with whatever bytes lie there read as rationals. An offset of
  // at::end - 8 = 170 would need bytes up to 194 and fails. 0xFFFFFFFC + 24 wraps in 32 bits, but
  // the row still expects the past-the-end failure, not a read from the start of the block.
  check_rows({
      {"intact", exif_block(), kept(all_five)},
      {"latitude values at offset 0",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::value, 0); }),
       fails(in_the_header("GPSLatitude", 0))},
      {"latitude values at offset 1",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::value, 1); }),
       fails(in_the_header("GPSLatitude", 1))},
      {"longitude values at offset 7",
       damaged([](std::string& b) { patch32(b, longitude_entry + at::value, 7); }),
       fails(in_the_header("GPSLongitude", 7))},
      {"latitude hemisphere of 8 characters at offset 0", damaged([](std::string& b) {
         // A count of 8 characters no longer fits in the 4-byte value word, so the word becomes an
         // offset and 0 is judged. With the original count of 2, the same word would just be the
         // text.
         patch32(b, latitude_ref_entry + at::count, 8);
         patch32(b, latitude_ref_entry + at::value, 0);
       }),
       fails(in_the_header("GPSLatitudeRef", 0))},
      {"capture time at offset 0",
       damaged([](std::string& b) { patch32(b, date_entry + at::value, 0); }),
       fails(in_the_header("DateTimeOriginal", 0))},
      {"capture time at offset 4",
       damaged([](std::string& b) { patch32(b, date_entry + at::value, 4); }),
       fails(in_the_header("DateTimeOriginal", 4))},
      {"latitude values past the end",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::value, 0xFFF0); }),
       fails(past_the_block("GPSLatitude", 65520, 24))},
      {"latitude values run over the end",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::value, at::end - 8); }),
       fails(past_the_block("GPSLatitude", at::end - 8, 24))},
      {"latitude values end on the block's last byte",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::value, at::end - 24); }),
       kept({date, "GPS GPSLatitude Rational 25/875704370 976629818/824194353 858798644/3616826",
             latitude_ref, longitude, longitude_ref})},
      {"latitude offset wraps around",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::value, 0xFFFFFFFC); }),
       fails(past_the_block("GPSLatitude", 4294967292U, 24))},
      {"longitude hemisphere of 8 characters past the end", damaged([](std::string& b) {
         // An 8-byte value at offset 178, the block's size, starts right at the end and cannot
         // fit.
         patch32(b, longitude_ref_entry + at::count, 8);
         patch32(b, longitude_ref_entry + at::value, at::end);
       }),
       fails(past_the_block("GPSLongitudeRef", at::end, 8))},
      {"capture time past the end",
       damaged([](std::string& b) { patch32(b, date_entry + at::value, at::end - 19); }),
       fails(past_the_block("DateTimeOriginal", at::end - 19, 20))},
  });
}

TEST(TiffRules, ValuesOverlappingADirectory) {
  // The overlap rows touch a directory by any byte. The longitude at gps_ifd - 23 = 15 spans bytes
  // 15 to 38, and byte 38 is the GPS IFD's count. The capture time at exif_next - 19 = 87 spans 87
  // to 106 and covers the Exif IFD starting at 92.
  check_rows({
      {"latitude values on the GPS IFD's entry count",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::value, at::gps_ifd); }),
       fails(overlapping("GPSLatitude", at::gps_ifd, "its own directory"))},
      {"latitude values on its own entry",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::value, at::gps_latitude); }),
       fails(overlapping("GPSLatitude", at::gps_latitude, "its own directory"))},
      {"longitude values on the GPS IFD's next-IFD link",
       damaged([](std::string& b) { patch32(b, longitude_entry + at::value, at::gps_next); }),
       fails(overlapping("GPSLongitude", at::gps_next, "its own directory"))},
      {"longitude values ending on the GPS IFD's first byte",
       damaged([](std::string& b) { patch32(b, longitude_entry + at::value, at::gps_ifd - 23); }),
       fails(overlapping("GPSLongitude", at::gps_ifd - 23, "its own directory"))},
      {"latitude reference of 8 bytes on IFD0's entries", damaged([](std::string& b) {
         // The 8 bytes at 22 lie in IFD0's directory, which spans bytes 8 to 37: its count, two
         // entries and its next-IFD link.
         patch32(b, latitude_ref_entry + at::count, 8);
         patch32(b, latitude_ref_entry + at::value, at::ifd0_exif_pointer);
       }),
       fails(overlapping("GPSLatitudeRef", at::ifd0_exif_pointer, "IFD0's directory"))},
      {"capture time at offset 8, on IFD0's entry count",
       damaged([](std::string& b) { patch32(b, date_entry + at::value, 8); }),
       fails(overlapping("DateTimeOriginal", 8, "IFD0's directory"))},
      {"capture time on IFD0's next-IFD link",
       damaged([](std::string& b) { patch32(b, date_entry + at::value, at::ifd0_next); }),
       fails(overlapping("DateTimeOriginal", at::ifd0_next, "IFD0's directory"))},
      {"capture time on the Exif IFD's next-IFD link",
       damaged([](std::string& b) { patch32(b, date_entry + at::value, at::exif_next - 19); }),
       fails(overlapping("DateTimeOriginal", at::exif_next - 19, "its own directory"))},
      // Right after a directory, and in another sub-IFD, is no overlap.
      {"capture time right after the Exif IFD's link",
       damaged([](std::string& b) { patch32(b, date_entry + at::value, at::exif_next + 4); }),
       kept({"EXIF DateTimeOriginal Ascii \"4\"", latitude, latitude_ref, longitude,
             longitude_ref})},
      {"latitude values on the Exif IFD",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::value, at::exif_ifd); }),
       kept({date, "GPS GPSLatitude Rational 2416115713/1310722 10354688/0 3407872/65536",
             latitude_ref, longitude, longitude_ref})},
      // Exiv2 reads no IFD of more than 256 entries, so none of its values is read.
      {"GPS IFD claims 65535 entries",
       damaged([](std::string& b) { patch16(b, at::gps_ifd, 0xFFFF); }), kept({date})},
      {"GPS IFD of 257 entries with its latitude on them",
       damaged([](std::string& b) {
         // The check also skips an IFD it cannot read whole, so a latitude offset pointing onto
         // that IFD's own count is never judged and no failure results.
         patch16(b, at::gps_ifd, 257);
         patch32(b, latitude_entry + at::value, at::gps_ifd);
       }),
       kept({date})},
  });
}

TEST(TiffRules, CountsAndTypes) {
  // An entry's byte size is its count times the unit size of its type. 0x0FFFFFFF rationals make
  // 0x7FFFFFF8 bytes, which the message reports. 0x20000000 × 8 wraps to 0 in 32 bits, and
  // 0x1FFFFFFF × 8 is 0xFFFFFFF8. Both counts reach 2^28, so the latitude is dropped rather than
  // failed. 0x7FFFFFFF characters drop the capture time the same way.
  check_rows({
      // A value of four bytes or less sits in its entry: its offset word is no offset.
      {"latitude of one Short, whose value word is 0",
       damaged([](std::string& b) {
         // One Short is 2 bytes, so it sits in the entry and the 0 in its value word is not judged
         // as an offset. describe() then shows only "Short".
         patch16(b, latitude_entry + at::type, 3);
         patch32(b, latitude_entry + at::count, 1);
         patch32(b, latitude_entry + at::value, 0);
       }),
       kept({date, "GPS GPSLatitude Short", latitude_ref, longitude, longitude_ref})},
      {"capture time of 4 characters in its entry",
       damaged([](std::string& b) {
         // Four characters fill the value word exactly, so the text "2024" is read from the entry
         // itself.
         patch32(b, date_entry + at::count, 4);
         b.replace(date_entry + at::value, 4, "2024");
       }),
       kept({"EXIF DateTimeOriginal Ascii \"2024\"", latitude, latitude_ref, longitude,
             longitude_ref})},
      // An unknown type is sized as one byte a value, as Exiv2 sizes it.
      {"longitude of an unknown type, three values in the entry",
       damaged([](std::string& b) { patch16(b, longitude_entry + at::type, 99); }),
       kept({date, latitude, latitude_ref, "GPS GPSLongitude unknown", longitude_ref})},
      {"longitude of an unknown type, eight values at offset 0",
       damaged([](std::string& b) {
         // Eight one-byte values of type 99 exceed 4 bytes, so the value word becomes an offset
         // and 0 lands in the header. With the original count of 3, the same type stayed in the
         // entry.
         patch16(b, longitude_entry + at::type, 99);
         patch32(b, longitude_entry + at::count, 8);
         patch32(b, longitude_entry + at::value, 0);
       }),
       fails(in_the_header("GPSLongitude", 0))},
      {"latitude as three Doubles past the end",
       damaged([](std::string& b) {
         // A Double is 8 bytes, so three of them need 24 bytes, the same size as three rationals;
         // at at::end - 16 only 16 bytes remain.
         patch16(b, latitude_entry + at::type, 12);
         patch32(b, latitude_entry + at::value, at::end - 16);
       }),
       fails(past_the_block("GPSLatitude", at::end - 16, 24))},
      {"latitude as signed rationals", damaged([](std::string& b) {
         // SRational has the rational's 8-byte unit, so the same bytes decode to the same values
         // under a different type name.
         patch16(b, latitude_entry + at::type, 10);
       }),
       kept({date, "GPS GPSLatitude SRational 52/1 31/1 123/10", latitude_ref, longitude,
             longitude_ref})},
      // Counts whose byte size wraps or is huge: the size, not the count, is judged.
      {"latitude count just under Exiv2's limit",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::count, 0x0FFFFFFF); }),
       fails(past_the_block("GPSLatitude", at::latitude_values, 0x7FFFFFF8))},
      // Exiv2 drops an entry of 2^28 values or more: the position is then missing.
      {"latitude count whose size wraps to 0",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::count, 0x20000000); }),
       kept({date, latitude_ref, longitude, longitude_ref})},
      {"latitude count of 4 GB",
       damaged([](std::string& b) { patch32(b, latitude_entry + at::count, 0x1FFFFFFF); }),
       kept({date, latitude_ref, longitude, longitude_ref})},
      {"capture time of 2 GB",
       damaged([](std::string& b) { patch32(b, date_entry + at::count, 0x7FFFFFFF); }),
       kept(position_only)},
  });
}

TEST(TiffRules, IfdLinks) {
  // Loops between next-IFD links, or an IFD linking to itself, end the walk without a failure, and
  // every tag is still read.
  check_rows({
      {"GPS IFD's next IFD is itself",
       damaged([](std::string& b) { patch32(b, at::gps_next, at::gps_ifd); }), kept(all_five)},
      {"IFD0's next IFD is itself",
       damaged([](std::string& b) { patch32(b, at::ifd0_next, at::ifd0); }), kept(all_five)},
      {"GPS and Exif IFDs point at each other", damaged([](std::string& b) {
         // The GPS and Exif IFDs now name each other as their next IFD; all five tags are still
         // expected.
         patch32(b, at::gps_next, at::exif_ifd);
         patch32(b, at::exif_next, at::gps_ifd);
       }),
       kept(all_five)},
      {"GPS pointer leads back to IFD0",
       damaged([](std::string& b) { patch32(b, at::ifd0_gps_pointer + at::value, at::ifd0); }),
       kept({date})},
      {"Exif pointer leads to the GPS IFD",
       damaged([](std::string& b) { patch32(b, at::ifd0_exif_pointer + at::value, at::gps_ifd); }),
       kept(position_only)},
      {"GPS pointer past the end",
       damaged([](std::string& b) { patch32(b, at::ifd0_gps_pointer + at::value, 0x10000); }),
       kept({date})},
      // Exiv2 follows a sub-IFD pointer of type Long, SLong or Ifd only; so does the check.
      {"GPS pointer as a Short, with its latitude at offset 0", damaged([](std::string& b) {
         // Type 3 is a Short, so the pointer is not followed: the GPS IFD is never walked, and its
         // latitude's offset of 0 raises nothing.
         patch16(b, at::ifd0_gps_pointer + at::type, 3);
         patch32(b, latitude_entry + at::value, 0);
       }),
       kept({date})},
      {"IFD0 past the end",
       damaged([](std::string& b) { patch32(b, at::ifd0_offset, 0x7FFFFFFF); }),
       fails("This does not look like a TIFF image")},
  });
}

TEST(TiffRules, EntriesTheRouteNeverReadsAreHidden) {
  // A make entry in IFD0 goes with each maker note below, the Nikon note with the Nikon make and
  // the Fuji note with the Fuji make.
  const ExtraEntry nikon_make = fixed_entry(0x010F, ascii_type, "NIKON CORPORATION\0"s);
  const ExtraEntry fuji_make = fixed_entry(0x010F, ascii_type, "FUJIFILM\0"s);
  // The entry's bytes are made only once tiff_block_with knows the note's block offset, because
  // the note's inner offsets are computed from it.
  const auto nikon_note = [](std::function<std::uint32_t(std::uint32_t, std::uint32_t)> offset,
                             std::uint32_t entry_count) {
    return ExtraEntry{0x927C, undefined_type, [offset, entry_count](std::uint32_t at) {
                        return nikon_maker_note(at, offset, entry_count);
                      }};
  };
  // Gives the value's true place, so in the 4000-entry row the entry count is the only damage.
  const auto true_offset = [](std::uint32_t, std::uint32_t value) { return value; };
  const ExtraEntry fuji_wrapped{0x927C, undefined_type, [](std::uint32_t at) {
                                  return fuji_maker_note(at, wrapped_offset);
                                }};
  // The packet breaks off inside an element and carries control and high bytes.
  const std::string broken_xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
      "<<&&\x01\xFF";
  // The fixed seed makes the random tail the same on every run.
  const std::string garbage_iptc = "\x1C\x02\x00\xFF\xFF"s + random_bytes(200, 21);
  // Every row expects all five route tags. The second number is how many IFD0 or Exif entries were
  // hidden: two when both the IPTC and Photoshop entries are present, none when tag 0x927C sits in
  // IFD0.
  check_rows({
      {"Nikon type-3 maker note with a wrapped value offset",
       tiff_block_with({nikon_make}, {nikon_note(wrapped_offset, 2)}), kept(all_five, 1)},
      {"Fuji maker note with a wrapped value offset", tiff_block_with({fuji_make}, {fuji_wrapped}),
       kept(all_five, 1)},
      {"Nikon maker note whose entry count runs past the block",
       tiff_block_with({nikon_make}, {nikon_note(true_offset, 4000)}), kept(all_five, 1)},
      {"garbage XMP packet in IFD0", tiff_block_with({fixed_entry(0x02BC, 1, broken_xmp)}, {}),
       kept(all_five, 1)},
      {"garbage IPTC in IFD0",
       tiff_block_with({fixed_entry(0x83BB, undefined_type, garbage_iptc)}, {}), kept(all_five, 1)},
      {"garbage Photoshop resources in IFD0",
       tiff_block_with({fixed_entry(0x8649, undefined_type, photoshop_irb(garbage_iptc))}, {}),
       kept(all_five, 1)},
      {"garbage Photoshop resources beside garbage IPTC", block_with_garbage_iptc_and_photoshop(),
       kept(all_five, 2)},
      // Only Exif IFDs hold maker notes: tag 0x927C in IFD0 is some other entry.
      {"maker note tag in IFD0",
       tiff_block_with({fixed_entry(0x927C, undefined_type, "not a note"s)}, {}),
       kept(all_five)},
  });
}

TEST(TiffRules, DamageInWhatTheRouteReadsFailsBesideHiddenParts) {
  // This base already hides two entries: the Nikon note in the Exif IFD and the XMP packet in
  // IFD0.
  const std::string base = block_with_hidden_nikon_note();
  // The extra entries shift the layout, so the IFDs are found by reading their pointers rather
  // than through the at:: offsets of exif_block().
  const std::size_t ifd0 = read_le32(base, at::ifd0_offset);
  const std::size_t gps_ifd = read_le32(base, entry_at(base, ifd0, 0x8825) + at::value);
  const std::size_t exif_ifd = read_le32(base, entry_at(base, ifd0, 0x8769) + at::value);
  // Each row patches its own copy of the base.
  const auto with = [&](std::size_t at, std::uint32_t value) {
    std::string block = base;
    patch32(block, at, value);
    return block;
  };
  // 64 bytes beyond this block's own end, which is larger than at::end.
  const auto past_the_end = static_cast<std::uint32_t>(base.size() + 64);
  check_rows({
      {"intact", base, kept(all_five, 2)},
      {"latitude values outside the block",
       with(entry_at(base, gps_ifd, 0x0002) + at::value, past_the_end),
       fails(past_the_block("GPSLatitude", past_the_end, 24, base.size()))},
      {"latitude values at offset 0", with(entry_at(base, gps_ifd, 0x0002) + at::value, 0),
       fails(in_the_header("GPSLatitude", 0))},
      {"longitude of an unknown type", with(entry_at(base, gps_ifd, 0x0004) + at::type, 99),
       kept({date, latitude, latitude_ref, "GPS GPSLongitude unknown", longitude_ref}, 2)},
      {"DateTimeOriginal whose offset leaves the block",
       with(entry_at(base, exif_ifd, 0x9003) + at::value, past_the_end),
       fails(past_the_block("DateTimeOriginal", past_the_end, 20, base.size()))},
      // Exiv2 drops an Exif IFD it cannot reach: the position stays, the time is gone,
      // and the maker note in it is never walked.
      {"Exif IFD pointer outside the block",
       with(entry_at(base, ifd0, 0x8769) + at::value, past_the_end), kept(position_only, 1)},
  });
}

// The walk reads and writes big-endian blocks in their own order.
TEST(TiffRules, BigEndianBlockHidesItsMakerNote) {
  // Big-endian counterparts of le16 and le32 entries, for an "MM" block.
  const auto be16 = [](std::uint32_t n) {
    return std::string{static_cast<char>(n >> 8), static_cast<char>(n)};
  };
  const auto be_entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                            std::uint32_t value) {
    return be16(tag) + be16(type) + be32(count) + be32(value);
  };
  // IFD0 at 8 (one entry), the Exif IFD at 26 (two entries), the note at 56, the time at 64.
  std::string block = "MM\0*"s + be32(8) + be16(1) + be_entry(0x8769, 4, 1, 26) + be32(0) +
                      be16(2) + be_entry(0x9003, 2, 20, 64) + be_entry(0x927C, 7, 8, 56) +
                      be32(0) + "NOTE1234"s + "2024:06:15 14:03:07\0"s;
  // Only the capture time comes out, and the maker note is the one entry hidden.
  EXPECT_EQ(read_tiff_block(block), kept({date}, 1));
  // read_tiff_block worked on a copy; here the check rewrites `block` itself, so its bytes can be
  // inspected.
  ASSERT_EQ(route::check_offsets_and_hide_unread_entries(
                reinterpret_cast<unsigned char*>(block.data()), block.size()),
            1u);
  // Bytes 26 + 2 + 12 are the tag of the Exif IFD's second entry, the maker note. They are
  // expected as FF FE, written high byte first.
  EXPECT_EQ(block.substr(26 + 2 + 12, 2), "\xFF\xFE"s);
  // Its capture time's offset is checked in the same order.
  std::string damaged_block = block;
  // Bytes 26 + 2 + 8 are the value word of the capture time's entry. The copy was taken after
  // hiding, so the only change is this offset, 4, which points into the header.
  damaged_block.replace(26 + 2 + 8, 4, be32(4));
  EXPECT_EQ(read_tiff_block(damaged_block), fails(in_the_header("DateTimeOriginal", 4)));
}

} // namespace
