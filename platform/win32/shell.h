// shell32: well-known folders.
#pragma once

#include "platform/win32/types.h"

#define CSIDL_PERSONAL 0x0005
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// CSIDL_PERSONAL is $XDG_DOCUMENTS_DIR, else ~/Documents, reported in Windows form. Other
// folders give E_INVALIDARG.
HRESULT SHGetFolderPathA(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath);
