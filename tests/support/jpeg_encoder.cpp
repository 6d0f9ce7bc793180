/*
 * Builds baseline JPEG files from RGB pixels with integer arithmetic only. baseline_jpeg checks
 * the image, writes two quantization tables and one shared Huffman table, turns each 8x8 area into
 * Y, Cb and Cr sample blocks, and passes each block through the integer DCT to quantized zigzag
 * coefficients. encode_block then Huffman-codes these through a BitWriter that stuffs a zero after
 * each 0xFF byte. Each component carries its previous DC value from block to block, so blocks must
 * be coded in scan order: left to right, top to bottom, and Y, Cb, Cr within each area.
 */
#include "support/jpeg_encoder.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

namespace support {

namespace {

// 8192 * C(u) / 2 * cos((2x + 1) u pi / 16), rounded: the DCT's basis in integers.
constexpr std::array<std::array<int, 8>, 8> basis = {{
    {2896, 2896, 2896, 2896, 2896, 2896, 2896, 2896},
    {4017, 3406, 2276, 799, -799, -2276, -3406, -4017},
    {3784, 1567, -1567, -3784, -3784, -1567, 1567, 3784},
    {3406, -799, -4017, -2276, 2276, 4017, 799, -3406},
    {2896, -2896, -2896, 2896, 2896, -2896, -2896, 2896},
    {2276, -4017, 799, 3406, -3406, -799, 4017, -2276},
    {1567, -3784, 3784, -1567, -1567, 3784, -3784, 1567},
    {799, -2276, 3406, -4017, 4017, -3406, 2276, -799},
}};

// Zigzag position k -> (row, column) index row * 8 + column.
constexpr std::array<int, 64> zigzag = [] {
  // Walks the 15 anti-diagonals where row + column == sum; even sums run upward and odd sums
  // downward, so the order starts 0, 1, 8, 16, 9, 2.
  std::array<int, 64> order{};
  int k = 0;
  for (int sum = 0; sum < 15; ++sum) {
    const int low = std::max(0, sum - 7);
    const int high = std::min(sum, 7);
    for (int i = 0; i <= high - low; ++i) {
      const int row = sum % 2 == 0 ? high - i : low + i;
      order[static_cast<std::size_t>(k++)] = row * 8 + (sum - row);
    }
  }
  return order;
}();

// Quantizers of our own: finer for the brightness than for the colour.
int quantizer(int table, int index) {
  // frequency is row plus column, 0..14, so luma steps run 3..31 and chroma steps 5..47, each
  // small enough for a DQT entry; index 9 (row 1, column 1) gives 7 and 11.
  const int frequency = index / 8 + index % 8;
  return table == 0 ? 3 + 2 * frequency : 5 + 3 * frequency;
}

// One Huffman table for every component: DC categories 0..11 in 4 bits; AC's end of
// block, 16 zeros and each (run, size) with size 1..10 in 8 bits. Wasteful, but short.
// The codes of one length count up in the order the symbols are listed, so the most
// frequent ones (DC category 0, end of block) come last: listed first, a flat block
// would be all zero bits, and a flat area long runs of zero bytes.
struct Huffman {
  std::array<int, 16> dc_code{};
  std::array<int, 256> code{};
  std::array<int, 256> length{};
  std::string dc_values;
  std::string ac_values;

  Huffman() {
    for (int s = 1; s < 12; ++s) {
      dc_values += static_cast<char>(s);
    }
    // Category 0 is placed last, at position 11, so its code is 1011 and not 0000.
    dc_values += '\0';
    for (std::size_t i = 0; i < dc_values.size(); ++i) {
      dc_code[static_cast<unsigned char>(dc_values[i])] = static_cast<int>(i);
    }
    for (int size = 1; size <= 10; ++size) {
      // Sizes 1..10 with runs 0..15 give 160 symbols, and the two appended next bring the total to
      // 162, so end of block at position 161 gets code 10100001.
      for (int run = 0; run < 16; ++run) ac_values += static_cast<char>(run << 4 | size);
    }
    ac_values += std::string("\xF0\x00", 2);
    for (std::size_t i = 0; i < ac_values.size(); ++i) {
      const auto symbol = static_cast<unsigned char>(ac_values[i]);
      code[symbol] = static_cast<int>(i);
      length[symbol] = 8;
    }
  }

