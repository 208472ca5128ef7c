#include "updater/install/archive_extraction.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "updater/install/opened_archive.h"
#include "updater/install/target_key.h"

ArchiveWorkers::ArchiveWorkers(ArchiveHandle* archive, const ArchiveSource& source,
                               unsigned wanted) {
  ArchiveEntry all = {};
  GetArchiveEntry(archive, -1, &all);
  // No more handles than entries.
  if (all.index >= 0 && static_cast<unsigned>(all.index) < wanted)
    wanted = static_cast<unsigned>(all.index);
  if (!archive || wanted < 2) return;
  for (unsigned w = 0; w < wanted; ++w) {
    auto handle = std::make_unique<OpenedArchive>(source.path, source.password);
    if (!handle->get() || !SameArchiveFile(handle->get(), archive)) break;
    SetArchiveBaseDir(handle->get(), source.baseDirectory);
    handles_.push_back(std::move(handle));
  }
}

namespace {

// Every directory above the key, the base itself ("") included.
std::vector<std::string> Ancestors(const std::string& key) {
  std::vector<std::string> above;
  if (key.empty()) return above;
  above.push_back("");
  for (size_t i = key.find('\\'); i != std::string::npos; i = key.find('\\', i + 1))
    above.push_back(key.substr(0, i));
  return above;
}

struct Listed {
  std::string name;
  bool listed = false;  // GetArchiveEntry gave its record
  bool directory = false;
  std::string key;  // TargetKey of the name, for a listed entry
};

// Entries whose outcome can depend on the order of another entry: the same target where one of
// them is a file, or a file whose path lies above another entry's target. Two directories never
// meet, nor does a directory above a file: making it before or after gives the same tree.
std::vector<bool> EntriesInOrder(const std::vector<Listed>& entries) {
  std::unordered_map<std::string, int> entriesAt;
  std::unordered_set<std::string> fileKeys;
  std::unordered_set<std::string> above;  // every directory some entry lies below
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].listed) continue;  // creates nothing
    const std::string& key = entries[i].key;
    ++entriesAt[key];
    if (!entries[i].directory) fileKeys.insert(key);
    for (std::string& a : Ancestors(key)) above.insert(std::move(a));
  }
  std::vector<bool> inOrder(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].listed) continue;
    const std::string& key = entries[i].key;
    bool file = !entries[i].directory;
    bool meets = entriesAt[key] > 1 && (file || fileKeys.count(key));
    if (file && above.count(key)) meets = true;
    for (const std::string& a : Ancestors(key)) meets = meets || fileKeys.count(a) > 0;
    inOrder[i] = meets;
  }
  return inOrder;
}

}  // namespace

std::vector<DWORD> ExtractEveryEntry(ArchiveHandle* archive, const ArchiveSource& source,
                                     const WorkPool& pool,
                                     const std::function<void(const ArchiveEntry&, DWORD)>& listed,
                                     const std::unordered_set<std::string>* copied,
                                     const std::unordered_set<std::string>* done,
                                     const ArchiveWorkers* workers) {
  ArchiveEntry all = {};
  GetArchiveEntry(archive, -1, &all);
  const LONG count = all.index;
  std::vector<Listed> entries(count);
  for (LONG i = 0; i < count; ++i) {
    ArchiveEntry entry = {};
    DWORD code = GetArchiveEntry(archive, i, &entry);
    if (listed) listed(entry, code);
    entries[i] = {entry.name, code == kArchiveOk,
                  (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                  code == kArchiveOk ? TargetKey(entry.name) : std::string()};
  }
  std::vector<DWORD> codes(count, kArchiveOk);
  if (count == 0) return codes;
  std::vector<bool> inPlace(count, false);
  if (copied && !copied->empty()) {
    for (LONG i = 0; i < count; ++i)
      inPlace[i] = entries[i].listed && copied->count(entries[i].key) > 0;
  }

  // Each worker reads through its own handle; a handle that cannot be opened is a worker less.
  std::unique_ptr<ArchiveWorkers> own;
  if (!workers) {
    own = std::make_unique<ArchiveWorkers>(
        archive, source, std::min<unsigned>(pool.Workers(), static_cast<unsigned>(count)));
    workers = own.get();
  }
  const ArchiveWorkers& handles = *workers;
  auto extract = [&](LONG i, ArchiveHandle* handle) {
    if (done && entries[i].listed && done->count(entries[i].key)) return;
    codes[i] = inPlace[i] ? ExtractArchiveEntryInPlace(handle, i, entries[i].name.c_str())
                          : ExtractArchiveEntry(handle, i, entries[i].name.c_str());
  };
  if (handles.size() < 2) {
    for (LONG i = 0; i < count; ++i) extract(i, archive);
    return codes;
  }

  // The entries that must keep their order make one item, at the place of the first of them.
  const std::vector<bool> inOrder = EntriesInOrder(entries);
  std::vector<LONG> ordered;
  std::vector<LONG> items;  // an entry, or -1 for the ordered ones
  for (LONG i = 0; i < count; ++i) {
    if (!inOrder[i]) {
      items.push_back(i);
    } else {
      if (ordered.empty()) items.push_back(-1);
      ordered.push_back(i);
    }
  }
  WorkPool(static_cast<unsigned>(handles.size()))
      .Run(
          items.size(),
          [&](size_t item, unsigned worker) {
            ArchiveHandle* handle = handles[worker];
            if (items[item] >= 0) return extract(items[item], handle);
            for (LONG i : ordered) extract(i, handle);
          },
          [](size_t) { return true; });
  return codes;
}

DWORD FirstFailure(const std::vector<DWORD>& codes) {
  for (DWORD code : codes) {
    if (code != kArchiveOk) return code;
  }
  return kArchiveOk;
}
