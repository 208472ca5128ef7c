/* Linked into every Windows program that delay-loads a DLL (see project.cmake): the DLLs that
 * are not KnownDLLs are imported through a delay-load table, and this hook loads each of them
 * from the system directory only. Found by name, Windows would look in the program's own folder
 * first, and a DLL planted there would run its code inside the program. */
#include <windows.h>
#include <delayimp.h>

#include <string.h>

static FARPROC WINAPI LoadFromSystemDirectory(unsigned notify, PDelayLoadInfo info) {
  if (notify != dliNotePreLoadLibrary) return NULL;
  HMODULE module = LoadLibraryExA(info->szDll, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == NULL) {
    /* A system without the search flags (before the update that brought them): the full path
     * in the system directory says the same. */
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    const size_t name = strlen(info->szDll);
    if (length == 0 || length + 1 + name >= MAX_PATH) return NULL;
    path[length] = '\\';
    memcpy(path + length + 1, info->szDll, name + 1);
    module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  /* NULL leaves the load to the helper, which then fails as it would have. */
  return (FARPROC)module;
}

PfnDliHook __pfnDliNotifyHook2 = LoadFromSystemDirectory;