  // The DHT segment's table: 16 counts of code lengths, then the symbols.
  std::string table(int lengths_bits, const std::string& values) const {
    std::string counts(16, '\0');
    // Only one length has a nonzero count, so a decoder hands out codes 0, 1, 2... in list order,
    // which matches the indices stored above.
    counts[static_cast<std::size_t>(lengths_bits - 1)] = static_cast<char>(values.size());
    return counts + values;
  }
};

class BitWriter {
public:
  void put(int bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = byte_ << 1 | ((bits >> i) & 1);
      if (++used_ == 8) flush_byte();
    }
  }
  std::string finish() {
    while (used_ != 0) put(1, 1);
    return out_;
  }

private:
  void flush_byte() {
    out_ += static_cast<char>(byte_);
    if (byte_ == 0xFF) out_ += '\0'; // byte stuffing
    byte_ = 0;
    used_ = 0;
  }
  std::string out_;
  int byte_ = 0;
  int used_ = 0;
};

// The bit count of |value|: 0 for 0, and 3 for both 5 and -5.
int category(int value) {
  int magnitude = std::abs(value);
  int size = 0;
  while (magnitude != 0) {
    magnitude >>= 1;
    ++size;
  }
  return size;
}

void put_value(BitWriter& bits, int value, int size) {
  // A negative value is sent as value + 2^size - 1, so -5 at size 3 becomes 2 (010) and 5 stays
  // 101.
  bits.put(value >= 0 ? value : value + (1 << size) - 1, size);
}

long long rounded_division(long long n, long long d) {
  // Halves round away from zero: 7/2 gives 4 and -7/2 gives -4.
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// The quantized coefficients of one block of samples (level-shifted), in zigzag order.
std::array<int, 64> coefficients(const std::array<int, 64>& samples, int table) {
  std::array<int, 64> out{};
  for (int k = 0; k < 64; ++k) {
    const int index = zigzag[static_cast<std::size_t>(k)];
    const auto v = static_cast<std::size_t>(index / 8);
    const auto u = static_cast<std::size_t>(index % 8);
    long long sum = 0;
    for (std::size_t y = 0; y < 8; ++y) {
      for (std::size_t x = 0; x < 8; ++x) {
        // Each basis factor is scaled by 8192, so the sum is divided by 8192 squared as well as by
        // the quantizer. A flat block of 10s gives a DC of 10 * 64 * 2896^2 / 8192^2, about 80,
        // which over quantizer 3 rounds to 27.
        sum += static_cast<long long>(basis[v][y]) * basis[u][x] * samples[y * 8 + x];
      }
    }
    out[static_cast<std::size_t>(k)] = static_cast<int>(
        rounded_division(sum, 8192LL * 8192LL * quantizer(table, index)));
  }
  return out;
}

void encode_block(BitWriter& bits, const Huffman& huffman, const std::array<int, 64>& c,
                  int& previous_dc) {
  const int difference = c[0] - previous_dc;
  previous_dc = c[0];
  const int dc_size = category(difference);
  bits.put(huffman.dc_code[static_cast<std::size_t>(dc_size)], 4);
  put_value(bits, difference, dc_size);
  int run = 0;
  for (std::size_t k = 1; k < 64; ++k) {
    if (c[k] == 0) {
      ++run;
      continue;
    }
    // Each full 16 zeros before a nonzero value is sent as one 16-zero symbol.
    for (; run >= 16; run -= 16) bits.put(huffman.code[0xF0], huffman.length[0xF0]);
    const int size = category(c[k]);
    const int symbol = run << 4 | size;
    bits.put(huffman.code[static_cast<std::size_t>(symbol)],
             huffman.length[static_cast<std::size_t>(symbol)]);
    put_value(bits, c[k], size);
    run = 0;
  }
  // End of block is sent only when trailing zeros remain, because a nonzero last coefficient
  // closes the block by itself.
  if (run != 0) bits.put(huffman.code[0], huffman.length[0]);
}

int clamp_byte(int n) { return std::clamp(n, 0, 255); }

} // namespace

std::string jpeg_segment(unsigned char marker, std::string_view payload) {
  const std::size_t length = payload.size() + 2;
  // The length counts its own two bytes, which limits a payload to 65533 bytes.
  if (length > 0xFFFF) throw std::length_error("jpeg_segment: payload too large");
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         std::string(payload);
}

std::string baseline_jpeg(const RgbImage& image, std::string_view segments,
                          std::string_view late_segments) {
  // Both sides must fit the frame header's 16-bit fields, and the pixels must be exactly three
  // bytes per pixel.
  if (image.width == 0 || image.height == 0 || image.width > 0xFFFF || image.height > 0xFFFF ||
      image.pixels.size() != std::size_t{image.width} * image.height * 3) {
    throw std::invalid_argument("baseline_jpeg: the pixels do not fill the image");
  }
  const Huffman huffman;
  std::string tables;
  for (int table = 0; table < 2; ++table) {
    std::string dqt(1, static_cast<char>(table));
    for (int k = 0; k < 64; ++k) {
      dqt += static_cast<char>(quantizer(table, zigzag[static_cast<std::size_t>(k)]));
    }
    tables += jpeg_segment(0xDB, dqt);
  }
  const auto w = static_cast<unsigned>(image.width);
  const auto h = static_cast<unsigned>(image.height);
  std::string frame = {8, static_cast<char>(h >> 8), static_cast<char>(h & 0xFF),
                       static_cast<char>(w >> 8), static_cast<char>(w & 0xFF), 3};
  // Every component gets 1x1 sampling; Y uses quantization table 0, while Cb and Cr share table 1.
  for (char id = 1; id <= 3; ++id) frame += std::string{id, 0x11, id == 1 ? '\0' : '\1'};
  const std::string dht = jpeg_segment(0xC4, '\x00' + huffman.table(4, huffman.dc_values) +
                                                  '\x10' + huffman.table(8, huffman.ac_values));
  const std::string scan_header =
      jpeg_segment(0xDA, std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 10));

