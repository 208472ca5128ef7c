// The release tools' own SHA-256 and version order, on the published test vectors and on the
// cases where a hand-written digest or comparison goes wrong: the padding boundaries and chunked
// input, and version parts of different lengths.
#include <gtest/gtest.h>

#include <string>

#include "tools/release/release_rules.h"
#include "tools/release/sha256.h"

namespace {

std::string Digest(const std::string& data, size_t chunk) {
  release::Sha256 sha;
  for (size_t i = 0; i < data.size(); i += chunk)
    sha.Update(data.data() + i, std::min(chunk, data.size() - i));
  return sha.HexDigest();
}

TEST(Sha256, PublishedVectorsInAnyChunking) {
  struct Case {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}, size_t{1} << 20}) {
      EXPECT_EQ(Digest(c.data, chunk), c.digest)
          << c.data.size() << " bytes in chunks of " << chunk;
    }
  }
}

TEST(Sha256, LengthsAroundTheBlockAgreeHoweverFed) {
  // 55, 56 and 64 bytes are where the padding takes one block or two.
  for (size_t length : {55, 56, 57, 63, 64, 65, 119, 120, 128}) {
    const std::string data(length, 'x');
    EXPECT_EQ(Digest(data, 1), Digest(data, length)) << length;
    EXPECT_EQ(Digest(data, 1).size(), 64u);
  }
  EXPECT_NE(Digest(std::string(55, 'x'), 55), Digest(std::string(56, 'x'), 56));
}

TEST(CompareVersions, PartByPartNumerically) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"2.0.0", "1.0.0", 1}, {"1.10", "1.9", 1},      {"2.0", "2.0.0", 0},
      {"1.0.0", "1.0", 0},   {"0.9.0", "1.0.0", -1},  {"1.02", "1.2", 0},
      {"1.0.1", "1.0", 1},   {"1.0.0b", "1.0.0a", 1}, {"10", "9", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(release::CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(release::CompareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

}  // namespace
