#include "route/tiff_cleaning.hpp"

#include <array>

namespace route {

namespace {

constexpr std::uint16_t exif_ifd_pointer = 0x8769;
constexpr std::uint16_t maker_note = 0x927C;
constexpr std::array<std::uint16_t, 3> unread_ifd0_tags = {0x02BC, 0x83BB, 0x8649};
constexpr std::size_t entry_size = 12;
// Exiv2 follows at most this many offsets of one sub-IFD pointer.
constexpr std::uint32_t max_exif_ifds = 9;

class Block {
public:
  Block(unsigned char* data, std::size_t size, bool big_endian)
      : data_(data), size_(size), big_endian_(big_endian) {}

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
    data_[big_endian_ ? at : at + 1] = static_cast<unsigned char>(value >> 8);
    data_[big_endian_ ? at + 1 : at] = static_cast<unsigned char>(value & 0xFF);
  }

private:
  unsigned char* data_;
  std::size_t size_;
  bool big_endian_;
};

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

std::size_t hide_unread_entries(unsigned char* tiff, std::size_t size) {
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

  const auto hide_maker_notes = [&](std::uint32_t exif_ifd) {
    for_each_entry(block, exif_ifd, [&](std::size_t entry, std::uint16_t tag) {
      if (tag == maker_note) hide(entry);
    });
  };
  for_each_entry(block, block.u32(4), [&](std::size_t entry, std::uint16_t tag) {
    if (is_unread_ifd0_tag(tag)) {
      hide(entry);
      return;
    }
    if (tag != exif_ifd_pointer) return;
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
      hide_maker_notes(block.u32(static_cast<std::size_t>(offsets + 4 * i)));
    }
  });
  return hidden;
}

} // namespace route
