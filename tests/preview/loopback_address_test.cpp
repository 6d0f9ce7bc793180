/*
 * Checks preview::loopback_address_from, which turns three bytes into 127.b0.b1.b2. The all-zero
 * and all-0xFF patterns give no address, and every other pattern, including 0.255.255 and 255.0.0,
 * gives one.
 */
#include "preview/loopback_address.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace {

TEST(LoopbackAddress, EveryHostOfTheBlockButItsFirstAndLast) {
  struct Row {
    std::array<unsigned, 3> bytes;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {{0, 0, 0}, std::nullopt},
      {{255, 255, 255}, std::nullopt},
      {{0, 0, 1}, "127.0.0.1"},
      {{255, 255, 254}, "127.255.255.254"},
      {{0, 255, 255}, "127.0.255.255"},
      {{255, 0, 0}, "127.255.0.0"},
      {{83, 4, 201}, "127.83.4.201"},
  };
  for (const Row& row : rows) {
    const std::array<std::byte, 3> bytes = {std::byte(row.bytes[0]), std::byte(row.bytes[1]), std::byte(row.bytes[2])};
    SCOPED_TRACE(row.expected.value_or("none"));
    EXPECT_EQ(preview::loopback_address_from(bytes), row.expected);
  }
}

} // namespace
