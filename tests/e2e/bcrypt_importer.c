/* Calls bcrypt.dll for 8 random bytes and prints them in hex. Built twice: bcrypt_importer imports
 * the DLL statically, as the updater once did, so that Windows looks for it beside the program
 * first (the planted-DLL test's control); bcrypt_delayed links it as the build's programs do,
 * delay-loaded from the system directory. The planted DLL's "random" bytes are all zero. */
#include <windows.h>
#include <bcrypt.h>

#include <stdio.h>

int main(void) {
  unsigned char bytes[8] = {0};
  const NTSTATUS status =
      BCryptGenRandom(NULL, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  printf("status %ld bytes ", (long)status);
  for (size_t i = 0; i < sizeof bytes; ++i) printf("%02x", bytes[i]);
  printf("\n");
  return status == 0 ? 0 : 1;
}
