/* The control of the planted-DLL test: a program that imports bcrypt.dll statically, as the
 * updater once did, so that Windows looks for the DLL beside it first. */
#include <windows.h>
#include <bcrypt.h>

#include <stdio.h>

int main(void) {
  unsigned char bytes[8];
  const NTSTATUS status =
      BCryptGenRandom(NULL, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  printf("status %ld\n", (long)status);
  return 0;
}
