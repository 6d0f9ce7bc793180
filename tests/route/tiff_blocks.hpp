#pragma once

// TIFF blocks built byte by byte, little-endian, for the tests of the reader's rules
// and of whole files that carry them.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tiff_blocks {

using namespace std::string_literals;

inline std::string le16(std::uint32_t n) { return {static_cast<char>(n), static_cast<char>(n >> 8)}; }
inline std::string le32(std::uint32_t n) { return le16(n & 0xFFFF) + le16(n >> 16); }
inline std::string be32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

inline void patch16(std::string& bytes, std::size_t at, std::uint32_t n) { bytes.replace(at, 2, le16(n)); }
inline void patch32(std::string& bytes, std::size_t at, std::uint32_t n) { bytes.replace(at, 4, le32(n)); }

inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(byte(generator));
  return bytes;
}

inline std::string ifd_entry(std::uint32_t tag, std::uint32_t type, std::uint32_t count,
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
inline std::string exif_block() {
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

inline ExtraEntry fixed_entry(std::uint16_t tag, std::uint16_t type, const std::string& value) {
  return {tag, type, [value](std::uint32_t) { return value; }};
}

// The block of exif_block() (position, east, and capture time) with more entries in
// IFD0 and the Exif IFD, each IFD sorted by tag. Types must have one-byte units.
inline std::string tiff_block_with(const std::vector<ExtraEntry>& ifd0_extra,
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

inline constexpr std::uint16_t ascii_type = 2;
inline constexpr std::uint16_t undefined_type = 7;

// A Nikon type-3 maker note: its own TIFF header, ten bytes in, is the base of its
// offsets. `quality_offset` is where its one long value is said to lie, given the
// block offset of the note and the value's true place from that base.
inline std::string nikon_maker_note(std::uint32_t at,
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
inline std::string fuji_maker_note(std::uint32_t at,
                            const std::function<std::uint32_t(std::uint32_t base,
                                                              std::uint32_t value)>& quality_offset) {
  constexpr std::uint32_t value = 12 + 2 + 2 * 12 + 4;
  return "FUJIFILM"s + le32(12) + le16(2) + ifd_entry(0x0000, undefined_type, 4, "0130"s) +
         ifd_entry(0x1000, ascii_type, 8, le32(quality_offset(at, value))) + le32(0) +
         "NORMAL \0"s;
}

// An offset that an edit left counting from the old place: base + offset passes 2^32
// and wraps to a place inside the block.
inline std::uint32_t wrapped_offset(std::uint32_t base, std::uint32_t value) {
  return value - base;
}

// A Photoshop image resource block whose IPTC resource holds `iptc`.
inline std::string photoshop_irb(const std::string& iptc) {
  std::string irb = "8BIM\x04\x04\0\0"s + be32(static_cast<std::uint32_t>(iptc.size())) + iptc;
  if (irb.size() % 2 != 0) irb += '\0';
  return irb;
}

// The example block with random bytes for both an IPTC record and Photoshop
// resources in IFD0, parts the route never reads.
inline std::string block_with_garbage_iptc_and_photoshop() {
  return tiff_block_with({fixed_entry(0x83BB, undefined_type, random_bytes(64, 22)),
                          fixed_entry(0x8649, undefined_type, random_bytes(64, 23))},
                         {});
}

// The example block with a Nikon maker note whose value offset wraps and an XMP
// packet, both to be hidden, so that damage elsewhere meets the hiding at work.
inline std::string block_with_hidden_nikon_note() {
  return tiff_block_with({fixed_entry(0x010F, ascii_type, "NIKON CORPORATION\0"s),
                          fixed_entry(0x02BC, 1, "<x:xmpmeta"s)},
                         {ExtraEntry{0x927C, undefined_type, [](std::uint32_t at) {
                                       return nikon_maker_note(at, wrapped_offset);
                                     }}});
}

inline std::uint32_t read_le16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

inline std::uint32_t read_le32(const std::string& bytes, std::size_t at) {
  return read_le16(bytes, at) | read_le16(bytes, at + 2) << 16;
}

// Where the entry for `tag` of the little-endian IFD at `ifd` starts.
inline std::size_t entry_at(const std::string& block, std::size_t ifd, std::uint32_t tag) {
  const std::uint32_t count = read_le16(block, ifd);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (read_le16(block, entry) == tag) return entry;
  }
  throw std::logic_error("no entry for the tag");
}


} // namespace tiff_blocks
