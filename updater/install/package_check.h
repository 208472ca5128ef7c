// The one rule for the package's bytes: nothing of it is written to the installation unless
// the manifest lists it and its bytes have the listed digest. The check reads every entry
// through the handles that the extraction then reads from, and those keep writers out of the
// package file while they are open, so the bytes checked are the bytes extracted.
#pragma once

#include <map>
#include <string>

#include "updater/install/archive_extraction.h"

// Empty when every file entry of the archive is listed in fileList (names matched as the
// installation matches them: case-folded, either separator) and has the listed digest; else
// the reason for the first entry, in archive order, that is not, naming the entry. Reads each
// entry (inflate and digest, no writes) on the pool, through `workers` where there are two or
// more, else through `archive`, on as many threads as there are workers.
std::string CheckPackage(ArchiveHandle* archive, const ArchiveWorkers& workers,
                         const std::map<std::string, std::string>& fileList);
