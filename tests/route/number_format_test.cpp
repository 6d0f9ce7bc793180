/*
 * Checks route::append_number. It must append the shortest text that parses back to the same
 * double, bit for bit, and that text must fit the numeric literal grammar a script reads. It must
 * leave what the string already holds alone, and throw std::invalid_argument on NaN or infinity
 * without changing the string. A local grammar checker, tested first, backs the random round-trip
 * test.
 */
#include "route/number_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A JavaScript numeric literal, optionally negated, as a script or JSON reads it:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?(e[+-]?[0-9]+)?
bool is_script_number(std::string_view text) {
  // Consumes the leading ASCII digits from text and returns how many there were; zero means
  // required digits are missing.
  auto digits = [&text]() {
    std::size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9') {
      ++count;
    }
    text.remove_prefix(count);
    return count;
  };
  if (!text.empty() && text.front() == '-') {
    text.remove_prefix(1);
  }
  // Read before digits() consumes the text, so "01" is refused (two digits after a leading zero)
  // while "0" and "0.5" pass.
  const bool leading_zero = !text.empty() && text.front() == '0';
  const std::size_t integer_digits = digits();
  // No integer digits rejects "", "-" and ".5".
  if (integer_digits == 0 || (leading_zero && integer_digits > 1)) {
    return false;
  }
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    if (digits() == 0) {
      return false;
    }
  }
  // Only a lowercase e counts: in "1E5" the E is left over, so the final empty check fails.
  if (!text.empty() && text.front() == 'e') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      text.remove_prefix(1);
    }
    if (digits() == 0) {
      return false;
    }
  }
  // Anything left over, such as ",5" in "1,5", makes the text no number.
  return text.empty();
}

TEST(NumberFormat, ScriptNumberCheckKnowsTheGrammar) {
  for (std::string_view good : {"0", "-0", "48", "0.5", "-1.25", "1e-07", "1e+21", "5e-324"}) {
    EXPECT_TRUE(is_script_number(good)) << good;
  }
  for (std::string_view bad : {"", "-", "01", ".5", "5.", "1e", "1e+", "nan", "inf", "1,5", "+1", "1E5"}) {
    EXPECT_FALSE(is_script_number(bad)) << bad;
  }
}

std::string formatted(double value) {
  std::string text;
  route::append_number(text, value);
  return text;
}

double parsed(const std::string& text) {
  double value = 0.0;
  // Both checks together demand that the whole text is one parsed number with nothing trailing.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ec, std::errc()) << text;
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return value;
}

struct NumberCase {
  std::string name;
  double value;
  std::string expected;
};

TEST(NumberFormat, WritesTheShortestFormThatReadsBack) {
  const std::vector<NumberCase> cases = {
      {"integer", 48.0, "48"},
      {"zero", 0.0, "0"},
      {"negative zero keeps its sign", -0.0, "-0"},
      {"many digits", 52.52008333333333, "52.52008333333333"},
      {"sum that is not 0.3", 0.1 + 0.2, "0.30000000000000004"},
      {"0.3", 0.3, "0.3"},
      {"negative", -179.99, "-179.99"},
      {"small in exponent form", 1e-07, "1e-07"},
      {"smallest subnormal", 5e-324, "5e-324"},
      {"large in exponent form", 1e21, "1e+21"},
      {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const NumberCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(formatted(row.value), row.expected);
  }
}

TEST(NumberFormat, AppendsWithoutTouchingWhatIsThere) {
  std::string text = "[";
  route::append_number(text, 1.5);
  text += ',';
  route::append_number(text, -2.25);
  EXPECT_EQ(text, "[1.5,-2.25");
}

TEST(NumberFormat, EveryFormIsAScriptNumberThatReadsBackExactly) {
  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> degrees(-180.0, 180.0);
  // Edge values: negative zero, subnormal and normal minimums, huge magnitudes, and a sum whose
  // shortest form is long.
  std::vector<double> values = {-0.0, 1e-07, 1e-300, -1e300, 123456789012345678.0,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(), 0.1 + 0.2};
  for (int i = 0; i < 2000; ++i) {
    values.push_back(degrees(generator));
    // Any bit pattern that is a finite double, to reach every exponent.
    const double any = std::bit_cast<double>(generator());
    if (std::isfinite(any)) {
      values.push_back(any);
    }
  }
  for (double value : values) {
    const std::string text = formatted(value);
    SCOPED_TRACE(text);
    EXPECT_TRUE(is_script_number(text));
    const double back = parsed(text);
    // Comparing bits rather than values tells -0.0 from 0.0 and demands an exact round trip.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value));
  }
}

TEST(NumberFormat, RefusesWhatIsNotAFiniteNumber) {
  const std::vector<NumberCase> cases = {
      {"not a number", std::numeric_limits<double>::quiet_NaN(), ""},
      {"infinity", std::numeric_limits<double>::infinity(), ""},
      {"minus infinity", -std::numeric_limits<double>::infinity(), ""},
  };
  for (const NumberCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::string text = "kept";
    EXPECT_THROW(route::append_number(text, row.value), std::invalid_argument);
    // A refused value must leave the string exactly as it was.
    EXPECT_EQ(text, "kept");
  }
}

} // namespace
