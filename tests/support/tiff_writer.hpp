#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// EXIF blocks written by hand, byte by byte, in either byte order: the same bytes
// with every Exiv2, compiler and platform.
namespace support {

struct TiffIfd;

struct TiffEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::string value;                   // the value's bytes in the block's byte order
  std::shared_ptr<const TiffIfd> ifd;  // the directory a pointer entry points to
};

struct TiffIfd {
  std::vector<TiffEntry> entries;      // in ascending tag order, as TIFF wants them
  std::shared_ptr<const TiffIfd> next; // IFD1 after IFD0
  std::string thumbnail;               // a JPEG, pointed to by two entries added here
};

// Makes entries in one byte order.
class TiffValues {
public:
  explicit TiffValues(bool big_endian) : big_endian_(big_endian) {}

  bool big_endian() const { return big_endian_; }
  std::string u16(std::uint32_t n) const;
  std::string u32(std::uint32_t n) const;

  TiffEntry ascii(std::uint16_t tag, std::string_view text) const; // NUL added
  TiffEntry bytes(std::uint16_t tag, std::string_view data) const;
  TiffEntry undefined(std::uint16_t tag, std::string_view data) const;
  TiffEntry shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) const;
  TiffEntry sshort(std::uint16_t tag, std::int16_t value) const;
  TiffEntry longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) const;
  TiffEntry rationals(std::uint16_t tag,
                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) const;
  TiffEntry srational(std::uint16_t tag, std::int32_t numerator, std::int32_t denominator) const;
  TiffEntry pointer(std::uint16_t tag, TiffIfd ifd) const;

private:
  bool big_endian_;
};

// The TIFF block: its header, IFD0 at offset 8, and after each directory its long
// values, its sub-directories, its thumbnail and the next directory, each value on
// an even offset.
std::string tiff_block(const TiffIfd& ifd0, bool big_endian);

} // namespace support
