// Translation between the Windows paths that product code uses and host (POSIX) paths.
//
// Windows -> host: "\" and "/" both separate. "X:\rest" (or "X:/rest", "X:rest") lives at
// $UPDATER_SYSROOT/drive_x/rest; without UPDATER_SYSROOT the sysroot is
// $XDG_DATA_HOME/qrvupdater/sysroot, then ~/.local/share/qrvupdater/sysroot. Any other
// absolute path ("\work\app", "/work/app") is a POSIX path; a relative path stays relative to
// the current directory.
//
// Host -> Windows (for paths the system reports): a path under the sysroot's drive_x becomes
// "X:\...", any other path is the POSIX path with every "/" written as "\" ("\work\app\updater"),
// which translates back to the same host path.
#pragma once

#include <string>

namespace win32_standin {

// The sysroot directory as a host path, read from the environment at every call (tests change
// it), without trailing "/".
std::string SysrootDirectory();

// Host path of a Windows path. Empty input gives an empty result. The directory of drive C is
// created on first use, as the system drive always exists; other drives exist only when their
// directory does.
//
// Names are found as NTFS finds them, without regard to (ASCII) case, and keep the case they
// were created with: "qrvmgr.exe" reaches an existing "QRVMgr.exe", while a name that matches
// nothing stays as written, so a new file is created under the name given.
std::string HostPath(const char* windowsPath);

// Windows form of a host path (absolute or relative).
std::string WindowsPath(const std::string& hostPath);

}  // namespace win32_standin
