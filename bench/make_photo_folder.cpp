// Writes a folder of realistic test photos: JPEGs (or PNGs) whose EXIF block is the
// size cameras write (maker-note-sized blob, thumbnail, usual tags), each with its
// own position and capture time, and a share of them without GPS. Exiv2 writes a
// PNG's EXIF as ImageMagick does, a zTXt "Raw profile type exif" in hex.
//
//   make_photo_folder FOLDER COUNT [SHARE_WITHOUT_GPS [jpg|png]]
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// A 16x16 grey image, a baseline JPEG or a PNG: the image data is irrelevant, only
// its metadata is read.
std::vector<unsigned char> tiny_image(const std::string& format) {
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() /
      ("orvella-bench-" + std::to_string(::getpid()) + "." + format);
  const std::string command = "convert -size 16x16 xc:gray -quality 80 '" + scratch.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "make_photo_folder: ImageMagick's convert failed\n");
    std::exit(1);
  }
  std::ifstream in(scratch, std::ios::binary);
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(scratch);
  return bytes;
}

Exiv2::URationalValue dms(double degrees) {
  const double a = std::fabs(degrees);
  const auto d = static_cast<std::uint32_t>(a);
  const auto m = static_cast<std::uint32_t>((a - d) * 60);
  const auto s = static_cast<std::uint32_t>(std::lround(((a - d) * 60 - m) * 60 * 10000));
  Exiv2::URationalValue value;
  value.value_.push_back({d, 1});
  value.value_.push_back({m, 1});
  value.value_.push_back({s, 10000});
  return value;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_photo_folder FOLDER COUNT [SHARE_WITHOUT_GPS [jpg|png]]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const long count = std::atol(argv[2]);
  const double share_without_gps = argc > 3 ? std::atof(argv[3]) : 0.1;
  const std::string format = argc > 4 ? argv[4] : "jpg";
  if (format != "jpg" && format != "png") {
    std::fprintf(stderr, "make_photo_folder: the format is jpg or png, not %s\n", format.c_str());
    return 2;
  }
  std::filesystem::create_directories(folder);
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);

  const std::vector<unsigned char> image_bytes = tiny_image(format);
  // The thumbnail is a JPEG whatever the photo's format.
  const std::vector<unsigned char> jpeg = format == "jpg" ? image_bytes : tiny_image("jpg");
  std::mt19937_64 random(20261216);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<double> unit(0.0, 1.0);

  // What a camera puts in an ordinary photo: 20 KB of maker note, a 12 KB thumbnail.
  std::vector<Exiv2::byte> maker_note(20000);
  for (auto& b : maker_note) b = static_cast<Exiv2::byte>(byte(random));
  std::vector<Exiv2::byte> thumbnail(jpeg.begin(), jpeg.end());
  thumbnail.resize(12000, 0);

  double lat = 47.3769, lon = 8.5417;
  for (long i = 0; i < count; ++i) {
    lat += (unit(random) - 0.5) * 0.001;
    lon += (unit(random) - 0.5) * 0.001;

    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "BenchCam";
    exif["Exif.Image.Model"] = "BenchCam 1";
    exif["Exif.Image.Software"] = "make_photo_folder";
    exif["Exif.Image.Orientation"] = std::uint16_t(1);
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t(100);
    const long seconds = 8 * 3600 + i * 7;
    char date[32];
    std::snprintf(date, sizeof date, "2024:%02ld:%02ld %02ld:%02ld:%02ld", 6 + (seconds / 86400) / 28 % 6,
                  1 + (seconds / 86400) % 28, (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60);
    exif["Exif.Photo.DateTimeOriginal"] = date;
    exif["Exif.Image.DateTime"] = date;
    Exiv2::DataValue note(maker_note.data(), static_cast<long>(maker_note.size()));
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    if (unit(random) >= share_without_gps) {
      exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
      exif["Exif.GPSInfo.GPSLatitudeRef"] = lat < 0 ? "S" : "N";
      exif["Exif.GPSInfo.GPSLongitudeRef"] = lon < 0 ? "W" : "E";
      auto lat_value = dms(lat);
      auto lon_value = dms(lon);
      exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &lat_value);
      exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), &lon_value);
      exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(4080, 10);
      exif["Exif.GPSInfo.GPSMapDatum"] = "WGS-84";
    }
    Exiv2::ExifThumb thumb(exif);
    thumb.setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));

    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06ld.%s", i, format.c_str());
    const std::filesystem::path file = folder / name;
    {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(image_bytes.data()),
                static_cast<std::streamsize>(image_bytes.size()));
    }
    auto image = Exiv2::ImageFactory::open(file.string());
    image->setExifData(exif);
    image->writeMetadata();
  }
  return 0;
}
