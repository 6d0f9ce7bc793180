#include "route/exif_block.hpp"

#include "route/byte_order.hpp"
#include "route/errors.hpp"
#include "route/png_text_chunk.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace route {

namespace {

// Reads an open file through one buffer, so that walking a header of many small
// segments costs a few system calls. A forward walk reads each byte of the file at
// most once: what the buffer holds is taken from it, not read again.
class FileReader {
public:
  explicit FileReader(PhotoFile& file) : file_(file), size_(file.size()) {}

  std::uint64_t size() const { return size_; }

  // The `count` bytes at `offset`, valid until the next call; nullptr when the file ends first.
  const char* view(std::uint64_t offset, std::size_t count) {
    if (offset < block_offset_ || offset + count > block_offset_ + block_size_) {
      if (offset + count > size_ || !fill(offset, count)) return nullptr;
    }
    return block_.get() + (offset - block_offset_);
  }

  // Appends the `count` bytes at `offset` to `out`: the part in the buffer copied from
  // it, the rest read straight into `out`. False when the file ends first.
  bool append_to(std::string& out, std::uint64_t offset, std::size_t count) {
    if (offset + count > size_) return false;
    const std::size_t start = out.size();
    out.resize(start + count);
    const std::size_t buffered = buffered_at(offset, count);
    if (buffered > 0) {
      std::memcpy(out.data() + start, block_.get() + (offset - block_offset_), buffered);
    }
    std::size_t have = buffered;
    if (have < count) have += file_.read_at(offset + have, out.data() + start + have, count - have);
    out.resize(start + have);
    return have == count;
  }

  bool read_byte(std::uint64_t offset, unsigned char& out) {
    const char* p = view(offset, 1);
    if (p == nullptr) return false;
    out = static_cast<unsigned char>(*p);
    return true;
  }

private:
  static constexpr std::size_t block_capacity = 64 * 1024;

  // How many of the `count` bytes at `offset` the buffer holds from their start.
  std::size_t buffered_at(std::uint64_t offset, std::size_t count) const {
    if (offset < block_offset_ || offset >= block_offset_ + block_size_) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(count, block_offset_ + block_size_ - offset));
  }

  bool fill(std::uint64_t offset, std::size_t count) {
    const std::size_t wanted = std::max(count, block_capacity);
    // A header that straddles the buffer's end keeps its first bytes, moved to the front.
    const std::size_t kept = buffered_at(offset, wanted);
    if (capacity_ < wanted) {
      // Left uninitialised: it is read into at once.
      std::unique_ptr<char[]> larger(new char[wanted]);
      if (kept > 0) std::memcpy(larger.get(), block_.get() + (offset - block_offset_), kept);
      block_ = std::move(larger);
      capacity_ = wanted;
    } else if (kept > 0) {
      std::memmove(block_.get(), block_.get() + (offset - block_offset_), kept);
    }
    const auto rest = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, wanted));
    const std::size_t have = kept + file_.read_at(offset + kept, block_.get() + kept, rest - kept);
    block_offset_ = offset;
    block_size_ = have;
    return have >= count;
  }

  PhotoFile& file_;
  std::uint64_t size_;
  std::unique_ptr<char[]> block_;
  std::size_t capacity_ = 0;
  std::uint64_t block_offset_ = 0;
  std::size_t block_size_ = 0;
};

