// Starting and stopping the client ("QRVMgr.exe"), whose installation directory is the
// updater's own. Free functions: the record calls them, they know nothing of it.
#pragma once

#include <string>

// Starts `installDir`\QRVMgr.exe with "-d", detached, when that file exists; does not wait.
void StartClient(const std::string& installDir);
// The same for the updater's own directory.
void StartClient();

// Terminates the first running process whose program file is named QRVMgr.exe (any letter
// case) in the process snapshot; further ones keep running. Does not wait for it to end.
void StopClient();
