#pragma once

#include "route/photo_file.hpp"

#include <cstddef>
#include <string>

namespace route {

// A photo's EXIF metadata, found without handing the file to Exiv2.
struct ExifBlock {
  // The TIFF block (byte-order mark, IFDs and their values), empty without one.
  // JPEG: the first "Exif" APP1 segment after its identifier. PNG: the first eXIf
  // chunk, or the first "Raw profile type exif" or "APP1" text chunk's profile
  // decoded from its hex digits, after its "Exif" identifier; whichever comes first.
  std::string tiff;
};

// Real camera EXIF is under 64 KiB; a block far larger is refused before it is read.
inline constexpr std::size_t max_metadata_size = std::size_t{4} << 20;

// Tells JPEG and PNG from the photo's first bytes and reads its EXIF block; a file
// of any other content gives an empty block. Reads only segment and chunk headers plus
// the parts that can carry EXIF, each once, and walks a PNG to its IEND chunk. A
// JPEG cut short after its EXIF segment keeps that block. Every PNG text chunk that
// can carry EXIF must unpack, even after the block is found. Throws PhotoError for
// the file's structure, MetadataFault for a damaged text chunk or raw profile.
ExifBlock find_exif_block(PhotoFile& photo);

} // namespace route
