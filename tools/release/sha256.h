// SHA-256 (FIPS 180-4) of a byte stream, for the package digest that release servers publish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace release {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t length);
  // 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block);
  uint32_t state_[8];
  unsigned char buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

}  // namespace release