// JPEG: walk the marker segments up to the start of the image data and keep the
// payload of the first APP1 segment that starts with "Exif\0\0".
void find_jpeg_exif_block(FileReader& in, const std::filesystem::path& file, ExifBlock& out) {
  static constexpr std::string_view exif_id("Exif\0\0", 6);
  bool found = false;
  // Once the EXIF block is whole, a file cut short has lost only parts never read.
  const auto file_ends = [&](const char* reason) {
    if (!found) throw PhotoError(file, reason);
  };
  std::uint64_t pos = 2;  // after SOI
  for (;;) {
    // Like Exiv2 and most decoders, tolerate junk and fill bytes before a marker.
    unsigned char c = 0;
    do {
      if (!in.read_byte(pos++, c)) return file_ends("the JPEG file ends before its image data");
    } while (c != 0xFF);
    do {
      if (!in.read_byte(pos++, c)) return file_ends("the JPEG file ends before its image data");
    } while (c == 0xFF);
    const unsigned char marker = c;
    if (marker == 0xDA || marker == 0xD9) {  // SOS or EOI: no more metadata
      return;
    }
    // Markers without a length: TEM, RSTn (and a stray SOI).
    if (marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8)) {
      continue;
    }
    const char* length_bytes = in.view(pos, 2);
    if (length_bytes == nullptr) return file_ends("the JPEG file ends before its image data");
    const std::size_t length = (std::size_t{static_cast<unsigned char>(length_bytes[0])} << 8) |
                               static_cast<unsigned char>(length_bytes[1]);
    if (length < 2) {
      throw PhotoError(file, "a JPEG segment has the impossible length " + std::to_string(length));
    }
    if (pos + length > in.size()) {
      return file_ends("the JPEG file ends inside a segment before its image data");
    }
    if (marker == 0xE1 && length >= 2 + exif_id.size() && !found) {
      const char* id = in.view(pos + 2, exif_id.size());
      if (id == nullptr) {  // the file shrank since it was opened
        throw PhotoError(file, "the JPEG file ends inside a segment before its image data");
      }
      if (std::string_view(id, exif_id.size()) == exif_id) {
        if (length == 2 + exif_id.size()) {
          throw PhotoError(file, "its EXIF segment is empty");
        }
        // At most 64 KiB, taken into the block Exiv2 decodes from the buffer that holds
        // most of it already, the rest read from the file; the walk goes on to the image
        // data, since a file cut before the block is whole is damaged.
        const std::size_t size = length - 2 - exif_id.size();
        if (!in.append_to(out.tiff, pos + 2 + exif_id.size(), size)) {
          throw PhotoError(file, "the JPEG file ends inside a segment before its image data");
        }
        found = true;
      }
    }
    pos += length;
  }
}

bool is_exif_text_chunk(std::string_view type, std::string_view head) {
  if (type != "tEXt" && type != "zTXt" && type != "iTXt") return false;
  // ImageMagick and older tools carry EXIF as a hex "raw profile" text chunk.
  return head.rfind("Raw profile type exif", 0) == 0 || head.rfind("Raw profile type APP1", 0) == 0;
}

std::string size_for_message(std::uint64_t size) {
  return std::to_string(size) + " bytes";
}

// A chunk that can carry EXIF, as read into the walk's buffer.
struct KeptChunk {
  std::string type;    // "eXIf", "tEXt", "zTXt" or "iTXt"
  std::size_t offset;  // of its data in the buffer
  std::size_t length;
};

// The TIFF block in the profile of a raw-profile text chunk: after the first "Exif"
// identifier that has at least one byte after it. nullopt for a profile without one.
std::optional<std::string> tiff_of_raw_profile(std::string_view type, std::string_view text) {
  static constexpr std::string_view exif_id("Exif\0\0", 6);
  std::optional<std::string> profile = raw_profile_bytes(type, text);
  if (!profile) return std::nullopt;
  const std::size_t id = profile->find(exif_id);
  if (id == std::string::npos || id + exif_id.size() >= profile->size()) return std::nullopt;
  profile->erase(0, id + exif_id.size());
  return profile;
}

