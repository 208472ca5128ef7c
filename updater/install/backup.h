// The copies of the backup, on the installation steps' work pool.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "updater/install/backup_directory.h"
#include "updater/util/work_pool.h"

// Copies every listed file from the installation directory to the same name below the backup
// directory, making its directory first, on the pool; with `owed`, a copy already there is kept.
// A copy that fails is removed. The copies' progress lines reach `progress` (standard output for
// the backup) as the one-by-one loop writes them: each file's lines together, the files in list
// order; with a null `progress` none are made. `record`, when given, gets every copy made (with its
// size and digest) and every listed file that did not exist, in list order. The files of
// `removeList` (which the run deletes) are copied the same way after the listed ones; each one
// copied is also recorded as removed, with its attributes, and one that does not exist (or is a
// directory) needs nothing. Returns the installed path of the first file in list order whose copy
// failed (a listed one before a removed one), or "". A copy may be a second name of the installed
// file (a hard link, whose bytes nothing writes while it has two names); `linked`, when given,
// gets the names of those, which hold no data of their own to flush.
std::string CopyListedFiles(const std::map<std::string, std::string>& fileList,
                            const std::string& installDirectory, const std::string& backupDirectory,
                            bool owed, const WorkPool& pool, FILE* progress,
                            BackupRecord* record = nullptr,
                            const std::vector<std::string>& removeList = {},
                            std::vector<std::string>* linked = nullptr);
