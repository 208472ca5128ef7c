#include "updater/util/md5.h"

#include <clocale>
#include <cstring>
#include <memory>
#include <new>

#include "platform/win32.h"
#include "updater/util/scoped_handle.h"

namespace {

inline uint32_t Load32(const unsigned char* p) {
  // Byte-wise little-endian load; compilers turn it into one move on little-endian targets.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void Store32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// The four rounds' functions in forms with short dependency chains: F as a select, G as two
// disjoint terms added separately, I with the complement folded into the or.
#define MD5_F(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

#define STEP_F(a, b, c, d, k, s, t) \
  a += w[k] + (t);                  \
  a += MD5_F(b, c, d);              \
  a = Rotl(a, s) + (b);
#define STEP_G(a, b, c, d, k, s, t) \
  a += w[k] + (t);                  \
  a += (~(d)) & (c);                \
  a += (d) & (b);                   \
  a = Rotl(a, s) + (b);
#define STEP_H(a, b, c, d, k, s, t) \
  a += w[k] + (t);                  \
  a += MD5_H(b, c, d);              \
  a = Rotl(a, s) + (b);
#define STEP_I(a, b, c, d, k, s, t) \
  a += w[k] + (t);                  \
  a += MD5_I(b, c, d);              \
  a = Rotl(a, s) + (b);

}  // namespace

void Md5Digest::Reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  count_[0] = count_[1] = 0;
  std::memset(buffer_, 0, sizeof buffer_);
}

void Md5Digest::Transform(const unsigned char* blocks, size_t count) {
  uint32_t a0 = state_[0], b0 = state_[1], c0 = state_[2], d0 = state_[3];
  for (; count > 0; --count, blocks += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = Load32(blocks + 4 * i);
    uint32_t a = a0, b = b0, c = c0, d = d0;

    STEP_F(a, b, c, d, 0, 7, 0xd76aa478)
    STEP_F(d, a, b, c, 1, 12, 0xe8c7b756)
    STEP_F(c, d, a, b, 2, 17, 0x242070db)
    STEP_F(b, c, d, a, 3, 22, 0xc1bdceee)
    STEP_F(a, b, c, d, 4, 7, 0xf57c0faf)
    STEP_F(d, a, b, c, 5, 12, 0x4787c62a)
    STEP_F(c, d, a, b, 6, 17, 0xa8304613)
    STEP_F(b, c, d, a, 7, 22, 0xfd469501)
    STEP_F(a, b, c, d, 8, 7, 0x698098d8)
    STEP_F(d, a, b, c, 9, 12, 0x8b44f7af)
    STEP_F(c, d, a, b, 10, 17, 0xffff5bb1)
    STEP_F(b, c, d, a, 11, 22, 0x895cd7be)
    STEP_F(a, b, c, d, 12, 7, 0x6b901122)
    STEP_F(d, a, b, c, 13, 12, 0xfd987193)
    STEP_F(c, d, a, b, 14, 17, 0xa679438e)
    STEP_F(b, c, d, a, 15, 22, 0x49b40821)

    STEP_G(a, b, c, d, 1, 5, 0xf61e2562)
    STEP_G(d, a, b, c, 6, 9, 0xc040b340)
    STEP_G(c, d, a, b, 11, 14, 0x265e5a51)
    STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aa)
    STEP_G(a, b, c, d, 5, 5, 0xd62f105d)
    STEP_G(d, a, b, c, 10, 9, 0x02441453)
    STEP_G(c, d, a, b, 15, 14, 0xd8a1e681)
    STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8)
    STEP_G(a, b, c, d, 9, 5, 0x21e1cde6)
    STEP_G(d, a, b, c, 14, 9, 0xc33707d6)
    STEP_G(c, d, a, b, 3, 14, 0xf4d50d87)
    STEP_G(b, c, d, a, 8, 20, 0x455a14ed)
    STEP_G(a, b, c, d, 13, 5, 0xa9e3e905)
    STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8)
    STEP_G(c, d, a, b, 7, 14, 0x676f02d9)
    STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8a)

    STEP_H(a, b, c, d, 5, 4, 0xfffa3942)
    STEP_H(d, a, b, c, 8, 11, 0x8771f681)
    STEP_H(c, d, a, b, 11, 16, 0x6d9d6122)
    STEP_H(b, c, d, a, 14, 23, 0xfde5380c)
    STEP_H(a, b, c, d, 1, 4, 0xa4beea44)
    STEP_H(d, a, b, c, 4, 11, 0x4bdecfa9)
    STEP_H(c, d, a, b, 7, 16, 0xf6bb4b60)
    STEP_H(b, c, d, a, 10, 23, 0xbebfbc70)
    STEP_H(a, b, c, d, 13, 4, 0x289b7ec6)
    STEP_H(d, a, b, c, 0, 11, 0xeaa127fa)
    STEP_H(c, d, a, b, 3, 16, 0xd4ef3085)
    STEP_H(b, c, d, a, 6, 23, 0x04881d05)
    STEP_H(a, b, c, d, 9, 4, 0xd9d4d039)
    STEP_H(d, a, b, c, 12, 11, 0xe6db99e5)
    STEP_H(c, d, a, b, 15, 16, 0x1fa27cf8)
    STEP_H(b, c, d, a, 2, 23, 0xc4ac5665)

    STEP_I(a, b, c, d, 0, 6, 0xf4292244)
    STEP_I(d, a, b, c, 7, 10, 0x432aff97)
    STEP_I(c, d, a, b, 14, 15, 0xab9423a7)
    STEP_I(b, c, d, a, 5, 21, 0xfc93a039)
    STEP_I(a, b, c, d, 12, 6, 0x655b59c3)
    STEP_I(d, a, b, c, 3, 10, 0x8f0ccc92)
    STEP_I(c, d, a, b, 10, 15, 0xffeff47d)
    STEP_I(b, c, d, a, 1, 21, 0x85845dd1)
    STEP_I(a, b, c, d, 8, 6, 0x6fa87e4f)
    STEP_I(d, a, b, c, 15, 10, 0xfe2ce6e0)
    STEP_I(c, d, a, b, 6, 15, 0xa3014314)
    STEP_I(b, c, d, a, 13, 21, 0x4e0811a1)
    STEP_I(a, b, c, d, 4, 6, 0xf7537e82)
    STEP_I(d, a, b, c, 11, 10, 0xbd3af235)
    STEP_I(c, d, a, b, 2, 15, 0x2ad7d2bb)
    STEP_I(b, c, d, a, 9, 21, 0xeb86d391)

    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  state_[0] = a0;
  state_[1] = b0;
  state_[2] = c0;
  state_[3] = d0;
}

