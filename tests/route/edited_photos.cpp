// Writes edited copies of the sample photos' EXIF blocks, for comparing what every
// build's reader makes of them (edited_photo_results_as_recorded). Each file carries
// one edit of a class below, in a JPEG (an APP1 Exif segment and the least image
// data a walk to SOS needs) or a PNG (an eXIf chunk, or a zTXt raw profile as
// ImageMagick writes it). Everything comes from a fixed seed through our own PRNG,
// so that the files are the same on every system, standard library and run.
//
//   edited_photos PHOTO_FOLDER OUT_FOLDER COUNT   (OUT_FOLDER is emptied first)
//
// Edit classes:
//   field   the type, count or value/offset word of GPS entries 1 to 4, of
//           DateTimeOriginal or of the GPS/Exif IFD pointers, set to a value likely
//           to matter (0, the header, the block's end and past it, 2^31, ...)
//   rational a word of the latitude's or longitude's rationals: 0 denominators,
//           huge numerators, degrees or minutes that put the position off the Earth
//   flips   a few random byte flips, mostly in the IFDs and their values
//   cut     the block cut short
//   wrap    byte flips in the container: the segment or chunk header, the profile's
//           hex text and its framing
#include "support/png_builder.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint64_t seed = 0x0E7D17ED5EEDULL;

// splitmix64: the same numbers on every platform, unlike the standard distributions.
class Random {
public:
  explicit Random(std::uint64_t state) : state_(state) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // Uniform enough in [0, n) for test data; n > 0.
  std::uint32_t below(std::uint64_t n) { return static_cast<std::uint32_t>(next() % n); }

  std::uint32_t word() { return static_cast<std::uint32_t>(next() >> 32); }

  bool chance(unsigned percent) { return below(100) < percent; }

  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

private:
  std::uint64_t state_;
};

// Little- or big-endian access to a TIFF block, checked against its size.
struct Tiff {
  Bytes bytes;
  bool big_endian = false;

  bool holds(std::uint64_t at, std::uint64_t count) const {
    return at <= bytes.size() && count <= bytes.size() - at;
  }
  std::uint16_t u16(std::size_t at) const {
    const unsigned a = bytes[at];
    const unsigned b = bytes[at + 1];
    return static_cast<std::uint16_t>(big_endian ? a << 8 | b : b << 8 | a);
  }
  std::uint32_t u32(std::size_t at) const {
    const std::uint32_t a = u16(at);
    const std::uint32_t b = u16(at + 2);
    return big_endian ? a << 16 | b : b << 16 | a;
  }
  void set_u16(std::size_t at, std::uint16_t v) {
    bytes[at + (big_endian ? 0 : 1)] = static_cast<unsigned char>(v >> 8);
    bytes[at + (big_endian ? 1 : 0)] = static_cast<unsigned char>(v & 0xFF);
  }
  void set_u32(std::size_t at, std::uint32_t v) {
    set_u16(at + (big_endian ? 0 : 2), static_cast<std::uint16_t>(v >> 16));
    set_u16(at + (big_endian ? 2 : 0), static_cast<std::uint16_t>(v & 0xFFFF));
  }
};

// Where the entries an edit aims at lie in one sample's block (entry offsets).
struct Layout {
  std::optional<std::size_t> gps_pointer, exif_pointer, date_time_original;
  std::array<std::optional<std::size_t>, 4> gps;  // GPS tags 1 to 4
  std::size_t ifd_end = 0;                        // past the last IFD walked
};

std::optional<std::size_t> find_entry(const Tiff& tiff, std::uint32_t ifd, std::uint16_t tag,
                                      std::size_t& ifd_end) {
  if (!tiff.holds(ifd, 2)) return std::nullopt;
  const std::uint16_t count = tiff.u16(ifd);
  std::optional<std::size_t> found;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t{i} * 12;
    if (!tiff.holds(entry, 12)) break;
    if (tiff.u16(entry) == tag && !found) found = entry;
    ifd_end = std::max(ifd_end, entry + 12);
  }
  return found;
}

