// Starting the client from the updater's own directory at the end of a run.
#pragma once

// Starts ModuleDirectory()\QRVMgr.exe as StartClient(installDir) does. When the updater's own
// directory cannot be named, nothing is started (a bare "QRVMgr.exe" would be looked for in the
// current directory and on the search path) and the update log says so.
void StartClient();
