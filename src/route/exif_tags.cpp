#include "route/exif_tags.hpp"

#include "route/errors.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Exiv2 0.27 declares its smart pointers as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/basicio.hpp>
#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/jpgimage.hpp>
#include <exiv2/pngimage.hpp>
#include <exiv2/types.hpp>
#include <exiv2/value.hpp>
#include <exiv2/version.hpp>

namespace route {

namespace {

#if EXIV2_TEST_VERSION(0, 28, 0)
using IoPtr = Exiv2::BasicIo::UniquePtr;
#else
using IoPtr = Exiv2::BasicIo::AutoPtr;
#endif

void ignore_exiv2_message(int, const char*) {}

// Exiv2 writes reader warnings to standard error by default; a run reports
// only through its console area and its one failure report.
void silence_exiv2() {
  static const bool silenced = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(ignore_exiv2_message);
    return true;
  }();
  static_cast<void>(silenced);
}

std::string system_reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }

private:
  int fd_;
};

enum class ImageKind { other, jpeg, png };

// O_NONBLOCK so that a FIFO named like a photo cannot stall the run at open().
FileDescriptor open_regular_file(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    throw PhotoError(file, system_reason("cannot open", errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    throw PhotoError(file, system_reason("cannot read", errno));
  }
  if (S_ISDIR(info.st_mode)) {
    throw PhotoError(file, "is a folder, not a photo");
  }
  if (!S_ISREG(info.st_mode)) {
    throw PhotoError(file, "is not a regular file");
  }
  return fd;
}

ImageKind sniff_image_kind(const FileDescriptor& fd, const std::filesystem::path& file) {
  static constexpr std::array<unsigned char, 3> jpeg_start = {0xFF, 0xD8, 0xFF};
  static constexpr std::array<unsigned char, 8> png_start = {0x89, 0x50, 0x4E, 0x47,
                                                             0x0D, 0x0A, 0x1A, 0x0A};
  std::array<unsigned char, 8> head{};
  std::size_t have = 0;
  while (have < head.size()) {
    const ssize_t got = ::pread(fd.get(), head.data() + have, head.size() - have,
                                static_cast<off_t>(have));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw PhotoError(file, system_reason("cannot read", errno));
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have >= jpeg_start.size() && std::equal(jpeg_start.begin(), jpeg_start.end(), head.begin())) {
    return ImageKind::jpeg;
  }
  if (have >= png_start.size() && std::equal(png_start.begin(), png_start.end(), head.begin())) {
    return ImageKind::png;
  }
  return ImageKind::other;
}

// The image class is chosen from the content already checked: Exiv2's own
// detection would also try formats whose parsers are not safe on hostile input.
std::unique_ptr<Exiv2::Image> make_image(ImageKind kind, const std::filesystem::path& file) {
  IoPtr io(new Exiv2::FileIo(file.string()));
  if (kind == ImageKind::jpeg) {
    return std::make_unique<Exiv2::JpegImage>(std::move(io), false);
  }
  return std::make_unique<Exiv2::PngImage>(std::move(io), false);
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
    keep_up_to_nul(tag.text);
  }
  return tag;
}

struct WantedTag {
  const char* exiv2_key;
  const char* tag_set_key;
};

constexpr std::array<WantedTag, 5> wanted_tags = {{
    {"Exif.GPSInfo.GPSLatitudeRef", gps_latitude_ref_key},
    {"Exif.GPSInfo.GPSLongitudeRef", gps_longitude_ref_key},
    {"Exif.GPSInfo.GPSLatitude", gps_latitude_key},
    {"Exif.GPSInfo.GPSLongitude", gps_longitude_key},
    {"Exif.Photo.DateTimeOriginal", date_time_original_key},
}};

const std::array<Exiv2::ExifKey, wanted_tags.size()>& wanted_keys() {
  static const std::array<Exiv2::ExifKey, wanted_tags.size()> keys = {
      Exiv2::ExifKey(wanted_tags[0].exiv2_key), Exiv2::ExifKey(wanted_tags[1].exiv2_key),
      Exiv2::ExifKey(wanted_tags[2].exiv2_key), Exiv2::ExifKey(wanted_tags[3].exiv2_key),
      Exiv2::ExifKey(wanted_tags[4].exiv2_key)};
  return keys;
}

} // namespace

TagSet read_exif_tags(const std::filesystem::path& file) {
  silence_exiv2();
  const FileDescriptor fd = open_regular_file(file);
  const ImageKind kind = sniff_image_kind(fd, file);
  if (kind == ImageKind::other) {
    return {};
  }

  TagSet tags;
  try {
    const auto image = make_image(kind, file);
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) {
      return tags;
    }
    const auto& keys = wanted_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto found = exif.findKey(keys[i]);
      if (found != exif.end()) {
        tags.emplace(wanted_tags[i].tag_set_key, to_exif_tag(found->value()));
      }
    }
  } catch (const std::exception& e) {
    // Exiv2 names the file in only some of its messages.
    throw PhotoError(file, e.what());
  }
  return tags;
}

} // namespace route

#pragma GCC diagnostic pop
