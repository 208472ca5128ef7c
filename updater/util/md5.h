// MD5 message digest (RFC 1321) of a byte stream and of a file's content, as 32 lower-case
// hexadecimal characters.
#pragma once

#include <cstdint>
#include <string>

class Md5Digest {
 public:
  Md5Digest() { Reset(); }

  // Starts a new, empty message.
  void Reset();
  // Appends bytes to the message; any chunking gives the same digest.
  void Update(const void* data, uint32_t length);
  // The digest of every byte given since the last reset; then resets.
  std::string HexDigest();

 private:
  void Transform(const unsigned char* blocks, size_t count);

  uint32_t state_[4];  // A, B, C, D
  uint32_t count_[2];  // message length in bits, low word first
  unsigned char buffer_[64];
};

// Digest of the file's content, or the empty string when the file cannot be opened (the
// counter is then left as it was). A read error ends the reading and gives the digest of the
// bytes read so far, so that a damaged file shows as a mismatch, never as a file to skip.
// byteCount, when given, receives the number of bytes read (wrapping as a 32-bit count).
// Sets the C runtime's locale to the user's default first, on every call.
std::string FileMd5(const char* path, int32_t* byteCount = nullptr);
// The same digest without touching the locale, for callers that set it once before digesting
// many files on several threads (changing the locale while other threads use it is unsafe).
std::string FileContentMd5(const char* path, int32_t* byteCount = nullptr);
