#pragma once

#include <string>

namespace route {

// Applies hide_unread_entries to `png` (a reduced PNG as the image scan makes it):
// to the TIFF block of every eXIf chunk, in place, and of every raw-profile text
// chunk, which comes back as a plain tEXt chunk. A chunk it cannot take apart
// exactly as Exiv2 would stays as it is, so that Exiv2 judges it as before.
// Throws MetadataFault as hide_unread_entries does.
void hide_unread_entries_in_png(std::string& png);

} // namespace route
