/*
 * Tests parse_capture_time and is_unknown_capture_time with tables of cases, each run under
 * SCOPED_TRACE so a failure names its case. The parser accepts "YYYY:MM:DD HH:MM:SS" with a
 * four-digit year, one- or two-digit other fields, and any run of blanks, tabs or newlines between
 * date and time. It rejects impossible calendar dates, out-of-range times, padding, signs, other
 * separators and any extra text. is_unknown_capture_time accepts only the exact all-zero form and
 * blank forms of the standard 19-character width, so it is stricter about layout than the parser.
 */
#include "route/capture_time.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using route::CaptureTime;
using route::is_unknown_capture_time;
using route::parse_capture_time;
using namespace std::string_literals;

// Prints fields with to_string and no padding, so a failure message shows 2024:06:05 as
// "2024-6-5"; an empty optional prints "nullopt".
std::string describe(const std::optional<CaptureTime>& t) {
  if (!t) return "nullopt";
  return std::to_string(t->year) + "-" + std::to_string(t->month) + "-" + std::to_string(t->day) +
         " " + std::to_string(t->hour) + ":" + std::to_string(t->minute) + ":" +
         std::to_string(t->second);
}

// The 2000 leap day passes because 2000 is divisible by 400, while the rejection table refuses 29
// February 1900.
TEST(ParseCaptureTime, AcceptsTheExifFormAndItsVariants) {
  struct Case {
    const char* name;
    std::string text;
    // Filled by brace lists that follow CaptureTime's declared member order.
    CaptureTime expected;
  };
  const std::vector<Case> cases = {
      {"two-digit fields", "2024:06:15 14:03:07", {2024, 6, 15, 14, 3, 7}},
      {"one-digit fields", "2024:6:5 4:3:7", {2024, 6, 5, 4, 3, 7}},
      {"mixed widths", "2024:06:5 4:03:7", {2024, 6, 5, 4, 3, 7}},
      {"tab between date and time", "2024:06:15\t14:03:07", {2024, 6, 15, 14, 3, 7}},
      {"several blanks", "2024:06:15   14:03:07", {2024, 6, 15, 14, 3, 7}},
      {"blanks and tabs", "2024:06:15 \t \t14:03:07", {2024, 6, 15, 14, 3, 7}},
      {"newline is white space", "2024:06:15\n14:03:07", {2024, 6, 15, 14, 3, 7}},
      {"leap day", "2024:02:29 12:00:00", {2024, 2, 29, 12, 0, 0}},
      {"leap day of a 400th year", "2000:02:29 00:00:00", {2000, 2, 29, 0, 0, 0}},
      {"last second of a year", "1999:12:31 23:59:59", {1999, 12, 31, 23, 59, 59}},
      {"first second of a year", "2024:01:01 00:00:00", {2024, 1, 1, 0, 0, 0}},
      {"30 April", "2024:04:30 08:15:00", {2024, 4, 30, 8, 15, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_capture_time(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    // describe runs only when the comparison fails, after ASSERT_TRUE has proved the value is
    // present.
    EXPECT_EQ(*parsed, c.expected) << describe(parsed);
  }
}

TEST(ParseCaptureTime, RejectsEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Zeros and blanks are refused here even though is_unknown_capture_time recognises them. The NUL
  // case uses the s literal so the string keeps the NUL and the "x"; a plain char pointer would
  // stop at the NUL and give a valid time.
  const std::vector<Case> cases = {
      {"29 February of a common year", "2023:02:29 12:00:00"},
      {"29 February of a century", "1900:02:29 12:00:00"},
      {"30 February", "2024:02:30 12:00:00"},
      {"31 April", "2024:04:31 12:00:00"},
      {"month 13", "2024:13:01 12:00:00"},
      {"month 0", "2024:00:10 12:00:00"},
      {"day 0", "2024:06:00 12:00:00"},
      {"day 32", "2024:01:32 12:00:00"},
      {"hour 24", "2024:06:15 24:00:00"},
      {"minute 60", "2024:06:15 14:60:07"},
      {"second 60", "2024:06:15 14:03:60"},
      {"all zeros", "0000:00:00 00:00:00"},
      {"blanks for digits", "    :  :     :  :  "},
      {"dashes in the date", "2024-06-15 14:03:07"},
      {"trailing Z", "2024:06:15 14:03:07Z"},
      {"trailing blank", "2024:06:15 14:03:07 "},
      {"leading blank", " 2024:06:15 14:03:07"},
      {"text after a NUL", "2024:06:15 14:03:07\0x"s},
      {"empty", ""},
      {"no gap", "2024:06:1514:03:07"},
      {"T between date and time", "2024:06:15T14:03:07"},
      {"no time", "2024:06:15"},
      {"no seconds", "2024:06:15 14:03"},
      {"colon after the seconds", "2024:06:15 14:03:07:"},
      {"one-digit year", "5:06:15 14:03:07"},
      {"three-digit year", "202:06:15 14:03:07"},
      {"five-digit year", "20245:06:15 14:03:07"},
      {"three-digit month", "2024:006:15 14:03:07"},
      {"three-digit day", "2024:06:015 14:03:07"},
      {"three-digit second", "2024:06:15 14:03:007"},
      {"empty minute", "2024:06:15 14::07"},
      {"signed month", "2024:+6:15 14:03:07"},
      {"blank-padded day", "2024:06: 5 14:03:07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_capture_time(c.text);
    EXPECT_FALSE(parsed.has_value()) << describe(parsed);
  }
}

// Checks that operator< orders by time: a one-second step, then a step across a year boundary.
TEST(ParseCaptureTime, ValuesCompareChronologically) {
  const auto earlier = parse_capture_time("2024:06:15 14:03:07");
  const auto later_second = parse_capture_time("2024:06:15 14:03:08");
  const auto next_year = parse_capture_time("2025:01:01 00:00:00");
  ASSERT_TRUE(earlier && later_second && next_year);
  EXPECT_LT(*earlier, *later_second);
  EXPECT_LT(*later_second, *next_year);
}

TEST(IsUnknownCaptureTime, RecognisesTheExifUnknownForms) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"all zeros", "0000:00:00 00:00:00", true},
      {"blanks for digits", "    :  :     :  :  ", true},
      {"whole field blank", std::string(19, ' '), true},
      {"a real time", "2024:06:15 14:03:07", false},
      {"zeros but one", "0000:00:00 00:00:01", false},
      {"zero date, real time", "0000:00:00 14:03:07", false},
      {"zeros with a wider gap", "0000:00:00  00:00:00", false},
      {"zeros with dashes", "0000-00-00 00:00:00", false},
      {"zeros and blanks mixed", "0000:00:00   :  :  ", false},
      {"empty", "", false},
      {"short blank field", std::string(18, ' '), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The quotes make leading, trailing and all-blank inputs visible in the failure message.
    EXPECT_EQ(is_unknown_capture_time(c.text), c.expected) << '"' << c.text << '"';
  }
}

} // namespace
