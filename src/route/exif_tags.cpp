/*
 * Decodes an extracted TIFF block with Exiv2 and copies out the GPS latitude and longitude, their
 * references and the original capture time. decode_exif_tags first mutes Exiv2's logging, then
 * looks up each wanted_tags key and stores the converted ExifTag through that entry's member
 * pointer. to_exif_tag keeps rationals as numbers and ASCII values as text; any other type keeps
 * only its type name.
 */
#include "route/exif_tags.hpp"

#include "route/errors.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

// Exiv2 0.27 declares its smart pointers as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/types.hpp>
#include <exiv2/value.hpp>
#include <exiv2/version.hpp>

namespace route {

namespace {

void ignore_exiv2_message(int, const char*) {}

// Exiv2 writes reader warnings to standard error by default; a run reports
// only through its console area and its one failure report.
void silence_exiv2() {
  // A function-local static runs this lambda once per process, even across threads, so the level
  // and handler are set only on the first call.
  static const bool silenced = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(ignore_exiv2_message);
    return true;
  }();
  static_cast<void>(silenced);
}

void keep_up_to_nul(std::string& text) {
  const auto nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
}

ExifTag to_exif_tag(const Exiv2::Value& value) {
  ExifTag tag;
  const Exiv2::TypeId type = value.typeId();
  const char* type_name = Exiv2::TypeInfo::typeName(type);
  tag.type_name = type_name != nullptr ? type_name : "unknown";

  if (type == Exiv2::unsignedRational) {
    // If the value is not of the expected Exiv2 class, the tag keeps only its type name and
    // is_rational stays false.
    if (const auto* rationals = dynamic_cast<const Exiv2::URationalValue*>(&value)) {
      tag.is_rational = true;
      tag.rationals.reserve(rationals->value_.size());
      for (const auto& [numerator, denominator] : rationals->value_) {
        tag.rationals.push_back({numerator, denominator});
      }
    }
  } else if (type == Exiv2::signedRational) {
    // Some writers store GPS values as signed rationals; they mean the same while none is negative.
    if (const auto* rationals = dynamic_cast<const Exiv2::RationalValue*>(&value)) {
      const bool negative = std::any_of(rationals->value_.begin(), rationals->value_.end(),
                                        [](const auto& r) { return r.first < 0 || r.second < 0; });
      // A negative part marks the type name and leaves is_rational false, so the tag is treated
      // like any non-rational type; otherwise each part fits uint32 unchanged.
      if (negative) {
        tag.type_name += " with a negative value";
      } else {
        tag.is_rational = true;
        tag.rationals.reserve(rationals->value_.size());
        for (const auto& [numerator, denominator] : rationals->value_) {
          tag.rationals.push_back(
              {static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator)});
        }
      }
    }
  } else if (type == Exiv2::asciiString) {
    tag.is_text = true;
    if (const auto* ascii = dynamic_cast<const Exiv2::AsciiValue*>(&value)) {
      tag.text = ascii->value_;
    } else {
      tag.text = value.toString();
    }
    // Text is cut at its first NUL, so padding after the string does not reach the caller.
    keep_up_to_nul(tag.text);
  }
  return tag;
}

struct WantedTag {
  const char* exiv2_key;
  std::optional<ExifTag> TagRecord::*field;
};

constexpr std::array<WantedTag, 5> wanted_tags = {{
    {"Exif.GPSInfo.GPSLatitudeRef", &TagRecord::gps_latitude_ref},
    {"Exif.GPSInfo.GPSLongitudeRef", &TagRecord::gps_longitude_ref},
    {"Exif.GPSInfo.GPSLatitude", &TagRecord::gps_latitude},
    {"Exif.GPSInfo.GPSLongitude", &TagRecord::gps_longitude},
    {"Exif.Photo.DateTimeOriginal", &TagRecord::date_time_original},
}};

const std::array<Exiv2::ExifKey, wanted_tags.size()>& wanted_keys() {
  // Built once, in the same order as wanted_tags: index i here must match index i there, so a new
  // wanted tag needs a key added in both places.
  static const std::array<Exiv2::ExifKey, wanted_tags.size()> keys = {
      Exiv2::ExifKey(wanted_tags[0].exiv2_key), Exiv2::ExifKey(wanted_tags[1].exiv2_key),
      Exiv2::ExifKey(wanted_tags[2].exiv2_key), Exiv2::ExifKey(wanted_tags[3].exiv2_key),
      Exiv2::ExifKey(wanted_tags[4].exiv2_key)};
  return keys;
}

} // namespace

TagRecord decode_exif_tags(const ExifBlock& block) {
  silence_exiv2();
  // A block without TIFF data gives a record with every field unset, and Exiv2 is not called.
  if (block.tiff.empty()) {
    return {};
  }
  // Exiv2 decodes the TIFF block alone: the container was taken apart by the reader,
  // never by Exiv2's own detection, which also tries parsers unsafe on hostile input.
  Exiv2::ExifData exif;
  const auto* tiff = reinterpret_cast<const Exiv2::byte*>(block.tiff.data());
  const auto order =
      Exiv2::ExifParser::decode(exif, tiff, static_cast<std::uint32_t>(block.tiff.size()));
  // An undecodable block is reported as MetadataFault, which the reader passes on as a PhotoError
  // naming the file.
  if (order == Exiv2::invalidByteOrder) {
    throw MetadataFault("its EXIF block is damaged");
  }
  TagRecord tags;
  const auto& keys = wanted_keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto found = exif.findKey(keys[i]);
    if (found != exif.end()) {
      // A key absent from the block leaves its field nullopt; for a present key, the first match
      // is converted.
      tags.*wanted_tags[i].field = to_exif_tag(found->value());
    }
  }
  return tags;
}

} // namespace route

#pragma GCC diagnostic pop
