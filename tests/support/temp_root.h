// Each test's own temporary tree: an installation directory, a sysroot, a documents folder and
// a current directory, all removed at the end. Paths are in Windows form and go through the
// Win32 calls, so the same tests run natively and under Wine.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace test_support {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& Root() const { return root_; }
  // Root\install.
  const std::string& InstallDir() const { return install_; }
  // Root\sysroot; on POSIX it is UPDATER_SYSROOT while the object lives, so "C:\..." lands here.
  const std::string& SysrootDir() const { return sysroot_; }
  // The documents folder as SHGetFolderPathA reports it: Root\documents on POSIX (through
  // XDG_DOCUMENTS_DIR); on Windows the real one, which cannot be redirected.
  const std::string& DocumentsDir() const { return documents_; }
  // Root\cwd, the current directory while the object lives.
  const std::string& CurrentDir() const { return cwd_; }
  // Root + "\" + relative.
  std::string Path(const std::string& relative) const { return root_ + "\\" + relative; }

 private:
  std::string root_, install_, sysroot_, documents_, cwd_;
  std::string savedCwd_;
  std::string savedSysroot_, savedDocuments_;
  bool hadSysroot_ = false, hadDocuments_ = false;
};

// A test with its own TempRoot.
class TempRootTest : public ::testing::Test {
 protected:
  TempRoot temp;
};

// Small file tools through the Win32 calls.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// The file's bytes; ok (when given) tells whether it could be read.
std::string ReadFileBytes(const std::string& path, bool* ok = nullptr);
bool Exists(const std::string& path);
// The names in a directory as the system lists them (in the ANSI code page), without "." and "..".
std::set<std::string> NamesIn(const std::string& dir);
bool IsDirectoryPath(const std::string& path);
bool MakeDirectory(const std::string& path);
// A symbolic link at link pointing to target. False where the system refuses (Windows without
// the privilege): tests then skip.
bool MakeSymbolicLink(const std::string& target, const std::string& link, bool directory);
// Removes a tree without following links, clearing read-only attributes; false if anything stays.
bool RemoveTree(const std::string& path);
// The directory of the running test program (Windows form).
std::string ProgramDirectory();

}  // namespace test_support
