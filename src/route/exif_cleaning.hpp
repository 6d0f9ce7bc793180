#pragma once

#include "route/exif_block.hpp"

namespace route {

// Checks and cleans a photo's EXIF block before Exiv2 decodes it: check_offsets_and_hide_unread_entries
// applied to a JPEG's TIFF block, and in a PNG to the TIFF block of every eXIf chunk,
// in place, and of every raw-profile text chunk, which comes back as a plain tEXt
// chunk. A chunk it cannot take apart exactly as Exiv2 would stays as it is, so that
// Exiv2 judges it as before. Throws MetadataFault as check_offsets_and_hide_unread_entries does, and for
// a tEXt or zTXt raw profile whose length its text cannot hold.
void check_and_clean_exif_block(ExifBlock& block);

} // namespace route
