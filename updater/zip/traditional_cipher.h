// The traditional PKWARE stream cipher: three 32-bit keys driven by the password and then by
// every plaintext byte.
#pragma once

#include <cstddef>
#include <cstdint>

class TraditionalCipher {
 public:
  // Keys at their standard start values, then updated with each password byte (none for a
  // null or empty password).
  explicit TraditionalCipher(const char* password);

  // Decrypts in place.
  void Decrypt(uint8_t* data, size_t size);

 private:
  void UpdateKeys(uint8_t plain);

  uint32_t key0_ = 0x12345678u;
  uint32_t key1_ = 0x23456789u;
  uint32_t key2_ = 0x34567890u;
};
