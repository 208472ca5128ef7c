#include "updater/install/package_check.h"

#include <unordered_map>
#include <utility>

#include "updater/install/target_key.h"
#include "updater/install/text_compare.h"
#include "updater/util/md5.h"
#include "updater/zip/archive_reader.h"

namespace {

struct Entry {
  LONG index;
  std::string name;
  const std::vector<const std::string*>* digests;  // every listed digest of its key
};

// The digest of an entry's bytes as they would be extracted; empty when they cannot be read.
std::string EntryDigest(ArchiveHandle* handle, LONG index) {
  Md5Digest digest;
  DWORD code = ReadArchiveEntry(handle, index, [&digest](const void* data, size_t size) {
    digest.Update(data, static_cast<uint32_t>(size));
  });
  return code == kArchiveOk ? digest.HexDigest() : std::string();
}

}  // namespace

std::string CheckPackage(ArchiveHandle* archive, const ArchiveWorkers& workers,
                         const std::map<std::string, std::string>& fileList) {
  if (!archive) return std::string();  // nothing can be extracted from it
  // Names that differ in case only are one installed file, and it must have each of their
  // digests.
  std::unordered_map<std::string, std::vector<const std::string*>> listed;
  for (const auto& [name, digest] : fileList) listed[TargetKey(name)].push_back(&digest);

  ArchiveEntry all = {};
  GetArchiveEntry(archive, -1, &all);
  std::vector<Entry> files;
  for (LONG i = 0; i < all.index; ++i) {
    ArchiveEntry entry = {};
    if (GetArchiveEntry(archive, i, &entry) != kArchiveOk)
      return "entry " + std::to_string(i) + " cannot be read";
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // creates no file
    auto found = listed.find(TargetKey(entry.name));
    if (found == listed.end()) return std::string(entry.name) + " is not listed";
    files.push_back({i, entry.name, &found->second});
  }

  std::vector<std::string> digests(files.size());
  size_t failed = files.size();
  const bool parallel = workers.size() >= 2;
  WorkPool(parallel ? static_cast<unsigned>(workers.size()) : 1)
      .Run(
          files.size(),
          [&](size_t item, unsigned worker) {
            digests[item] = EntryDigest(parallel ? workers[worker] : archive, files[item].index);
          },
          [&](size_t item) {
            for (const std::string* expected : *files[item].digests) {
              if (digests[item].empty() || !SameTextIgnoringCase(digests[item], *expected)) {
                failed = item;
                return false;
              }
            }
            return true;
          });
  if (failed == files.size()) return std::string();
  return files[failed].name +
         (digests[failed].empty() ? " cannot be read" : " does not have its listed digest");
}

PackageCheck::PackageCheck(std::string package, std::string installDirectory,
                           const std::map<std::string, std::string>& fileList)
    : package_(std::move(package)),
      installDirectory_(std::move(installDirectory)),
      fileList_(fileList) {
  thread_ = CreateThread(nullptr, 0, &PackageCheck::Thread, this, 0, nullptr);
  if (thread_ == nullptr) Run();  // no thread to spare: checked here and now
}

PackageCheck::~PackageCheck() {
  Wait();
}

DWORD WINAPI PackageCheck::Thread(LPVOID check) {
  static_cast<PackageCheck*>(check)->Run();
  return 0;
}

void PackageCheck::Run() {
  try {
    archive_ = std::make_unique<OpenedArchive>(package_.c_str(), nullptr);
    // Without a base directory the reader would extract relative to the current directory.
    if (installDirectory_.empty()) CloseArchive(archive_->release());
    SetArchiveBaseDir(archive_->get(), installDirectory_.c_str());
    workers_ = std::make_unique<ArchiveWorkers>(archive_->get(), source(), WorkPool().Workers());
    refusal_ = CheckPackage(archive_->get(), *workers_, fileList_);
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void PackageCheck::Wait() {
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

const std::string& PackageCheck::Refusal() {
  Wait();
  if (failure_) std::rethrow_exception(failure_);
  return refusal_;
}
