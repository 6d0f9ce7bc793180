#include "route/tiff_cleaning.hpp"

#include "route/errors.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace route {

namespace {

constexpr std::uint16_t exif_ifd_pointer = 0x8769;
constexpr std::uint16_t gps_ifd_pointer = 0x8825;
constexpr std::uint16_t maker_note = 0x927C;
constexpr std::array<std::uint16_t, 3> unread_ifd0_tags = {0x02BC, 0x83BB, 0x8649};
constexpr std::size_t entry_size = 12;
// Exiv2 follows at most this many offsets of one sub-IFD pointer.
constexpr std::uint32_t max_exif_ifds = 9;
constexpr std::size_t tiff_header_size = 8;
// Exiv2 reads no IFD of more entries than this.
constexpr std::uint16_t max_ifd_entries = 256;
// Exiv2 skips an entry with this many values or more, whatever its offset.
constexpr std::uint32_t max_entry_count = 0x10000000;

struct ReadTag {
  std::uint16_t tag;
  const char* name;
};

// The tags the route reads; a sub-IFD can be reached as either kind, so both are checked in each.
constexpr std::array<ReadTag, 5> read_tags = {{
    {0x0001, "GPSLatitudeRef"},
    {0x0002, "GPSLatitude"},
    {0x0003, "GPSLongitudeRef"},
    {0x0004, "GPSLongitude"},
    {0x9003, "DateTimeOriginal"},
}};

class Block {
public:
  Block(unsigned char* data, std::size_t size, bool big_endian)
      : data_(data), size_(size), big_endian_(big_endian) {}

  std::size_t size() const { return size_; }

  bool holds(std::uint64_t offset, std::uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

  std::uint16_t u16(std::size_t at) const {
    return big_endian_ ? static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1])
                       : static_cast<std::uint16_t>(data_[at + 1] << 8 | data_[at]);
  }

  std::uint32_t u32(std::size_t at) const {
    const std::uint32_t hi = u16(big_endian_ ? at : at + 2);
    const std::uint32_t lo = u16(big_endian_ ? at + 2 : at);
    return hi << 16 | lo;
  }

  void set_u16(std::size_t at, std::uint16_t value) {
    const auto high = static_cast<unsigned char>(value >> 8);
    const auto low = static_cast<unsigned char>(value & 0xFF);
    data_[at] = big_endian_ ? high : low;
    data_[at + 1] = big_endian_ ? low : high;
  }

private:
  unsigned char* data_;
  std::size_t size_;
  bool big_endian_;
};

