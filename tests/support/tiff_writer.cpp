/*
 * Writes TIFF blocks for EXIF tests by hand. TiffValues turns numbers and text into entries
 * already in the chosen byte order, and tiff_block gives IFD0 to a one-use Writer. The Writer
 * emits each directory with zero placeholders, then appends the data those placeholders point to
 * and patches in the offsets, counted from the start of the header.
 */
#include "support/tiff_writer.hpp"

#include <stdexcept>

namespace support {

namespace {

constexpr std::uint16_t byte_type = 1;
constexpr std::uint16_t ascii_type = 2;
constexpr std::uint16_t short_type = 3;
constexpr std::uint16_t long_type = 4;
constexpr std::uint16_t rational_type = 5;
constexpr std::uint16_t undefined_type = 7;
constexpr std::uint16_t sshort_type = 8;
constexpr std::uint16_t srational_type = 10;

constexpr std::uint16_t thumbnail_offset_tag = 0x0201;
constexpr std::uint16_t thumbnail_length_tag = 0x0202;

class Writer {
public:
  explicit Writer(bool big_endian) : values_(big_endian) {}

  std::string block(const TiffIfd& ifd0) {
    // The header is 8 bytes, so IFD0 begins right at the offset 8 that it names.
    out_ = values_.big_endian() ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    out_ += values_.u32(8);
    write_ifd(ifd0);
    return out_;
  }

private:
  void patch_u32(std::size_t at, std::uint32_t n) { out_.replace(at, 4, values_.u32(n)); }

  // Pads to an even offset as a side effect, so callers take the offset before appending what goes
  // there.
  std::uint32_t here() {
    if (out_.size() % 2 != 0) out_ += '\0';
    if (out_.size() > 0xFFFFFFFFU) throw std::length_error("tiff_block: too large");
    return static_cast<std::uint32_t>(out_.size());
  }

  void write_ifd(const TiffIfd& ifd) {
    // Copied so that the two thumbnail entries can be appended; they stay the last two entries,
    // which the thumbnail patch below relies on.
    std::vector<TiffEntry> entries = ifd.entries;
    if (!ifd.thumbnail.empty()) {
      entries.push_back(values_.longs(thumbnail_offset_tag, {0}));
      entries.push_back(values_.longs(thumbnail_length_tag,
                                      {static_cast<std::uint32_t>(ifd.thumbnail.size())}));
    }
    const std::size_t start = here();
    out_ += values_.u16(static_cast<std::uint32_t>(entries.size()));
    for (const TiffEntry& entry : entries) {
      // Values of up to 4 bytes sit left-justified inside the entry, padded with zeros; longer
      // values and pointers get a zero placeholder that is patched below.
      std::string word = entry.value.size() <= 4 && !entry.ifd ? entry.value : std::string();
      word.resize(4, '\0');
      out_ += values_.u16(entry.tag) + values_.u16(entry.type) + values_.u32(entry.count) + word;
    }
    const std::size_t next_at = out_.size();
    out_ += values_.u32(0);
    // Skips the 2-byte count and each entry's tag, type and count: for an IFD at 8, entry i = 1
    // has its value word at 8 + 2 + 12 + 8 = 30.
    const auto value_word = [&](std::size_t i) { return start + 2 + 12 * i + 8; };
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].value.size() > 4 && !entries[i].ifd) {
        patch_u32(value_word(i), here());
        out_ += entries[i].value;
      }
    }
    // Sub-directories come after all of this directory's long values, and each is written whole
    // before the next one.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].ifd) {
        patch_u32(value_word(i), here());
        write_ifd(*entries[i].ifd);
      }
    }
    if (!ifd.thumbnail.empty()) {
      // entries.size() - 2 is the thumbnail offset entry; the length entry already holds the size
      // inline.
      patch_u32(value_word(entries.size() - 2), here());
      out_ += ifd.thumbnail;
    }
    if (ifd.next) {
      patch_u32(next_at, here());
      write_ifd(*ifd.next);
    }
  }

  TiffValues values_;
  std::string out_;
};

} // namespace

// Only the low 16 bits are written: 0x1234 gives 12 34 big-endian and 34 12 little-endian.
std::string TiffValues::u16(std::uint32_t n) const {
  const char high = static_cast<char>(n >> 8);
  const char low = static_cast<char>(n & 0xFF);
  return big_endian_ ? std::string{high, low} : std::string{low, high};
}

std::string TiffValues::u32(std::uint32_t n) const {
  return big_endian_ ? u16(n >> 16) + u16(n & 0xFFFF) : u16(n & 0xFFFF) + u16(n >> 16);
}

TiffEntry TiffValues::ascii(std::uint16_t tag, std::string_view text) const {
  std::string value(text);
  value += '\0';
  // The count includes the NUL, so "N" has count 2 and fits inside the entry.
  return {tag, ascii_type, static_cast<std::uint32_t>(value.size()), value, nullptr};
}

TiffEntry TiffValues::bytes(std::uint16_t tag, std::string_view data) const {
  return {tag, byte_type, static_cast<std::uint32_t>(data.size()), std::string(data), nullptr};
}

TiffEntry TiffValues::undefined(std::uint16_t tag, std::string_view data) const {
  return {tag, undefined_type, static_cast<std::uint32_t>(data.size()), std::string(data),
          nullptr};
}

TiffEntry TiffValues::shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) const {
  std::string value;
  for (const std::uint16_t v : values) value += u16(v);
  // The count is the number of values, not bytes: three shorts take 6 bytes and go out of line.
  return {tag, short_type, static_cast<std::uint32_t>(values.size()), value, nullptr};
}

TiffEntry TiffValues::sshort(std::uint16_t tag, std::int16_t value) const {
  // The cast keeps the two's-complement bits, so -1 becomes FF FF.
  return {tag, sshort_type, 1, u16(static_cast<std::uint16_t>(value)), nullptr};
}

TiffEntry TiffValues::longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) const {
  std::string value;
  for (const std::uint32_t v : values) value += u32(v);
  return {tag, long_type, static_cast<std::uint32_t>(values.size()), value, nullptr};
}

TiffEntry TiffValues::rationals(
    std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) const {
  std::string value;
  for (const auto& [numerator, denominator] : values) value += u32(numerator) + u32(denominator);
  return {tag, rational_type, static_cast<std::uint32_t>(values.size()), value, nullptr};
}

TiffEntry TiffValues::srational(std::uint16_t tag, std::int32_t numerator,
                                std::int32_t denominator) const {
  return {tag, srational_type, 1,
          u32(static_cast<std::uint32_t>(numerator)) + u32(static_cast<std::uint32_t>(denominator)),
          nullptr};
}

TiffEntry TiffValues::pointer(std::uint16_t tag, TiffIfd ifd) const {
  // The value stays empty and the directory is set; the Writer stores that directory's offset in
  // the entry.
  return {tag, long_type, 1, std::string(), std::make_shared<const TiffIfd>(std::move(ifd))};
}

std::string tiff_block(const TiffIfd& ifd0, bool big_endian) {
  return Writer(big_endian).block(ifd0);
}

} // namespace support