Layout layout_of(const Tiff& tiff) {
  Layout layout;
  const std::uint32_t ifd0 = tiff.u32(4);
  layout.gps_pointer = find_entry(tiff, ifd0, 0x8825, layout.ifd_end);
  layout.exif_pointer = find_entry(tiff, ifd0, 0x8769, layout.ifd_end);
  if (layout.exif_pointer) {
    layout.date_time_original =
        find_entry(tiff, tiff.u32(*layout.exif_pointer + 8), 0x9003, layout.ifd_end);
  }
  if (layout.gps_pointer) {
    const std::uint32_t gps_ifd = tiff.u32(*layout.gps_pointer + 8);
    for (std::uint16_t tag = 1; tag <= 4; ++tag) {
      layout.gps[tag - 1] = find_entry(tiff, gps_ifd, tag, layout.ifd_end);
    }
  }
  return layout;
}

struct Sample {
  std::string stem;
  Tiff tiff;
  Layout layout;
};

// The TIFF block of the first APP1 Exif segment of a JPEG.
std::optional<Bytes> jpeg_tiff_block(const Bytes& jpeg) {
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const unsigned marker = jpeg[pos + 1];
    const std::size_t length = std::size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3];
    if (marker == 0xDA || length < 2 || pos + 2 + length > jpeg.size()) break;
    static constexpr unsigned char exif_id[] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xE1 && length > 8 && std::equal(exif_id, exif_id + 6, jpeg.begin() + static_cast<long>(pos) + 4)) {
      return Bytes(jpeg.begin() + static_cast<long>(pos) + 10,
                   jpeg.begin() + static_cast<long>(pos + 2 + length));
    }
    pos += 2 + length;
  }
  return std::nullopt;
}

Bytes read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- the edits ----

// A value for an entry's value/offset word: the places that catch readers out.
std::uint32_t offset_value(Random& random, std::uint32_t original, std::size_t size,
                           const Tiff& tiff, const Layout& layout) {
  const auto block = static_cast<std::uint32_t>(size);
  switch (random.below(14)) {
    case 0: return 0;
    case 1: return random.below(8);  // inside the TIFF header
    case 2: return 8;
    case 3: return block - 1 - random.below(8);
    case 4: return block;
    case 5: return block + 1 + random.below(64);
    case 6: return block + random.below(1u << 20);
    case 7: return random.pick(std::array<std::uint32_t, 4>{0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF8});
    case 8: return original + 1 + random.below(8);
    case 9: return original - 1 - random.below(8);
    case 10: return random.below(block);
    case 11: return random.word();
    case 12: {  // another wanted entry's value
      std::vector<std::uint32_t> others;
      for (const auto& entry : layout.gps) {
        if (entry) others.push_back(tiff.u32(*entry + 8));
      }
      if (layout.date_time_original) others.push_back(tiff.u32(*layout.date_time_original + 8));
      return others.empty() ? 0 : others[random.below(others.size())];
    }
    default: return static_cast<std::uint32_t>(layout.ifd_end) + random.below(64);
  }
}

std::uint32_t count_value(Random& random, std::uint32_t original) {
  switch (random.below(8)) {
    case 0: return 0;
    case 1: return 1 + random.below(5);
    case 2: return original + 1;
    case 3: return original - 1;
    case 4: return original * 2;
    case 5: return random.pick(std::array<std::uint32_t, 5>{0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x40000000, 0x10000});
    case 6: return random.below(256);
    default: return random.word();
  }
}

std::uint16_t type_value(Random& random) {
  if (random.chance(85)) return static_cast<std::uint16_t>(random.below(15));
  return random.pick(std::array<std::uint16_t, 4>{0xFFFF, 0x8005, 0x0105, 0x0200});
}

