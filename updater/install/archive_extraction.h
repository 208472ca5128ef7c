// The one extraction loop for the package and the agent archive, on the installation steps'
// work pool.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "updater/install/opened_archive.h"
#include "updater/util/work_pool.h"
#include "updater/zip/archive_reader.h"

// What the workers open their own handles on: the caller's archive file, its password, and the
// base directory the caller's handle extracts under.
struct ArchiveSource {
  const char* path;
  const char* password;
  const char* baseDirectory;
};

// Handles of their own for the extraction's workers, each on the same file as the caller's.
class ArchiveWorkers {
 public:
  // Up to `wanted` handles; a handle that cannot be opened, or that reads another file than
  // `archive` (the package replaced under its name meanwhile), is a worker less.
  ArchiveWorkers(ArchiveHandle* archive, const ArchiveSource& source, unsigned wanted);
  size_t size() const { return handles_.size(); }
  ArchiveHandle* operator[](size_t worker) const { return handles_[worker]->get(); }

 private:
  std::vector<std::unique_ptr<OpenedArchive>> handles_;
};

// Extracts every entry of the open archive, each under the name GetArchiveEntry gives for it,
// with the result of the loop that takes the entries one by one in archive order: the same
// files, bytes, attributes and times, and the same code for every entry. Entries run on the
// pool's workers, each reading through a handle of its own; entries whose targets meet (a name
// that occurs twice, a file where another entry needs a directory) run one after the other in
// archive order. `listed`, when given, is called first with every record and its
// GetArchiveEntry code, in archive order. Returns each entry's ExtractArchiveEntry code, in
// archive order; nothing for a null archive. Entries whose TargetKey is in `copied` (files the
// caller holds a copy of) overwrite their existing targets in place. Entries whose TargetKey is
// in `done` (files the caller has put in place itself) are left out, with code 0. `workers`,
// when given, are the handles the workers read through (those the package check read through);
// otherwise the extraction opens its own.
std::vector<DWORD> ExtractEveryEntry(
    ArchiveHandle* archive, const ArchiveSource& source, const WorkPool& pool,
    const std::function<void(const ArchiveEntry&, DWORD)>& listed = nullptr,
    const std::unordered_set<std::string>* copied = nullptr,
    const std::unordered_set<std::string>* done = nullptr, const ArchiveWorkers* workers = nullptr);

// The first code that is not 0, in archive order, or 0.
DWORD FirstFailure(const std::vector<DWORD>& codes);
