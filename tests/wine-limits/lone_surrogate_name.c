/* Wine 8 cannot create a file or folder whose UTF-16 name holds a lone surrogate
   (Windows can): both calls fail with error 2. Build with
   x86_64-w64-mingw32-gcc-posix -o lone.exe lone_surrogate_name.c; run with wine lone.exe. */
#include <windows.h>
#include <stdio.h>

int main(void) {
  BOOL made = CreateDirectoryW(L"C:\\lone-\xD800", NULL);
  printf("CreateDirectoryW: %d, error %lu\n", made, made ? 0UL : GetLastError());
  HANDLE file = CreateFileW(L"C:\\lone-\xD800.txt", GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
  printf("CreateFileW: %s, error %lu\n", file != INVALID_HANDLE_VALUE ? "ok" : "failed",
         file != INVALID_HANDLE_VALUE ? 0UL : GetLastError());
  return 0;
}