// PNG: walk the chunks to IEND and read the chunks that can carry EXIF into one
// buffer; pixel data and everything else is skipped unread. Then the block is the
// first eXIf chunk or raw profile that holds one; every text chunk read is unpacked.
std::string png_exif_block(FileReader& in, const std::filesystem::path& file) {
  static constexpr std::string_view signature("\x89PNG\r\n\x1A\n", 8);
  // The PNG format limits chunk lengths to 2^31 - 1.
  static constexpr std::uint32_t max_chunk_length = 0x7FFFFFFF;
  // What the kept chunks, the signature and IHDR take, headers and CRCs counted.
  std::uint64_t kept_size = signature.size();
  std::string buffer;
  std::vector<KeptChunk> kept;
  std::uint64_t pos = signature.size();
  bool first = true;
  for (;;) {
    const char* header = in.view(pos, 8);
    if (header == nullptr) {
      throw PhotoError(file, "the PNG file ends before its IEND chunk");
    }
    const std::uint32_t length = big_endian_32(header);
    const std::string_view type(header + 4, 4);
    const bool type_ok = std::all_of(type.begin(), type.end(), [](char ch) {
      return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    });
    if (!type_ok) {
      throw PhotoError(file, "the PNG file has a damaged chunk at byte " + std::to_string(pos));
    }
    const std::string name(type);
    if (length > max_chunk_length || pos + 12 + length > in.size()) {
      throw PhotoError(file, "PNG chunk " + name + " claims " + std::to_string(length) +
                                 " bytes, more than the file holds");
    }
    if (first && type != "IHDR") {
      throw PhotoError(file, "the PNG file does not start with an IHDR chunk");
    }
    first = false;
    if (type == "IEND") break;
    bool keep = type == "IHDR" || type == "eXIf";
    if (!keep) {
      const std::size_t head_size = std::min<std::size_t>(21, length);
      const char* head = in.view(pos + 8, head_size);
      keep = head != nullptr && is_exif_text_chunk(type, std::string_view(head, head_size));
    }
    if (keep) {
      // Judged from the chunk's header, before any of it is read into memory.
      if (length > max_metadata_size) {
        throw PhotoError(file, "its PNG chunk " + name + " holds " + size_for_message(length) +
                                   " of metadata, more than the " +
                                   size_for_message(max_metadata_size) + " a photo may carry");
      }
      if (kept_size + 12 + length > max_metadata_size) {
        throw PhotoError(file, "its PNG metadata chunks hold more than the " +
                                   size_for_message(max_metadata_size) + " a photo may carry");
      }
      kept_size += 12 + std::uint64_t{length};
      if (type != "IHDR") {
        kept.push_back({name, buffer.size(), length});
        if (!in.append_to(buffer, pos + 8, length)) {
          throw PhotoError(file, "the PNG file ends inside its " + name + " chunk");
        }
      }
    }
    pos += 12 + std::uint64_t{length};
  }

  const KeptChunk* exif_chunk = nullptr;
  std::optional<std::string> profile_tiff;
  for (const KeptChunk& chunk : kept) {
    const bool found = exif_chunk != nullptr || profile_tiff;
    const std::string_view data = std::string_view(buffer).substr(chunk.offset, chunk.length);
    if (chunk.type == "eXIf") {
      if (!found && !data.empty()) exif_chunk = &chunk;
      continue;
    }
    const std::string text = png_chunk_text(chunk.type, data);
    if (!found) profile_tiff = tiff_of_raw_profile(chunk.type, text);
  }
  if (exif_chunk != nullptr) {
    // The chunk's data is the block: cut out of the buffer, not copied.
    buffer.resize(exif_chunk->offset + exif_chunk->length);
    buffer.erase(0, exif_chunk->offset);
    return buffer;
  }
  return profile_tiff ? std::move(*profile_tiff) : std::string();
}

} // namespace

ExifBlock find_exif_block(PhotoFile& photo) {
  const std::filesystem::path& file = photo.path();
  FileReader in(photo);
  ExifBlock result;
  if (const char* head = in.view(0, 3); head != nullptr && std::string_view(head, 3) == "\xFF\xD8\xFF") {
    find_jpeg_exif_block(in, file, result);
  } else if (const char* sig = in.view(0, 8);
             sig != nullptr && std::string_view(sig, 8) == "\x89PNG\r\n\x1A\n") {
    result.tiff = png_exif_block(in, file);
  }
  return result;
}

} // namespace route