// Sets a field of one targeted entry; returns the part of the file name that says which.
std::string edit_field(Random& random, Tiff& tiff, const Layout& layout) {
  struct Target {
    const char* name;
    std::optional<std::size_t> entry;
  };
  std::vector<Target> targets;
  for (std::size_t i = 0; i < layout.gps.size(); ++i) {
    static constexpr std::array<const char*, 4> names = {"gps1", "gps2", "gps3", "gps4"};
    if (layout.gps[i]) targets.push_back({names[i], layout.gps[i]});
  }
  if (layout.date_time_original) targets.push_back({"dto", layout.date_time_original});
  if (layout.gps_pointer) targets.push_back({"gpsifd", layout.gps_pointer});
  if (layout.exif_pointer) targets.push_back({"exififd", layout.exif_pointer});
  const Target& target = targets[random.below(targets.size())];
  const std::size_t entry = *target.entry;
  std::string name = target.name;
  // Most edits change one field; some change the offset with the type or count.
  const unsigned what = random.below(10);
  if (what < 3 || what == 9) {
    tiff.set_u16(entry + 2, type_value(random));
    name += "-type";
  }
  if ((what >= 3 && what < 6) || what == 8) {
    tiff.set_u32(entry + 4, count_value(random, tiff.u32(entry + 4)));
    name += "-count";
  }
  if (what >= 6) {
    tiff.set_u32(entry + 8, offset_value(random, tiff.u32(entry + 8), tiff.bytes.size(), tiff, layout));
    name += "-offset";
  }
  return name;
}

// Rewrites words of the latitude's or longitude's rationals where they lie in the block.
std::string edit_rational(Random& random, Tiff& tiff, const Layout& layout) {
  const bool latitude = random.chance(50);
  const auto& entry = layout.gps[latitude ? 1 : 3];
  std::string name = latitude ? "lat" : "lon";
  if (!entry) return name + "-none";
  const std::uint32_t values = tiff.u32(*entry + 8);
  if (!tiff.holds(values, 24)) return name + "-outside";
  const auto word_at = [&](unsigned i) { return static_cast<std::size_t>(values) + 4 * i; };
  switch (random.below(6)) {
    case 0:  // a zero denominator
      tiff.set_u32(word_at(2 * random.below(3) + 1), 0);
      return name + "-den0";
    case 1: {  // a huge numerator
      static constexpr std::array<std::uint32_t, 4> huge = {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 4000000000u};
      tiff.set_u32(word_at(2 * random.below(3)), random.pick(huge));
      return name + "-huge";
    }
    case 2: {  // degrees beyond the pole or the date line, in various denominators
      const std::uint32_t denominator = random.pick(std::array<std::uint32_t, 4>{1, 10, 100, 1000000});
      const std::uint32_t limit = latitude ? 90 : 180;
      const std::uint32_t degrees = random.chance(50) ? limit : limit + 1 + random.below(720);
      tiff.set_u32(word_at(0), degrees * denominator);
      tiff.set_u32(word_at(1), denominator);
      return name + "-deg" + std::to_string(degrees);
    }
    case 3: {  // minutes or seconds that carry the value over the limit
      const std::uint32_t limit = latitude ? 90 : 180;
      tiff.set_u32(word_at(0), limit - random.below(2));
      tiff.set_u32(word_at(1), 1);
      const bool minutes = random.chance(50);
      tiff.set_u32(word_at(minutes ? 2 : 4), minutes ? 60 + random.below(6000) : 3600 + random.below(360000));
      tiff.set_u32(word_at(minutes ? 3 : 5), 1);
      return name + (minutes ? "-min" : "-sec") + "-over";
    }
    case 4: {  // all zero but the denominators: 0.0 is a place on the Earth
      for (unsigned i = 0; i < 3; ++i) {
        tiff.set_u32(word_at(2 * i), 0);
        tiff.set_u32(word_at(2 * i + 1), 1 + random.below(3));
      }
      return name + "-zero";
    }
    default: {  // any word, any value
      const unsigned i = random.below(6);
      tiff.set_u32(word_at(i), random.chance(50) ? random.word() : random.below(1000));
      return name + "-word" + std::to_string(i);
    }
  }
}

// Flips a few bytes, most of them in the IFDs and their values near the block's start.
std::string edit_flips(Random& random, Bytes& bytes, std::size_t hot_end) {
  const unsigned flips = 1 + random.below(random.chance(70) ? 3 : 12);
  for (unsigned i = 0; i < flips; ++i) {
    const std::size_t span = random.chance(75) ? std::min(hot_end, bytes.size()) : bytes.size();
    const std::size_t at = random.below(span);
    bytes[at] ^= static_cast<unsigned char>(random.chance(50) ? 1u << random.below(8) : 1 + random.below(255));
  }
  return "flips" + std::to_string(flips);
}

