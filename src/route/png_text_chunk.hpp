#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace route {

// The text of a PNG tEXt, zTXt or iTXt chunk, given the chunk's type and data
// (keyword, NUL, then the type's own fields), inflated where it is compressed.
// Throws MetadataFault for a chunk whose text cannot be taken out.
std::string png_chunk_text(std::string_view type, std::string_view data);

// The bytes of an ImageMagick raw profile, "\n<name>\n<length>\n<hex digits>", read as
// Exiv2 reads it: after the first line, blanks, newlines and NULs, then the decimal
// length and any one character; every character that is not a lower-case hex digit
// is skipped, and a NUL among the digits ends the profile. nullopt for a text that
// ends before its digits start, a length of 0, or a NUL among the digits. Throws
// MetadataFault when the length is more than the text can hold or the digits run out
// first; `type` names the chunk in the message.
std::optional<std::string> raw_profile_bytes(std::string_view type, std::string_view text);

} // namespace route
