#pragma once

#include <string>
#include <string_view>

namespace route {

// `png` (a reduced PNG as the image scan makes it) with hide_unread_entries applied
// to the TIFF block of every eXIf chunk and of every raw-profile text chunk, which
// comes back as a plain tEXt chunk. A chunk it cannot take apart exactly as Exiv2
// would stays as it is, so that Exiv2 judges it as before.
std::string png_with_unread_entries_hidden(std::string_view png);

} // namespace route
