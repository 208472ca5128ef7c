// The only way product code reaches the operating system. On Windows this is the SDK; elsewhere
// it is our stand-in, which gives the same calls Windows semantics on POSIX.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <windowsx.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <tlhelp32.h>
#include <share.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include "platform/win32/types.h"
#include "platform/win32/base.h"
#include "platform/win32/files.h"
#include "platform/win32/crt.h"
#include "platform/win32/shell.h"
#include "platform/win32/process.h"
#include "platform/win32/synchronization.h"
#include "platform/win32/service.h"
#include "platform/win32/window.h"
#endif