void Md5Digest::Update(const void* data, uint32_t length) {
  const unsigned char* input = static_cast<const unsigned char*>(data);
  uint32_t fill = (count_[0] >> 3) & 63;
  // 64-bit bit count in two words, with the carry from the low word.
  uint32_t bits = length << 3;
  count_[0] += bits;
  if (count_[0] < bits) ++count_[1];
  count_[1] += length >> 29;

  uint32_t room = 64 - fill;
  uint32_t i = 0;
  if (length >= room) {
    std::memcpy(buffer_ + fill, input, room);
    Transform(buffer_, 1);
    i = room;
    uint32_t blocks = (length - i) / 64;
    if (blocks) Transform(input + i, blocks);
    i += blocks * 64;
    fill = 0;
  }
  if (length > i) std::memcpy(buffer_ + fill, input + i, length - i);
}

std::string Md5Digest::HexDigest() {
  unsigned char bits[8];
  Store32(bits, count_[0]);
  Store32(bits + 4, count_[1]);
  uint32_t fill = (count_[0] >> 3) & 63;
  uint32_t padding = fill < 56 ? 56 - fill : 120 - fill;
  static const unsigned char kPadding[64] = {0x80};
  Update(kPadding, padding);
  Update(bits, 8);
  unsigned char digest[16];
  for (int i = 0; i < 4; ++i) Store32(digest + 4 * i, state_[i]);
  static const char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 15];
  }
  Reset();
  return text;
}

std::string FileMd5(const char* path, int32_t* byteCount) {
  std::setlocale(LC_ALL, "");
  return FileContentMd5(path, byteCount);
}

std::string FileContentMd5(const char* path, int32_t* byteCount) {
  ScopedStream file(_fsopen(path, "rb", _SH_DENYNO));
  if (!file) return std::string();
  constexpr size_t kBlock = 0x80000;
  constexpr uintptr_t kPage = 4096;
  Md5Digest digest;
  // The block is page-aligned: the kernel copies into an unaligned buffer at a fraction of
  // the speed.
  std::unique_ptr<unsigned char[]> storage(new (std::nothrow) unsigned char[kBlock + kPage]);
  // Without a buffer the content cannot be read: no digest, as for a file that cannot be opened.
  if (!storage) return std::string();
  unsigned char* buffer = reinterpret_cast<unsigned char*>(
      (reinterpret_cast<uintptr_t>(storage.get()) + kPage - 1) & ~(kPage - 1));
  if (byteCount) *byteCount = 0;
  while (!std::feof(file.Get())) {
    size_t n = std::fread(buffer, 1, kBlock, file.Get());
    if (byteCount)
      *byteCount =
          static_cast<int32_t>(static_cast<uint32_t>(*byteCount) + static_cast<uint32_t>(n));
    if (n) digest.Update(buffer, static_cast<uint32_t>(n));
    // A read error ends the loop; the digest of what was read then differs from the expected.
    if (std::ferror(file.Get())) break;
  }
  return digest.HexDigest();
}