// The bytes of an IFD that lie in the block: its entry count, its entries and its
// next-IFD link. Empty for an IFD Exiv2 does not read, whose bytes no value is read from.
struct Directory {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

Directory directory_at(const Block& block, std::uint32_t offset) {
  if (!block.holds(offset, 2) || block.u16(offset) > max_ifd_entries) return {};
  const std::uint64_t entries = block.u16(offset);
  const std::uint64_t end = std::uint64_t{offset} + 2 + entries * entry_size + 4;
  return {offset, std::min<std::uint64_t>(end, block.size())};
}

bool overlaps(std::uint64_t offset, std::uint64_t size, const Directory& directory) {
  return offset < directory.end && directory.begin < offset + size;
}

// Bytes per value of a TIFF type as Exiv2 sizes it; it takes unknown types as one byte.
std::uint64_t type_size(std::uint16_t type) {
  switch (type) {
  case 3: case 8: return 2;
  case 4: case 9: case 11: case 13: return 4;
  case 5: case 10: case 12: case 16: case 17: case 18: return 8;
  default: return 1;
  }
}

// Exiv2 0.27 drops a value at offset 0 and reads one at 1 to 7 from the header; 0.28
// reads both from the header; past the end both drop it. One failure for all of them,
// so that every build reads such a photo alike. A value that overlaps its own IFD or
// IFD0 would be the directory's own bytes read as a position or a time: a failure too.
void check_value_offset(const Block& block, std::size_t entry, const char* name,
                        const Directory& own, const Directory& ifd0) {
  const std::uint32_t count = block.u32(entry + 4);
  if (count >= max_entry_count) return;
  const std::uint64_t size = type_size(block.u16(entry + 2)) * count;
  if (size <= 4) return;
  const std::uint32_t offset = block.u32(entry + 8);
  if (offset < tiff_header_size) {
    throw MetadataFault(std::string(name) + "'s value offset " + std::to_string(offset) +
                        " is invalid: it points into the TIFF header");
  }
  if (!block.holds(offset, size)) {
    throw MetadataFault(std::string(name) + "'s value offset " + std::to_string(offset) +
                        " is invalid: its " + std::to_string(size) +
                        " bytes run past the end of the " + std::to_string(block.size()) +
                        "-byte EXIF block");
  }
  const char* overlapped = overlaps(offset, size, own)    ? "its own directory"
                           : overlaps(offset, size, ifd0) ? "IFD0's directory"
                                                          : nullptr;
  if (overlapped != nullptr) {
    throw MetadataFault(std::string(name) + "'s value offset " + std::to_string(offset) +
                        " is invalid: it overlaps " + overlapped);
  }
}

void check_read_tag(const Block& block, std::size_t entry, std::uint16_t tag,
                    const Directory& own, const Directory& ifd0) {
  for (const auto& read : read_tags) {
    if (tag == read.tag) check_value_offset(block, entry, read.name, own, ifd0);
  }
}

bool is_unread_ifd0_tag(std::uint16_t tag) {
  for (const auto unread : unread_ifd0_tags) {
    if (tag == unread) return true;
  }
  return false;
}

// Calls `visit(entry offset, tag)` for each entry of the IFD at `offset` that lies in the block.
template <typename Visit>
void for_each_entry(const Block& block, std::uint32_t offset, Visit visit) {
  if (!block.holds(offset, 2)) return;
  const std::uint16_t count = block.u16(offset);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = std::uint64_t{offset} + 2 + std::uint64_t{i} * entry_size;
    if (!block.holds(entry, entry_size)) return;
    visit(static_cast<std::size_t>(entry), block.u16(static_cast<std::size_t>(entry)));
  }
}

} // namespace

std::size_t check_offsets_and_hide_unread_entries(unsigned char* tiff, std::size_t size) {
  if (size < 8) return 0;
  const bool big_endian = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big_endian && !(tiff[0] == 'I' && tiff[1] == 'I')) return 0;
  Block block(tiff, size, big_endian);
  if (block.u16(2) != 42) return 0;
  std::size_t hidden = 0;
  const auto hide = [&](std::size_t entry) {
    block.set_u16(entry, hidden_tag);
    ++hidden;
  };

  const std::uint32_t ifd0_offset = block.u32(4);
  const Directory ifd0 = directory_at(block, ifd0_offset);
  // The Exif and GPS IFDs: the read tags' offsets checked, the Exif IFDs' maker notes hidden.
  const auto walk_sub_ifd = [&](std::uint32_t sub_ifd, bool is_exif) {
    const Directory own = directory_at(block, sub_ifd);
    for_each_entry(block, sub_ifd, [&](std::size_t entry, std::uint16_t tag) {
      if (is_exif && tag == maker_note) {
        hide(entry);
        return;
      }
      check_read_tag(block, entry, tag, own, ifd0);
    });
  };
  for_each_entry(block, ifd0_offset, [&](std::size_t entry, std::uint16_t tag) {
    if (is_unread_ifd0_tag(tag)) {
      hide(entry);
      return;
    }
    if (tag != exif_ifd_pointer && tag != gps_ifd_pointer) return;
    // As Exiv2 reads a sub-IFD pointer: Long, SLong or IFD offsets, inline when only one.
    const std::uint16_t type = block.u16(entry + 2);
    const std::uint32_t count = block.u32(entry + 4);
    if ((type != 4 && type != 9 && type != 13) || count == 0) return;
    std::uint64_t offsets = entry + 8;
    if (count > 1) {
      offsets = block.u32(entry + 8);
      if (!block.holds(offsets, std::uint64_t{count} * 4)) return;
    }
    for (std::uint32_t i = 0; i < count && i < max_exif_ifds; ++i) {
      walk_sub_ifd(block.u32(static_cast<std::size_t>(offsets + 4 * i)), tag == exif_ifd_pointer);
    }
  });
  return hidden;
}

} // namespace route
