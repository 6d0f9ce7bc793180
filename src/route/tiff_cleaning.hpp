#pragma once

#include <cstddef>
#include <cstdint>

namespace route {

// The tag number hidden entries get: no TIFF or EXIF tag, so Exiv2 keeps the value as opaque bytes.
inline constexpr std::uint16_t hidden_tag = 0xFFFE;

// Checks the value offsets of the tags the route reads, and renumbers to
// `hidden_tag`, in place, the entries of a TIFF block that the route never reads and
// whose decoders can fail on their own: XMLPacket, IPTC-NAA and ImageResources in
// IFD0 and MakerNote in the Exif IFDs. Walks only IFD0 and the Exif and GPS IFDs it
// points to, touching only entries that lie wholly inside the block; whatever it
// cannot walk it leaves as it is, for Exiv2 to judge.
// Throws MetadataFault, naming the tag, when an out-of-line value of the GPS position
// (GPS tags 1 to 4) or of DateTimeOriginal lies outside the block, in its TIFF header,
// or over the directory bytes of its own IFD or of IFD0 (entry count, entries,
// next-IFD link). Returns how many entries it hid.
std::size_t check_offsets_and_hide_unread_entries(unsigned char* tiff, std::size_t size);

} // namespace route
