/* A DLL planted beside a program under the name of a system DLL that is not a KnownDLL
 * (bcrypt.dll): when a program loads it, its entry writes the loading program's path to the file
 * that PLANTED_DLL_MARKER names. It exports what bcrypt_importer imports, so that a program
 * importing it statically starts (and shows that the planting works). */
#include <windows.h>

static void WriteMarker(void) {
  char marker[MAX_PATH];
  char program[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("PLANTED_DLL_MARKER", marker, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  const DWORD programLength = GetModuleFileNameA(NULL, program, MAX_PATH);
  HANDLE file =
      CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, program, programLength, &written, NULL);
  CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) WriteMarker();
  return TRUE;
}

/* The one function bcrypt_importer calls: "random" bytes, all zero. */
__declspec(dllexport) LONG WINAPI
    BCryptGenRandom(void* algorithm, unsigned char* buffer, ULONG length, ULONG flags) {
  (void)algorithm;
  (void)flags;
  for (ULONG i = 0; i < length; ++i) buffer[i] = 0;
  return 0;
}
