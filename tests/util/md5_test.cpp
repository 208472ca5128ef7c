/*
 * Checks an incremental MD5 context and a whole-file helper built on the same algorithm. Published
 * digests pin the algorithm down first. The one-shot helper then serves as the reference for
 * messages fed in pieces, for reuse of a context and for files written to a temporary directory.
 * Generated messages give long inputs whose digests need not be listed, except for one over 4 GiB,
 * which is too long for a single call and is compared with a literal.
 */
#include "updater/util/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/temp_root.h"

namespace {

const char kEmptyDigest[] = "d41d8cd98f00b204e9800998ecf8427e";

std::string Digest(const std::string& bytes) {
  Md5Digest md5;
  md5.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return md5.HexDigest();
}

// The bytes run 3, 10, 17 and so on; index 36 gives 255 and index 37 wraps to 6. As 7 is odd, all
// 256 values occur before the sequence repeats, so neighbouring 64-byte blocks differ and a
// skipped or swapped block changes the digest.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

TEST(Md5Digest, RfcTestSuite) {
  const struct {
    const char* message;
    const char* digest;
  } suite[] = {
      {"", kEmptyDigest},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : suite) EXPECT_EQ(Digest(c.message), c.digest) << '"' << c.message << '"';
}

// Every way of cutting the message gives the same digest; the cuts sit around the 56-byte
// padding limit and the 64-byte block edges.
class Md5Chunking : public ::testing::TestWithParam<size_t> {};

TEST_P(Md5Chunking, DigestDependsOnlyOnTheBytes) {
  const std::string message = Pattern(1000);
  const size_t cut = GetParam();
  Md5Digest md5;
  md5.Update(message.data(), static_cast<uint32_t>(cut));
  // An empty update with a null pointer between the two parts must leave the buffered bytes and
  // the length as they were. Cuts 0 and 1000 also make one of the real parts empty.
  md5.Update(nullptr, 0);
  md5.Update(message.data() + cut, static_cast<uint32_t>(message.size() - cut));
  EXPECT_EQ(md5.HexDigest(), Digest(message));
}

INSTANTIATE_TEST_SUITE_P(SplitPoints, Md5Chunking,
                         ::testing::Values(0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129,
                                           999, 1000));

// 300 single-byte updates fill four blocks of 64 and leave 44 bytes for the final padding.
TEST(Md5Digest, ByteByByteEqualsWhole) {
  const std::string message = Pattern(300);
  Md5Digest md5;
  for (char c : message) md5.Update(&c, 1);
  EXPECT_EQ(md5.HexDigest(), Digest(message));
}

TEST(Md5Digest, HexDigestResetsTheContext) {
  Md5Digest md5;
  md5.Update("abc", 3);
  EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
  // The first call finished the digest and started a new message, so a second call with no update
  // in between sees no bytes.
  EXPECT_EQ(md5.HexDigest(), kEmptyDigest);
  md5.Update("a", 1);
  EXPECT_EQ(md5.HexDigest(), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5Digest, MessageOverFourGiBCountsItsBitsInSixtyFourBits) {
  // 4 GiB + 5 bytes: the bit count passes 2^32 bytes, so the high word carries.
  const std::string block = Pattern(1 << 20);
  Md5Digest md5;
  // 4096 updates of 1,048,576 bytes make exactly 2^32, a length that would become 0 in one
  // uint32_t argument. With the 5 bytes below, the bit count is 0x800000028: high word 8, low word
  // 40.
  for (int i = 0; i < 4096; ++i) md5.Update(block.data(), static_cast<uint32_t>(block.size()));
  md5.Update(block.data(), 5);
  EXPECT_EQ(md5.HexDigest(), "7ebe41daf5e6e736ffb0710a20eb64d6");
}

class FileMd5Test : public test_support::TempRootTest {};

TEST_F(FileMd5Test, DigestOfFilesOfTheSizesThatMatter) {
  // Around and at the read block of 524,288 bytes: an exact multiple ends with an empty read.
  for (size_t size : {size_t{0}, size_t{1}, size_t{524287}, size_t{524288}, size_t{2 * 524288},
                      size_t{2 * 524288 + 1}}) {
    std::string path = temp.Path("f" + std::to_string(size));
    std::string bytes = Pattern(size);
    ASSERT_TRUE(test_support::WriteFileBytes(path, bytes));
    // Starting at -1 shows that the counter is written even for the empty file, where 0 is
    // expected.
    int32_t count = -1;
    EXPECT_EQ(FileMd5(path.c_str(), &count), Digest(bytes)) << size;
    EXPECT_EQ(count, static_cast<int32_t>(size));
    EXPECT_EQ(FileMd5(path.c_str()), Digest(bytes)) << size;
  }
}

TEST_F(FileMd5Test, EmptyFileHasTheEmptyMessageDigest) {
  std::string path = temp.Path("empty");
  ASSERT_TRUE(test_support::WriteFileBytes(path, ""));
  EXPECT_EQ(FileMd5(path.c_str()), kEmptyDigest);
}

TEST_F(FileMd5Test, UnreadableFilesHaveNoDigestAndLeaveTheCounter) {
  std::string locked = temp.Path("locked.dll");
  ASSERT_TRUE(test_support::WriteFileBytes(locked, "abc"));
  // Share mode 0 refuses every other open of the file while this handle lives.
  HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  for (const std::string& path : {temp.Path("missing.dll"), temp.Root(), locked}) {
    int32_t count = 12345;
    EXPECT_EQ(FileMd5(path.c_str(), &count), "") << path;
    EXPECT_EQ(count, 12345) << path;
  }
  CloseHandle(holder);
  // With the handle closed the same path hashes normally, so the lock alone caused the failure
  // above.
  EXPECT_EQ(FileMd5(locked.c_str()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(FileMd5Test, ReadsAFileThatOthersHoldOpenWithSharing) {
  std::string path = temp.Path("log.txt");
  ASSERT_TRUE(test_support::WriteFileBytes(path, "abc"));
  // The writer keeps write access, so the read succeeds only if FileMd5 opens the file in a mode
  // that tolerates other writers.
  FILE* writer = _fsopen(path.c_str(), "ab", _SH_DENYNO);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(FileMd5(path.c_str()), "900150983cd24fb0d6963f7d28e17f72");
  fclose(writer);
}

}  // namespace
