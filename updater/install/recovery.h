// Settling what an unfinished run owes the installation: the one way the rollback, and every run
// before its own backup, put the installation back as it was before that run began.
#pragma once

#include <string>
#include <vector>

class WorkPool;

struct Settlement {
  std::string notRestored;            // the first installed path that could not be put back
  std::vector<std::string> restored;  // the names whose copies were put back, in record order
};

// Reads the backup directory's record and puts back every file it names, whatever the current
// manifest lists: each copy that matches its record moves over the installed file (needing no
// space), each file the run added is removed. A copy that does not match the record is no copy
// the run made and is not trusted over the installed file. When every file is settled the record
// is removed, after the restored names are on the disk. Nothing happens without a record; a record
// that is not whole is removed, as it tells nothing.
Settlement SettleOwedFiles(const std::string& installDirectory, const std::string& backupDirectory,
                           const WorkPool& pool);
