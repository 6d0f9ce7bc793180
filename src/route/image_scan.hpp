#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace route {

enum class ImageKind { other, jpeg, png };

// Where a photo keeps its EXIF metadata, found without handing the file to Exiv2.
struct ImageMetadata {
  ImageKind kind = ImageKind::other;
  // JPEG: the TIFF block of the first "Exif" APP1 segment, empty without one.
  // PNG: a reduced PNG holding only IHDR, the EXIF-bearing chunks and IEND.
  std::string bytes;
};

// Real camera EXIF is under 64 KiB; a block far larger is refused before it is read.
inline constexpr std::size_t max_metadata_size = std::size_t{4} << 20;

// Opens `file` (a regular file only), tells JPEG and PNG from their first bytes
// and extracts the metadata part; a file of any other content gives kind other.
// Reads only segment and chunk headers plus the parts kept, each once. A JPEG cut
// short after its EXIF segment keeps that block. Throws PhotoError.
ImageMetadata scan_image_metadata(const std::filesystem::path& file);

} // namespace route
