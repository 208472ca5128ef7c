// Starting and stopping the client of the updater's own directory.
#pragma once

// Starts ModuleDirectory()\QRVMgr.exe as StartClient(installDir) does. When the updater's own
// directory cannot be named, nothing is started (a bare "QRVMgr.exe" would be looked for in the
// current directory and on the search path) and the update log says so.
void StartClient();

// Stops the client of the updater's own installation as StopClient(installDir) does; when that
// directory cannot be named, nothing is stopped.
void StopClient();
