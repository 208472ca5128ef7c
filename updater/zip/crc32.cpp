#include "updater/zip/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRC32_FOLDING 1
#endif

namespace {

// Eight tables so that eight bytes are folded per step: table[k][b] is the CRC of byte b
// followed by k zero bytes.
struct Crc32Tables {
  std::array<std::array<uint32_t, 256>, 8> t{};
  constexpr Crc32Tables() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b;
      for (int i = 0; i < 8; ++i) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][b] = c;
    }
    for (uint32_t b = 0; b < 256; ++b) {
      for (int k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
  }
};

constexpr Crc32Tables kTables;

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t TableUpdate(uint32_t reg, const uint8_t* data, size_t size) {
  const auto& t = kTables.t;
  uint32_t c = reg;
  while (size >= 8) {
    uint32_t lo = LoadLe32(data) ^ c;
    uint32_t hi = LoadLe32(data + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    data += 8;
    size -= 8;
  }
  while (size--) c = t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  return c;
}

#ifdef CRC32_FOLDING

// Carry-less multiplication folds 16-byte blocks forward without reducing them to 32 bits.
// A little-endian 128-bit load holds the block's first bit in bit 0, so bit k stands for
// x^(127-k) and the low quadword is the high-degree half. Folding a block D bits forward
// multiplies that half by x^(D+63) mod P and the other by x^(D-1) mod P: the product of two
// reflected 64-bit values comes out one degree short, which the -1 makes up.
uint64_t Reflect64(uint32_t poly) {
  uint64_t r = 0;
  for (int d = 0; d < 32; ++d) {
    if (poly & (1u << d)) r |= uint64_t{1} << (63 - d);
  }
  return r;
}

uint32_t PowerModP(int n) {  // x^n mod P, P = x^32 + 0x04C11DB7, normal bit order
  uint64_t v = 1;
  for (int i = 0; i < n; ++i) {
    v <<= 1;
    if (v & (uint64_t{1} << 32)) v ^= 0x104C11DB7ull;
  }
  return static_cast<uint32_t>(v);
}

struct FoldConstants {
  uint64_t by128[2];
  uint64_t by512[2];
  FoldConstants() {
    by128[0] = Reflect64(PowerModP(128 + 63));
    by128[1] = Reflect64(PowerModP(128 - 1));
    by512[0] = Reflect64(PowerModP(512 + 63));
    by512[1] = Reflect64(PowerModP(512 - 1));
  }
};

const FoldConstants kFold;
const bool kHasClmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");

// Vectors go by reference: a 32-bit build without SSE in its base ABI cannot pass them by
// value.
__attribute__((target("pclmul,sse2"))) inline void FoldIn(__m128i& x, const __m128i& k,
                                                          const uint8_t* next) {
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
  x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(next)));
}

__attribute__((target("pclmul,sse2"))) inline void FoldInto(__m128i& x, const __m128i& k,
                                                            const __m128i& next) {
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
  x = _mm_xor_si128(x, next);
}

__attribute__((target("pclmul,sse2"))) uint32_t FoldingUpdate(uint32_t reg, const uint8_t* data,
                                                              size_t size) {
  auto* blocks = reinterpret_cast<const __m128i*>(data);
  const __m128i k128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFold.by128));
  const __m128i k512 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFold.by512));
  // The register enters as the first four message bytes.
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(blocks), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = _mm_loadu_si128(blocks + 1);
  __m128i x2 = _mm_loadu_si128(blocks + 2);
  __m128i x3 = _mm_loadu_si128(blocks + 3);
  data += 64;
  size -= 64;
  while (size >= 64) {
    FoldIn(x0, k512, data);
    FoldIn(x1, k512, data + 16);
    FoldIn(x2, k512, data + 32);
    FoldIn(x3, k512, data + 48);
    data += 64;
    size -= 64;
  }
  FoldInto(x0, k128, x1);
  FoldInto(x0, k128, x2);
  FoldInto(x0, k128, x3);
  while (size >= 16) {
    FoldIn(x0, k128, data);
    data += 16;
    size -= 16;
  }
  __m128i x = x0;
  // What is left stands for a 16-byte message of the same remainder.
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
  return TableUpdate(TableUpdate(0, last, 16), data, size);
}

#endif

}  // namespace

uint32_t Crc32Byte(uint32_t reg, uint8_t byte) {
  return kTables.t[0][(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
#ifdef CRC32_FOLDING
  if (size >= 64 && kHasClmul) return ~FoldingUpdate(~crc, data, size);
#endif
  return ~TableUpdate(~crc, data, size);
}
