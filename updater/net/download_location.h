// The download directory is the documents folder's "tbn\update". The package, its partial file
// and the validator beside it are written, renamed and deleted there, so nothing on the way to
// them may be a link: one would carry those writes and deletions to a file elsewhere.
#pragma once

#include <string>

// Whether `path` and every directory between the documents folder and it are plain entries: none
// is a symbolic link, junction or other reparse point. A missing entry is plain. The documents
// folder itself, and what lies above it, may be a link (a redirected profile folder is one); for
// a path outside the documents folder only the entry itself is looked at.
bool IsLinkFreeDownloadPath(const std::string& path);