std::string edit_cut(Random& random, Bytes& bytes, std::size_t hot_end) {
  const std::size_t keep = random.chance(70) ? 1 + random.below(std::min(hot_end, bytes.size()) - 1)
                                             : 1 + random.below(bytes.size() - 1);
  bytes.resize(keep);
  return "cut" + std::to_string(keep);
}

// ---- the containers ----

std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

void append_chunk(Bytes& out, const char* type, const Bytes& data) {
  const std::string chunk = support::png_chunk(type, as_text(data));
  out.insert(out.end(), chunk.begin(), chunk.end());
}

Bytes zlib_stored(const Bytes& data) {
  const std::string stream = support::zlib_stored(as_text(data));
  return Bytes(stream.begin(), stream.end());
}

// ImageMagick's raw profile: "\nexif\n%8lu\n" and the bytes in hex, 72 digits a line.
Bytes raw_profile(const Bytes& exif) {
  char head[32];
  std::snprintf(head, sizeof head, "\nexif\n%8lu\n", static_cast<unsigned long>(exif.size()));
  std::string text = head;
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < exif.size(); ++i) {
    text += hex[exif[i] >> 4];
    text += hex[exif[i] & 0x0F];
    if (i % 36 == 35) text += '\n';
  }
  text += '\n';
  return Bytes(text.begin(), text.end());
}

enum class Container { jpeg, png_exif, png_profile };

Bytes with_exif_id(const Bytes& tiff) {
  Bytes out = {'E', 'x', 'i', 'f', 0, 0};
  out.insert(out.end(), tiff.begin(), tiff.end());
  return out;
}

// Flips bytes of the container; `[from, to)` is where they may land.
void flip_range(Random& random, Bytes& file, std::size_t from, std::size_t to) {
  const unsigned flips = 1 + random.below(3);
  for (unsigned i = 0; i < flips && from < to; ++i) {
    file[from + random.below(to - from)] ^= static_cast<unsigned char>(1 + random.below(255));
  }
}

Bytes jpeg_file(const Bytes& tiff, Random* wrap) {
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE1};
  const std::size_t length = 2 + 6 + tiff.size();
  out.push_back(static_cast<unsigned char>((length >> 8) & 0xFF));
  out.push_back(static_cast<unsigned char>(length & 0xFF));
  const Bytes payload = with_exif_id(tiff);
  out.insert(out.end(), payload.begin(), payload.end());
  const std::size_t rest = out.size();
  // SOS header for one component, two bytes of scan data, EOI.
  static constexpr unsigned char sos[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xFF, 0xD9};
  out.insert(out.end(), std::begin(sos), std::end(sos));
  if (wrap != nullptr) {
    // The segment's marker, length and identifier, or the SOS that follows.
    if (wrap->chance(80)) {
      flip_range(*wrap, out, 2, 12);
    } else {
      flip_range(*wrap, out, rest, out.size());
    }
  }
  return out;
}

Bytes png_file(const Bytes& tiff, bool profile, Random* wrap) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  append_chunk(out, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
  const std::size_t chunk = out.size();
  Bytes text_region;  // [start, end) of the hex text inside the file, for zTXt
  if (profile) {
    static constexpr char keyword[] = "Raw profile type exif";
    Bytes data(keyword, keyword + sizeof keyword);  // with its NUL
    data.push_back(0);                               // compression method: deflate
    Bytes text = raw_profile(with_exif_id(tiff));
    if (wrap != nullptr && wrap->chance(60)) {
      // Edits of the hex text, as a careless editor makes them.
      const unsigned n = 1 + wrap->below(4);
      for (unsigned i = 0; i < n; ++i) {
        unsigned char& c = text[wrap->below(text.size())];
        static constexpr std::array<unsigned char, 8> odd = {'A', 'F', 'g', ' ', '\n', '\0', '0', 'f'};
        c = wrap->chance(50) ? wrap->pick(odd) : static_cast<unsigned char>(c ^ (1 + wrap->below(255)));
      }
      wrap = nullptr;
    }
    const Bytes stream = zlib_stored(text);
    data.insert(data.end(), stream.begin(), stream.end());
    append_chunk(out, "zTXt", data);
  } else {
    append_chunk(out, "eXIf", tiff);
  }
  const std::size_t chunk_end = out.size();
  // One grey pixel: filter byte and value.
  append_chunk(out, "IDAT", zlib_stored({0, 0}));
  append_chunk(out, "IEND", {});
  if (wrap != nullptr) {
    // The chunk's length and type, the keyword and the zlib framing, or the CRC.
    const unsigned where = wrap->below(3);
    if (where == 0) {
      flip_range(*wrap, out, chunk, chunk + 8);
    } else if (where == 1) {
      flip_range(*wrap, out, chunk + 8, std::min(chunk + 8 + (profile ? 30 : 16), chunk_end));
    } else {
      flip_range(*wrap, out, chunk_end - 4, chunk_end);
    }
  }
  return out;
}

