// kernel32 synchronisation: critical sections, events, and the processors a process may run on.
#pragma once

#include <pthread.h>

#include "platform/win32/types.h"

// A recursive lock, as on Windows: the owning thread may enter it again.
typedef struct _RTL_CRITICAL_SECTION {
  pthread_mutex_t mutex;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Unnamed events only (lpName must be null). A manual-reset event stays signalled until
// ResetEvent; an auto-reset event releases one waiter and is reset by that release.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// The pseudo handle of the calling process, accepted by GetProcessAffinityMask.
HANDLE GetCurrentProcess();
// The processors the process may run on (its scheduler affinity, as taskset sets it) and those
// the system has; bit n is processor n, for the first processors a DWORD_PTR holds.
BOOL GetProcessAffinityMask(HANDLE hProcess, PDWORD_PTR lpProcessAffinityMask,
                            PDWORD_PTR lpSystemAffinityMask);
