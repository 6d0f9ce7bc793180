/*
 * Checks the shell's two name conversions. display_text keeps valid UTF-8 and swaps each broken
 * sequence for one U+FFFD. native_path turns Tcl's UTF-8 text into a native path through the
 * system encoding, or into UTF-16 on Windows whatever the encoding.
 */
#include "shell/file_names.hpp"
#include "window_fixture.hpp"

#include <gtest/gtest.h>

#include <tcl.h>

#include <filesystem>
#include <string>
#include <vector>

namespace shell_test {
namespace {

TEST(ShellDisplayText, ValidUtf8StaysAndEachBrokenSequenceBecomesOneReplacement) {
  struct Row {
    const char* name;
    std::string native;
    std::string expected;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  // A sequence cut short yields one replacement for the whole prefix, while overlong forms,
  // surrogates and code points past U+10FFFF yield one per byte.
  const Row rows[] = {
      {"ascii", "IMG_0001.JPG", "IMG_0001.JPG"},
      {"two-byte", "caf\xC3\xA9.jpg", "caf\xC3\xA9.jpg"},
      {"three-byte", "\xE2\x82\xAC.png", "\xE2\x82\xAC.png"},
      {"four-byte", "\xF0\x9F\x93\xB7.jpg", "\xF0\x9F\x93\xB7.jpg"},
      {"latin-1 byte", "caf\xE9.jpg", "caf" + fffd + ".jpg"},
      {"two stray bytes", "\xFF\xFE", fffd + fffd},
      {"cut short at the end", "a\xE2\x82", "a" + fffd},
      {"cut short before ascii", "\xE2\x82x", fffd + "x"},
      {"lone continuation", "\x80x", fffd + "x"},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(shell::display_text(row.native), row.expected);
  }
}

TEST(ShellNativePath, ConvertsWithTheSystemEncodingWhereNamesAreBytes) {
  // Initialises Tcl's encoding support before any encoding is read or set.
  Tcl_FindExecutable(nullptr);
  // Kept so the system encoding can be set back after the rows change it.
  const std::string saved = Tcl_GetEncodingName(nullptr);
  struct Row {
    const char* encoding;
    const char* tcl_text;
    std::filesystem::path expected;
  };
  // Windows names are UTF-16, reached from Tcl's UTF-8 whatever the system encoding.
  const std::vector<Row> rows =
      names_are_native_bytes
          ? std::vector<Row>{{"utf-8", "/tmp/Trip #3 [x] $y {z}", "/tmp/Trip #3 [x] $y {z}"},
                             {"utf-8", "/tmp/caf\xC3\xA9", "/tmp/caf\xC3\xA9"},
                             {"iso8859-1", "/tmp/caf\xC3\xA9", "/tmp/caf\xE9"}}
          : std::vector<Row>{{"utf-8", "C:/Trip #3 [x] $y {z}", L"C:/Trip #3 [x] $y {z}"},
                             {"utf-8", "C:/Fotos Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC",
                              L"C:/Fotos Z\u00FCrich \u6771\u4EAC"},
                             {"iso8859-1", "C:/Fotos Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC",
                              L"C:/Fotos Z\u00FCrich \u6771\u4EAC"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.encoding) + " " + row.tcl_text);
    ASSERT_EQ(Tcl_SetSystemEncoding(nullptr, row.encoding), TCL_OK);
    // Compared as native strings, so byte paths and UTF-16 paths are each checked exactly.
    EXPECT_EQ(shell::native_path(row.tcl_text).native(), row.expected.native());
  }
  Tcl_SetSystemEncoding(nullptr, saved.c_str());
}

} // namespace
} // namespace shell_test
