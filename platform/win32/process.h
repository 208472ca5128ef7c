// Processes: the toolhelp snapshot, opening and terminating processes, and the shell's
// "open" verb. POSIX implementation with Windows semantics.
#pragma once

#include "platform/win32/types.h"

// Toolhelp snapshot.
#define TH32CS_SNAPPROCESS 0x00000002u

// The ANSI process entry with the 32-bit layout (296 bytes), which is what the updater was
// written against; the heap id is a 32-bit field here.
typedef struct tagPROCESSENTRY32 {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  DWORD th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  CHAR szExeFile[MAX_PATH];
} PROCESSENTRY32, *PPROCESSENTRY32, *LPPROCESSENTRY32;
static_assert(sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 has the 32-bit layout");

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);

// Processes.
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);

// The process's program file in Windows form (/proc/PID/exe through the sysroot, as
// GetModuleFileNameA names our own). Needs PROCESS_QUERY_LIMITED_INFORMATION (or
// PROCESS_QUERY_INFORMATION) on the handle; dwFlags 0 only. *lpdwSize is the buffer's size in,
// the length without the terminator out.
BOOL WINAPI QueryFullProcessImageNameA(HANDLE hProcess, DWORD dwFlags, LPSTR lpExeName,
                                       PDWORD lpdwSize);

// A Windows session is one user's logon; POSIX has nothing that survives a detached start (each
// detached program gets a POSIX session of its own, and the audit login session is often
// unset), so the process's real user id stands for its session: one user's processes share a
// session, another user's are in another.
BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId);

// Shell execution.
#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
// The stand-in never shows an error dialog; the flag is accepted for the same source on both.
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31
#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

typedef struct _SHELLEXECUTEINFOA {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpFile;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;

// "open" of an executable starts it detached, with its parameters split as a Windows program
// splits its command line, in lpDirectory or else the current directory. "open" of an address
// ("scheme:...") hands it to xdg-open when there is one.
BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* pExecInfo);
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);
