// Package application (state 5) beyond the record's operation itself.
#pragma once

// Called at the start of the package's extraction, when set. Tests set it to raise an exception
// inside the step (an allocation failure, for instance) and so reach the step's failure handling.
extern void (*packageExtractionHook)();
