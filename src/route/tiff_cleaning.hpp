#pragma once

#include <cstddef>
#include <cstdint>

namespace route {

// The tag number hidden entries get: no TIFF or EXIF tag, so Exiv2 keeps the value as opaque bytes.
inline constexpr std::uint16_t hidden_tag = 0xFFFE;

// Renumbers to `hidden_tag`, in place, the entries of a TIFF block that the route
// never reads and whose decoders can fail on their own: XMLPacket, IPTC-NAA and
// ImageResources in IFD0 and MakerNote in the Exif IFDs. Walks only IFD0 and the
// Exif and GPS IFDs it points to, touching only entries that lie wholly inside the
// block; whatever it cannot walk it leaves as it is, for Exiv2 to judge.
// Throws MetadataFault when a value of the GPS position or DateTimeOriginal lies
// outside the block or in its TIFF header. Returns how many entries it hid.
std::size_t hide_unread_entries(unsigned char* tiff, std::size_t size);

} // namespace route
