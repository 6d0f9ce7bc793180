// The one reading of a PNG text chunk and of the raw EXIF profile in it, row by row.
#include "route/png_text_chunk.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

using namespace std::string_literals;

// What a reading gave: the bytes, no profile, or the failure's message.
struct Outcome {
  // Holds a value when the reading returned one. Left empty, it means no profile.
  std::optional<std::string> bytes;
  // Non-empty only when the reading threw, and then it is the exception's what().
  std::string message;
};

// Compares both fields, so EXPECT_EQ tells a failure from no profile, and no profile from an empty
// string of bytes.
bool operator==(const Outcome& a, const Outcome& b) {
  return a.bytes == b.bytes && a.message == b.message;
}

// Lets gtest print both sides when a row fails. A message is shown first, whatever the bytes hold.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  if (!o.message.empty()) return out << "failure \"" << o.message << "\"";
  if (!o.bytes) return out << "no profile";
  return out << "bytes \"" << *o.bytes << "\"";
}

Outcome bytes(std::string b) { return {std::move(b), {}}; }
// No bytes and no message: the reading ended without a profile and without throwing.
const Outcome no_profile{};
Outcome fails(std::string message) { return {std::nullopt, std::move(message)}; }

// Every raw-profile row is read as a zTXt chunk's text, which is why "zTXt" appears in the
// expected failure messages.
Outcome profile_of(const std::string& text) {
  try {
    return {route::raw_profile_bytes("zTXt", text), {}};
  } catch (const std::exception& e) {
    return fails(e.what());
  }
}

Outcome text_of(const std::string& type, const std::string& data) {
  try {
    return bytes(route::png_chunk_text(type, data));
  } catch (const std::exception& e) {
    return fails(e.what());
  }
}

// Deflates text into a zlib stream. compressBound gives enough room for any input, and the string
// is cut back to the size compress wrote.
std::string deflated(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
           static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

// Messages that the reader's failures carry. The rows compare them exactly.
const std::string corrupted = "corrupted image metadata";
const std::string unreadable = "Failed to read image data";

TEST(PngTextChunk, RawProfileIsReadLeniently) {
  struct Row {
    std::string name;
    std::string text;
    Outcome expected;
  };
  // The first row, worked through: the first character is skipped, "exif" fills the next line,
  // blanks come before the length 4, and the hex pairs 45 78 69 66 give the four bytes "Exif".
  const std::vector<Row> rows = {
      {"as ImageMagick writes it", "\nexif\n       4\n45786966\n", bytes("Exif")},
      {"digits over lines and blanks", "\nexif\n4\n45 78\n69\n66", bytes("Exif")},
      {"more digits than the length", "\nexif\n2\n4578696600", bytes("Ex")},
      {"upper-case digits are skipped", "\nexif\n2\n45A78\n", bytes("Ex")},
      {"anything else is skipped too", "\nexif\n2\n4g5-7z8\n", bytes("Ex")},
      {"the first character is never looked at", "Xexif\n2\n4578", bytes("Ex")},
      {"any character ends the length", "\nexif\n2x4578", bytes("Ex")},
      {"blanks, newlines and NULs before the length", "\nexif\n \n\0 2\n4578"s, bytes("Ex")},
      {"a NUL among the digits ends the profile", "\nexif\n2\n45\0" "78"s, no_profile},
      {"a length of 0", "\nexif\n0\n4578", no_profile},
      {"no length", "\nexif\nx4578", no_profile},
      {"digits that run out", "\nexif\n2\n45Z7", fails(corrupted)},
      {"digits that run out after skipped characters", "\nexif\n2\n457  ", fails(corrupted)},
      {"a length the text cannot hold", "\nexif\n4\n457800",
       fails("the raw EXIF profile in its PNG zTXt chunk claims 4 bytes, more than the 3 bytes "
             "its text can hold")},
      {"a length of more digits than a count has", "\nexif\n123456789012345678901234\nab",
       fails("the raw EXIF profile in its PNG zTXt chunk claims a length of 24 digits, more than "
             "the 1 bytes its text can hold")},
      {"empty", "", no_profile},
      {"one character", "\n", no_profile},
      {"no second line", "\nexif", no_profile},
      {"ends in the length", "\nexif\n12", no_profile},
      {"ends right after the length", "\nexif\n12\n", no_profile},
  };
  // SCOPED_TRACE puts the row's name on any failure, since the rows share one EXPECT_EQ.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(profile_of(row.text), row.expected);
  }
}

TEST(PngTextChunk, TextIsTakenOutOfEachChunkType) {
  // The keyword includes its NUL. After it, zTXt has one method byte, and iTXt has a flag byte, a
  // method byte, a NUL-ended language and a NUL-ended translated keyword.
  const std::string key = "Raw profile type exif\0"s;
  const std::string text = "\nexif\n4\n45786966\n";
  struct Row {
    std::string name;
    std::string type;
    std::string data;
    Outcome expected;
  };
  // In "iTXt, compressed", "\1\0\0\0" is flag 1, method 0, an empty language and an empty
  // translated keyword, so the deflated text follows at once.
  const std::vector<Row> rows = {
      {"tEXt", "tEXt", key + text, bytes(text)},
      {"zTXt", "zTXt", key + '\0' + deflated(text), bytes(text)},
      {"zTXt with trailing bytes after its stream", "zTXt", key + '\0' + deflated(text) + "xyz",
       bytes(text)},
      {"zTXt of another compression method", "zTXt", key + '\1' + deflated(text),
       fails(unreadable)},
      {"zTXt without a compression method", "zTXt", key, fails(corrupted)},
      {"zTXt with a cut stream", "zTXt", key + '\0' + deflated(text).substr(0, 8),
       fails(unreadable)},
      {"zTXt with a damaged stream", "zTXt", key + '\0' + "\x78\x9C\xFF\xFF\xFF\xFF"s,
       fails(unreadable)},
      // What inflates past 128 KiB, and past twice its compressed size, is refused.
      {"zTXt inflating to 200 KB", "zTXt", key + '\0' + deflated(std::string(200000, 'a')),
       fails(unreadable)},
      {"iTXt, uncompressed", "iTXt", key + "\0\0en\0exif\0"s + text, bytes(text)},
      {"iTXt, compressed", "iTXt", key + "\1\0\0\0"s + deflated(text), bytes(text)},
      {"iTXt with a compression flag of 2", "iTXt", key + "\2\0\0\0"s + text, fails(corrupted)},
      {"iTXt of another compression method", "iTXt", key + "\0\1\0\0"s + text, fails(corrupted)},
      {"iTXt without its translated keyword", "iTXt", key + "\0\0en"s + text, fails(corrupted)},
      {"a keyword without its NUL", "tEXt", "Raw profile type exif" + text, fails(unreadable)},
  };
  // Each row gives a chunk type and its data, and the result must match the expected bytes or
  // failure message.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(text_of(row.type, row.data), row.expected);
  }
}

} // namespace
