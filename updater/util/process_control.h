// Starting and stopping the client ("QRVMgr.exe"), whose installation directory is the
// updater's own. Free functions: the record calls them, they know nothing of it.
#pragma once

#include <string>

// Starts `installDir`\QRVMgr.exe with "-d", detached, when that file exists; does not wait.
// An empty `installDir` starts nothing.
void StartClient(const std::string& installDir);

// Terminates the first running process whose program file is named QRVMgr.exe (any letter
// case) in the process snapshot; further ones keep running. Does not wait for it to end.
void StopClient();
