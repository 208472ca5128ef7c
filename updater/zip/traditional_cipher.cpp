#include "updater/zip/traditional_cipher.h"

#include "updater/zip/crc32.h"

TraditionalCipher::TraditionalCipher(const char* password) {
  if (!password) return;
  for (const char* p = password; *p; ++p) UpdateKeys(static_cast<uint8_t>(*p));
}

void TraditionalCipher::UpdateKeys(uint8_t plain) {
  key0_ = Crc32Byte(key0_, plain);
  key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
  key2_ = Crc32Byte(key2_, static_cast<uint8_t>(key1_ >> 24));
}

void TraditionalCipher::Decrypt(uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint32_t temp = (key2_ | 2) & 0xFFFF;
    uint8_t plain = static_cast<uint8_t>(data[i] ^ ((temp * (temp ^ 1)) >> 8));
    data[i] = plain;
    UpdateKeys(plain);
  }
}
