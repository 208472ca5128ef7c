// Durability barriers between the installation's steps: what one step wrote (the backup's copies,
// the record, the new data, the record's removal) is on the disk before the next step begins, so
// that a power cut never leaves a later step's effect without an earlier one's. The files of a
// barrier are flushed in parallel on the work pool, then the directories that hold them.
#pragma once

#include <string>
#include <vector>

class WorkPool;

// Flushes each listed file (a missing one is skipped) and then each directory that holds one of
// them or one of `names` (files whose data was not written, only their names), and the
// directories above those, once. False when the disk refused a file's flush.
bool FlushToDisk(const std::vector<std::string>& files, const WorkPool& pool,
                 const std::vector<std::string>& names = {});

// Flushes a directory's entries (new, renamed and removed names). Where the system cannot flush a
// directory itself, its names are made durable with the files' own flushes; false only when a
// flush was refused with an error the disk gave.
bool FlushDirectory(const std::string& directory);
