// Starting and stopping the client ("QRVMgr.exe"), whose installation directory is the
// updater's own. Free functions: the record calls them, they know nothing of it.
#pragma once

#include <string>

// Starts `installDir`\QRVMgr.exe with "-d", detached, when that file exists; does not wait.
// An empty `installDir` starts nothing.
void StartClient(const std::string& installDir);

// Terminates the first process in the process snapshot that runs `installDir`\QRVMgr.exe
// (the whole path compared as Windows finds files: either separator, any ASCII letter case) in
// the caller's session; further ones keep running, and so do clients of other installations
// and other users' sessions, which are not this updater's to stop. Does not wait for it to end.
// An empty `installDir` stops nothing.
void StopClient(const std::string& installDir);
