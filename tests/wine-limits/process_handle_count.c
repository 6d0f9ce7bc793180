/* Wine 8's GetProcessHandleCount gives 0 before and after opening a file (Windows
   counts each handle). Build with x86_64-w64-mingw32-gcc-posix -o hc.exe
   process_handle_count.c; run with wine hc.exe. */
#include <windows.h>
#include <stdio.h>
int main(void) { DWORD a = 0, b = 0; GetProcessHandleCount(GetCurrentProcess(), &a);
  HANDLE h = CreateFileW(L"C:\\windows\\win.ini", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  GetProcessHandleCount(GetCurrentProcess(), &b); printf("%lu -> %lu (%p)\n", a, b, h); return 0; }