bool write_file(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: edited_photos PHOTO_FOLDER OUT_FOLDER COUNT\n";
    return 2;
  }
  const fs::path photos = argv[1];
  const fs::path out_folder = argv[2];
  const long count = std::strtol(argv[3], nullptr, 10);

  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(photos)) {
    if (entry.is_regular_file() && entry.path().extension() == ".jpg") names.push_back(entry.path());
  }
  std::sort(names.begin(), names.end());
  std::vector<Sample> samples;
  for (const fs::path& name : names) {
    const std::optional<Bytes> block = jpeg_tiff_block(read_file(name));
    if (!block || block->size() < 8) continue;
    Sample sample{name.stem().string(), Tiff{*block, (*block)[0] == 'M'}, {}};
    sample.layout = layout_of(sample.tiff);
    samples.push_back(std::move(sample));
  }
  if (samples.empty() || count <= 0) {
    std::cerr << "edited_photos: no photo with an EXIF segment in " << photos.string() << "\n";
    return 1;
  }

  // The folder holds this tool's files only: a run with another count leaves none behind.
  std::error_code error;
  fs::remove_all(out_folder, error);
  if (!error) fs::create_directories(out_folder, error);
  if (error) {
    std::cerr << "edited_photos: cannot make " << out_folder.string() << ": " << error.message() << "\n";
    return 1;
  }
  for (long i = 0; i < count; ++i) {
    // Each file has its own stream, so that a file does not change with the count.
    Random random(seed ^ (static_cast<std::uint64_t>(i) * 0xD1B54A32D192ED03ULL));
    const Sample& sample = samples[random.below(samples.size())];
    Tiff tiff = sample.tiff;
    const std::size_t hot_end = sample.layout.ifd_end + 256;
    const unsigned roll = random.below(100);
    std::string edit;
    bool wrap = false;
    const bool has_position = sample.layout.gps[1] && sample.layout.gps[3];
    if (roll < 45 || (roll < 63 && !has_position)) {
      edit = edit_field(random, tiff, sample.layout);
    } else if (roll < 63) {
      edit = edit_rational(random, tiff, sample.layout);
    } else if (roll < 88) {
      edit = edit_flips(random, tiff.bytes, hot_end);
    } else if (roll < 93) {
      edit = edit_cut(random, tiff.bytes, hot_end);
    } else {
      edit = "wrap";
      wrap = true;
    }
    const auto container = static_cast<Container>(random.chance(50) ? 0 : 1 + random.below(2));
    Bytes file;
    const char* extension = ".jpg";
    switch (container) {
      case Container::jpeg:
        file = jpeg_file(tiff.bytes, wrap ? &random : nullptr);
        break;
      case Container::png_exif:
        file = png_file(tiff.bytes, false, wrap ? &random : nullptr);
        extension = ".png";
        break;
      case Container::png_profile:
        file = png_file(tiff.bytes, true, wrap ? &random : nullptr);
        edit = "ztxt-" + edit;
        extension = ".png";
        break;
    }
    char number[24];
    std::snprintf(number, sizeof number, "%04ld", i);
    const fs::path target = out_folder / (std::string(number) + "-" + sample.stem + "-" + edit + extension);
    if (!write_file(target, file)) {
      std::cerr << "edited_photos: cannot write " << target.string() << "\n";
      return 1;
    }
  }
  return 0;
}
