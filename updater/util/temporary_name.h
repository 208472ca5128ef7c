// The one suffix of the names the updater gives its own files beside and among the installation's:
// data being extracted, a record being written. No manifest may list a name that ends in it, so
// such a name never meets a file of an update, and a file found under one is a leftover of a run
// that was cut short.
#pragma once

inline constexpr char kTemporarySuffix[] = ".~qrvtmp";
