// The CRC-32 of ZIP entries: reflected polynomial 0xEDB88320, initial and final complement.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `crc` (0 to start) over `size` bytes and returns the new value.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size);

// One step of the raw register, without the complements; the traditional cipher's key
// schedule is built on it.
uint32_t Crc32Byte(uint32_t reg, uint8_t byte);
