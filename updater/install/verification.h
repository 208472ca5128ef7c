// The check of the installed files against the manifest's digests, on the installation steps'
// work pool.
#pragma once

#include <map>
#include <string>

#include "updater/log/daily_log.h"
#include "updater/util/work_pool.h"

// True when no listed file below installDirectory that can be read has a digest other than its
// listed one. The first mismatch in list order is written to the log as one line, the timestamp
// prefix and the file's path; nothing is written about later files, although they may have been
// read ahead.
bool VerifyListedFiles(const std::map<std::string, std::string>& fileList,
                       const std::string& installDirectory, DailyLog& log, const WorkPool& pool);
