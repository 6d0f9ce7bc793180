/* Wine 8 keeps of a file's DACL only what the Unix mode bits hold: set to
   D:P(A;;FA;;;<user>)(A;;FA;;;BA)(A;;FR;;;BU), it reads back as D:(A;;FA;;;SY)(A;;FA;;;<user>),
   without the protection flag and the groups' entries (Windows gives back what was set).
   Its ReplaceFileW copies no DACL or attributes, and, with the replaced file held open,
   fails (error 32) but leaves an empty rf*.tmp beside it. Build with
   x86_64-w64-mingw32-gcc-posix -o acl.exe file_access_list.c; run with wine acl.exe. */
#include <windows.h>
#include <sddl.h>
#include <stdio.h>

static void show(const wchar_t* file) {
  unsigned char sd[4096]; DWORD needed = 0; LPSTR text = NULL;
  if (GetFileSecurityW(file, DACL_SECURITY_INFORMATION, sd, sizeof sd, &needed) &&
      ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, NULL)) {
    printf("%ls: %s\n", file, text); LocalFree(text);
  } else printf("%ls: error %lu\n", file, GetLastError());
}

int main(void) {
  HANDLE token; unsigned char user[256]; DWORD n = 0; LPSTR me = NULL; char sddl[512];
  PSECURITY_DESCRIPTOR sd = NULL;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  GetTokenInformation(token, TokenUser, user, sizeof user, &n);
  ConvertSidToStringSidA(((TOKEN_USER*)user)->User.Sid, &me);
  snprintf(sddl, sizeof sddl, "D:P(A;;FA;;;%s)(A;;FA;;;BA)(A;;FR;;;BU)", me);
  CreateDirectoryW(L"C:\\acl-test", NULL);
  CloseHandle(CreateFileW(L"C:\\acl-test\\page", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
  ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, NULL);
  printf("set %s: %d\n", sddl, SetFileSecurityW(L"C:\\acl-test\\page", DACL_SECURITY_INFORMATION, sd));
  show(L"C:\\acl-test\\page");
  CloseHandle(CreateFileW(L"C:\\acl-test\\new", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
  HANDLE held = CreateFileW(L"C:\\acl-test\\page", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, 0, NULL);
  BOOL replaced = ReplaceFileW(L"C:\\acl-test\\page", L"C:\\acl-test\\new", NULL, 0, NULL, NULL);
  printf("ReplaceFileW while held open: %d, error %lu\n", replaced, replaced ? 0UL : GetLastError());
  CloseHandle(held);
  WIN32_FIND_DATAW found; HANDLE list = FindFirstFileW(L"C:\\acl-test\\*", &found);
  do printf("  left: %ls\n", found.cFileName); while (FindNextFileW(list, &found));
  FindClose(list);
  replaced = ReplaceFileW(L"C:\\acl-test\\page", L"C:\\acl-test\\new", NULL, 0, NULL, NULL);
  printf("ReplaceFileW: %d\n", replaced);
  show(L"C:\\acl-test\\page");
  return 0;
}
