// CRC-16/ARC (the LAME tag's checksums): eight bytes a step by tables, and long runs folded by
// carry-less multiplication where the processor has it.
#include "engine/crc16_arc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Tables for eight bytes at a time: table[k][b] is the CRC of byte b followed by k zero bytes.
struct Crc16ArcTables {
  uint16_t table[8][256];
  constexpr Crc16ArcTables() : table() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned crc = b;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
      table[0][b] = static_cast<uint16_t>(crc);
    }
    for (unsigned b = 0; b < 256; ++b) {
      for (int k = 1; k < 8; ++k) {
        const unsigned previous = table[k - 1][b];
        table[k][b] = static_cast<uint16_t>((previous >> 8) ^ table[0][previous & 0xFF]);
      }
    }
  }
};
constexpr Crc16ArcTables kCrcTables;

unsigned Crc16ArcOf8(unsigned value, const uint8_t* bytes) {
  const auto& t = kCrcTables.table;
  const unsigned low = value ^ (unsigned{bytes[0]} | unsigned{bytes[1]} << 8);
  return t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][bytes[2]] ^ t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^
         t[1][bytes[6]] ^ t[0][bytes[7]];
}

unsigned Crc16ArcSimple(const uint8_t* bytes, size_t count, unsigned value) {
  for (; count >= 8; bytes += 8, count -= 8) value = Crc16ArcOf8(value, bytes);
  while (count--) value = (value >> 8) ^ kCrcTables.table[0][(value ^ *bytes++) & 0xFF];
  return value;
}

// Carry-less multiplication folds 16 bytes at a time (four blocks side by side) down to 16 bytes
// whose CRC the tables finish: far faster than tables alone over the long runs a save checks.
// state × x^n is congruent to lo × (x^(n+32) mod P) + hi × (x^(n−32) mod P), constants bit-reflected
// in 32 bits and shifted once, as multiplying reflected values needs.
constexpr uint32_t kPolynomial = 0x18005;  // x^16 + x^15 + x^2 + 1

constexpr uint32_t PowerOfXModP(unsigned n) {
  uint32_t power = 1;
  for (unsigned i = 0; i < n; ++i) {
    power <<= 1;
    if (power & 0x10000) power ^= kPolynomial;
  }
  return power;
}

constexpr uint64_t FoldConstant(unsigned n) {
  const uint32_t power = PowerOfXModP(n);
  uint64_t reflected = 0;
  for (unsigned i = 0; i < 32; ++i) {
    if ((power >> i) & 1) reflected |= uint64_t{1} << (31 - i);
  }
  return reflected << 1;
}

