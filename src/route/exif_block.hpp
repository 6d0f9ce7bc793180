#pragma once

#include "route/photo_file.hpp"

#include <cstddef>
#include <string>

namespace route {

enum class ImageKind { other, jpeg, png };

// A photo's EXIF metadata, found without handing the file to Exiv2.
struct ExifBlock {
  ImageKind kind = ImageKind::other;
  // JPEG: the TIFF block of the first "Exif" APP1 segment, empty without one.
  // PNG: a reduced PNG holding only IHDR, the EXIF-bearing chunks and IEND.
  std::string bytes;
};

// Real camera EXIF is under 64 KiB; a block far larger is refused before it is read.
inline constexpr std::size_t max_metadata_size = std::size_t{4} << 20;

// Tells JPEG and PNG from the photo's first bytes and reads its EXIF block; a file
// of any other content gives kind other. Reads only segment and chunk headers plus
// the parts kept, each once. A JPEG cut short after its EXIF segment keeps that
// block. Throws PhotoError.
ExifBlock find_exif_block(PhotoFile& photo);

} // namespace route
