// Read errors in the middle of reading, made real with a file whose reads fail: the process's
// own memory file fails with EIO where nothing is mapped (address 0).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_root.h"
#include "updater/util/file_helpers.h"
#include "updater/util/md5.h"

namespace {

const char kFailingFile[] = "/proc/self/mem";

TEST(FileMd5, ReadErrorEndsTheLoopWithTheDigestOfWhatWasRead) {
  int32_t count = 77;
  // Nothing could be read: the digest of no bytes, never the empty "no digest" result.
  EXPECT_EQ(FileMd5(kFailingFile, &count), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(count, 0);
}

using test_support::TempRootTest;

TEST_F(TempRootTest, CopyThatCannotReadItsSourceIsNotASuccess) {
  std::string target = temp.Path("copy.bin");
  EXPECT_EQ(CopyFileData(kFailingFile, target), 4);
}

}  // namespace