#if defined(__x86_64__)
template <unsigned bits>
__attribute__((target("pclmul,sse4.1"))) __m128i FoldBy(__m128i state) {
  static constexpr uint64_t kLow = FoldConstant(bits + 32), kHigh = FoldConstant(bits - 32);
  const __m128i constants = _mm_set_epi64x(static_cast<long long>(kHigh), static_cast<long long>(kLow));
  return _mm_xor_si128(_mm_clmulepi64_si128(state, constants, 0x00), _mm_clmulepi64_si128(state, constants, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) __m128i Load(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Where the processor has them, 512-bit carry-less multiplications fold 256 bytes a step (four
// registers of four 16-byte blocks): the long runs a save checks go about four times as fast.
constexpr size_t kWideStepBytes = 256;
constexpr size_t kWideBlocks = kWideStepBytes / 16;

// The constants that fold block m of a wide step's 16 onto the last (m < 15).
struct WideTailConstants {
  uint64_t low[kWideBlocks - 1];
  uint64_t high[kWideBlocks - 1];
  constexpr WideTailConstants() : low(), high() {
    for (unsigned m = 0; m + 1 < kWideBlocks; ++m) {
      const unsigned bits = 128 * (static_cast<unsigned>(kWideBlocks) - 1 - m);
      low[m] = FoldConstant(bits + 32);
      high[m] = FoldConstant(bits - 32);
    }
  }
};
constexpr WideTailConstants kWideTail;

bool CanFoldWide() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  return supported;
}

// count is at least 2 × kWideStepBytes. The 16-byte state of the bytes before the returned
// offset, the starting CRC added in.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) __m128i FoldWide(const uint8_t* bytes, size_t count,
                                                                           unsigned value, size_t& at) {
  static constexpr uint64_t kLow = FoldConstant(8 * kWideStepBytes + 32), kHigh = FoldConstant(8 * kWideStepBytes - 32);
  const __m512i constants = _mm512_set_epi64(static_cast<long long>(kHigh), static_cast<long long>(kLow),
                                             static_cast<long long>(kHigh), static_cast<long long>(kLow),
                                             static_cast<long long>(kHigh), static_cast<long long>(kLow),
                                             static_cast<long long>(kHigh), static_cast<long long>(kLow));
  __m512i lanes[4];
  for (size_t i = 0; i < 4; ++i) lanes[i] = _mm512_loadu_si512(bytes + 64 * i);
  lanes[0] = _mm512_xor_si512(lanes[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(value))));
  for (at = kWideStepBytes; at + kWideStepBytes <= count; at += kWideStepBytes) {
    for (size_t i = 0; i < 4; ++i) {
      const __m512i folded = _mm512_xor_si512(_mm512_clmulepi64_epi128(lanes[i], constants, 0x00),
                                              _mm512_clmulepi64_epi128(lanes[i], constants, 0x11));
      lanes[i] = _mm512_xor_si512(folded, _mm512_loadu_si512(bytes + at + 64 * i));
    }
  }
  // The sixteen blocks of the last step, each folded onto the last one.
  alignas(64) uint8_t blocks[kWideStepBytes];
  for (size_t i = 0; i < 4; ++i) _mm512_store_si512(reinterpret_cast<__m512i*>(blocks + 64 * i), lanes[i]);
  __m128i state = _mm_load_si128(reinterpret_cast<const __m128i*>(blocks + kWideStepBytes - 16));
  for (size_t m = 0; m + 1 < kWideBlocks; ++m) {
    const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(blocks + 16 * m));
    const __m128i fold = _mm_set_epi64x(static_cast<long long>(kWideTail.high[m]), static_cast<long long>(kWideTail.low[m]));
    state = _mm_xor_si128(state, _mm_xor_si128(_mm_clmulepi64_si128(block, fold, 0x00), _mm_clmulepi64_si128(block, fold, 0x11)));
  }
  return state;
}

// count is at least 16.
__attribute__((target("pclmul,sse4.1"))) unsigned Crc16ArcFolded(const uint8_t* bytes, size_t count, unsigned value) {
  // A starting CRC is the same as those bits added to the first two bytes.
  const __m128i start = _mm_cvtsi32_si128(static_cast<int>(value));
  __m128i folded;
  size_t at = 0;
  if (count >= 2 * kWideStepBytes && CanFoldWide()) {
    folded = FoldWide(bytes, count, value, at);
  } else if (count >= 128) {
    __m128i lanes[4];
    for (size_t i = 0; i < 4; ++i) lanes[i] = Load(bytes + 16 * i);
    lanes[0] = _mm_xor_si128(lanes[0], start);
    for (at = 64; at + 64 <= count; at += 64) {
      for (size_t i = 0; i < 4; ++i) lanes[i] = _mm_xor_si128(FoldBy<512>(lanes[i]), Load(bytes + at + 16 * i));
    }
    folded = _mm_xor_si128(_mm_xor_si128(FoldBy<384>(lanes[0]), FoldBy<256>(lanes[1])),
                           _mm_xor_si128(FoldBy<128>(lanes[2]), lanes[3]));
  } else {
    folded = _mm_xor_si128(Load(bytes), start);
    at = 16;
  }
  for (; at + 16 <= count; at += 16) folded = _mm_xor_si128(FoldBy<128>(folded), Load(bytes + at));
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), folded);
  return Crc16ArcSimple(bytes + at, count - at, Crc16ArcSimple(last, sizeof last, 0));
}

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}
#endif

}  // namespace

uint16_t Crc16Arc(const uint8_t* bytes, size_t count, uint16_t crc) {
#if defined(__x86_64__)
  if (count >= 16 && CanFold()) return static_cast<uint16_t>(Crc16ArcFolded(bytes, count, crc));
#endif
  return static_cast<uint16_t>(Crc16ArcSimple(bytes, count, crc));
}
