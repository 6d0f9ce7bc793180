#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace route {

enum class ImageKind { other, jpeg, png };

// Where a photo keeps its EXIF metadata, found without handing the file to Exiv2.
struct ImageMetadata {
  ImageKind kind = ImageKind::other;
  // JPEG: the TIFF block of the first "Exif" APP1 segment, empty without one.
  // PNG: a reduced PNG holding only IHDR, the EXIF-bearing chunks and IEND.
  std::string_view bytes() const { return {storage.get() + offset, size}; }

  std::unique_ptr<char[]> storage;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Opens `file` (a regular file only), tells JPEG and PNG from their first bytes
// and extracts the metadata part; a file of any other content gives kind other.
// Reads only segment and chunk headers plus the parts kept. Throws PhotoError.
ImageMetadata scan_image_metadata(const std::filesystem::path& file);

} // namespace route
