// Tests that start or stop a process named QRVMgr.exe take turns with every other such test on
// this machine, of any build and any checkout: StopClient now ends only its own installation's
// client, but a build from before that ended the first process of that name anywhere, and a run
// of it beside this one would end this one's clients. ctest's resource locks cover one run only;
// this lock is a file lock held while the test program runs.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>

namespace updater_test {

// The same path in every checkout.
constexpr const char* kClientLockPath = "/tmp/qrvupdater-client.lock";
constexpr const char* kHeldVariable = "QRVUPDATER_CLIENT_LOCK_HELD";

class ClientLock : public ::testing::Environment {
 public:
  void SetUp() override {
    // A program this one starts (a death test's child, a test program) runs under its lock.
    if (std::getenv(kHeldVariable) != nullptr) return;
    fd_ = open(kClientLockPath, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd_, 0) << kClientLockPath;
    int result;
    while ((result = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    ASSERT_EQ(result, 0) << kClientLockPath;
    setenv(kHeldVariable, "1", 1);
  }
  void TearDown() override {
    if (fd_ < 0) return;
    unsetenv(kHeldVariable);
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

inline ::testing::Environment* const kClientLock =
    ::testing::AddGlobalTestEnvironment(new ClientLock());

}  // namespace updater_test
#endif