  BitWriter bits;
  std::array<int, 3> previous_dc{};
  for (unsigned top = 0; top < h; top += 8) {
    for (unsigned left = 0; left < w; left += 8) {
      std::array<std::array<int, 64>, 3> samples{};
      for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
          // Blocks past the edge repeat the last row and column.
          const std::size_t at =
              (std::size_t{std::min(top + y, h - 1)} * w + std::min(left + x, w - 1)) * 3;
          const int r = static_cast<unsigned char>(image.pixels[at]);
          const int g = static_cast<unsigned char>(image.pixels[at + 1]);
          const int b = static_cast<unsigned char>(image.pixels[at + 2]);
          const std::size_t i = y * 8 + x;
          // The Y weights add up to 256, and the Cb and Cr weights to 0. A gray pixel (v, v, v)
          // therefore gives Y = v and chroma 0 after the shift by 128, so white becomes 127, 0, 0.
          samples[0][i] = clamp_byte((77 * r + 150 * g + 29 * b + 128) >> 8) - 128;
          samples[1][i] = clamp_byte(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128) - 128;
          samples[2][i] = clamp_byte(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128) - 128;
        }
      }
      for (std::size_t component = 0; component < 3; ++component) {
        encode_block(bits, huffman, coefficients(samples[component], component == 0 ? 0 : 1),
                     previous_dc[component]);
      }
    }
  }
  // Segments go in this order: SOI, the caller's segments, DQT, SOF0, DHT, the late segments, SOS,
  // the coded data, then EOI.
  return std::string("\xFF\xD8", 2) + std::string(segments) + tables +
         jpeg_segment(0xC0, frame) + dht + std::string(late_segments) + scan_header +
         bits.finish() + std::string("\xFF\xD9", 2);
}

} // namespace support
