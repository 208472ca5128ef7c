// The one rule for the package's bytes: nothing of it is written to the installation unless
// the manifest lists it and its bytes have the listed digest. The check reads every entry
// through the handles that the extraction then reads from, and those keep writers out of the
// package file while they are open, so the bytes checked are the bytes extracted.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>

#include "updater/install/archive_extraction.h"

// Empty when every file entry of the archive is listed in fileList (names matched as the
// installation matches them: case-folded, either separator) and has the listed digest; else
// the reason for the first entry, in archive order, that is not, naming the entry. Reads each
// entry (inflate and digest, no writes) on the pool, through `workers` where there are two or
// more, else through `archive`, on as many threads as there are workers.
std::string CheckPackage(ArchiveHandle* archive, const ArchiveWorkers& workers,
                         const std::map<std::string, std::string>& fileList);

// The package opened and checked on a thread of its own, so that the check (which reads the
// package only) runs while the backup reads the installation. The archive and the workers' handles
// stay open for the extraction that follows: it reads the bytes that were checked.
class PackageCheck {
 public:
  // `installDirectory` is the base the archive extracts under; empty when its path does not fit,
  // and then the archive is closed at once (nothing can be extracted from it).
  PackageCheck(std::string package, std::string installDirectory,
               const std::map<std::string, std::string>& fileList);
  ~PackageCheck();  // waits for the check
  PackageCheck(const PackageCheck&) = delete;
  PackageCheck& operator=(const PackageCheck&) = delete;

  // Waits for the check and gives its result, as CheckPackage gives it; rethrows what the check
  // threw.
  const std::string& Refusal();
  const std::string& package() const { return package_; }
  ArchiveHandle* archive() const { return archive_ ? archive_->get() : nullptr; }
  const ArchiveWorkers& workers() const { return *workers_; }
  ArchiveSource source() const { return {package_.c_str(), nullptr, installDirectory_.c_str()}; }

 private:
  static DWORD WINAPI Thread(LPVOID check);
  void Run();
  void Wait();

  const std::string package_;
  const std::string installDirectory_;
  const std::map<std::string, std::string>& fileList_;
  std::unique_ptr<OpenedArchive> archive_;
  std::unique_ptr<ArchiveWorkers> workers_;
  std::string refusal_;
  std::exception_ptr failure_;
  HANDLE thread_ = nullptr;
};
