#include "platform/win32/shell.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/win32/path_map.h"

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath) {
  if (!pszPath || (csidl & ~CSIDL_FLAG_CREATE) != CSIDL_PERSONAL) return E_INVALIDARG;
  std::string host;
  const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
  if (documents && *documents) {
    host = documents;
  } else {
    const char* home = std::getenv("HOME");
    host = std::string(home && *home ? home : "/tmp") + "/Documents";
  }
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (csidl & CSIDL_FLAG_CREATE) mkdir(host.c_str(), 0777);
  std::string path = win32_standin::WindowsPath(host);
  if (path.size() >= MAX_PATH) return E_FAIL;
  std::memcpy(pszPath, path.c_str(), path.size() + 1);
  return S_OK;
}
