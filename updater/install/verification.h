// The check of the installed files against the manifest's digests, on the installation steps'
// work pool.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "updater/log/daily_log.h"
#include "updater/util/work_pool.h"

// True when every listed file below installDirectory can be read and has its listed digest.
// The first file that fails, in list order, is written to the log as one line, the timestamp
// prefix and the file's path; nothing is written about later files, although they may have been
// read ahead.
bool VerifyListedFiles(const std::map<std::string, std::string>& fileList,
                       const std::string& installDirectory, DailyLog& log, const WorkPool& pool);

// True when no file of removeList is left below installDirectory (a directory of that name is no
// file). The first one left is written to the log as one line, as VerifyListedFiles writes a
// mismatch.
bool VerifyRemovedFiles(const std::vector<std::string>& removeList,
                        const std::string& installDirectory, DailyLog& log);

// State 9, the update's commit point: the listed files and the directories of the removed ones
// are flushed to the disk, then the backup record is removed and the removal flushed. From here
// on no run undoes the update. False when the record could not be removed; the next run will then
// undo the update.
bool CommitVerifiedUpdate(const std::map<std::string, std::string>& fileList,
                          const std::vector<std::string>& removeList,
                          const std::string& installDirectory, const WorkPool& pool);
