/*
 * Parses EXIF date-times and recognises their "unknown" forms by plain ASCII scanning.
 * parse_capture_time moves one position index through read_number and read_char and stops at the
 * first mismatch, then checks the fields against the calendar. is_unknown_capture_time checks a
 * fixed 19-character layout.
 */
#include "route/capture_time.hpp"

#include <cstddef>

namespace route {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The C locale's white space, without depending on the process locale.
bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads between `min_digits` and `max_digits` decimal digits at `pos`, advancing it.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t min_digits,
                               std::size_t max_digits) {
  int value = 0;
  std::size_t digits = 0;
  // At most max_digits digits are taken, so a four-digit year cannot overflow int, and a fifth
  // year digit then fails the following ':' check.
  while (pos < text.size() && digits < max_digits && is_digit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits < min_digits) {
    return std::nullopt;
  }
  return value;
}

bool read_char(std::string_view text, std::size_t& pos, char expected) {
  if (pos < text.size() && text[pos] == expected) {
    ++pos;
    return true;
  }
  return false;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Only reached for months 1 to 12, because is_valid tests the month before calling this; for
  // example, 2000 is a leap year and 1900 is not.
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

bool is_valid(const CaptureTime& t) {
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days_in_month(t.year, t.month) &&
         t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// Positions of the separators in the 19-character form "YYYY:MM:DD HH:MM:SS".
bool is_separator_position(std::size_t i) {
  return i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
}

} // namespace

std::optional<CaptureTime> parse_capture_time(std::string_view text) {
  CaptureTime t;
  std::size_t pos = 0;

  auto year = read_number(text, pos, 4, 4);
  if (!year || !read_char(text, pos, ':')) return std::nullopt;
  auto month = read_number(text, pos, 1, 2);
  if (!month || !read_char(text, pos, ':')) return std::nullopt;
  auto day = read_number(text, pos, 1, 2);
  if (!day) return std::nullopt;

  const std::size_t gap_start = pos;
  while (pos < text.size() && is_white_space(text[pos])) ++pos;
  // At least one white-space character must separate date and time, so "2021:03:0712:00:00" fails
  // here after the day reads "07".
  if (pos == gap_start) return std::nullopt;

  auto hour = read_number(text, pos, 1, 2);
  if (!hour || !read_char(text, pos, ':')) return std::nullopt;
  auto minute = read_number(text, pos, 1, 2);
  if (!minute || !read_char(text, pos, ':')) return std::nullopt;
  auto second = read_number(text, pos, 1, 2);
  // Any trailing text, white space included, makes the whole string invalid.
  if (!second || pos != text.size()) return std::nullopt;

  t.year = *year;
  t.month = *month;
  t.day = *day;
  t.hour = *hour;
  t.minute = *minute;
  t.second = *second;
  // For example, "2023:2:29 1:02:03" reads every field but fails here, because February 2023 has
  // 28 days.
  if (!is_valid(t)) return std::nullopt;
  return t;
}

bool is_unknown_capture_time(std::string_view text) {
  if (text.size() != 19) return false;
  bool all_blank = true;
  bool all_zero_digits = true;
  bool all_blank_digits = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    all_blank = all_blank && c == ' ';
    if (is_separator_position(i)) {
      if (c != (i == 10 ? ' ' : ':')) {
        all_zero_digits = false;
        all_blank_digits = false;
      }
    } else {
      all_zero_digits = all_zero_digits && c == '0';
      all_blank_digits = all_blank_digits && c == ' ';
    }
  }
  // "0000:00:00 00:00:00" sets all_zero_digits, and blanks with the colons and middle space kept
  // set all_blank_digits. Nineteen spaces set only all_blank, since a blank at a colon position
  // clears the other two.
  return all_blank || all_zero_digits || all_blank_digits;
}

} // namespace route
