// Stands in for the web browser in the Windows tests: writes the arguments it was
// started with, one UTF-8 line each, into a new file in %ORVELLA_TEST_BROWSER_LOG%.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string utf8_from_wide(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) {
    return {};
  }
  std::string text(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::wstring log(32768, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(L"ORVELLA_TEST_BROWSER_LOG", log.data(), static_cast<DWORD>(log.size()));
  if (length == 0 || length >= log.size()) {
    return 2;
  }
  log.resize(length);
  // Numbered in the order the starts claim a number (a folder is made once only), not
  // by process id: Windows reuses ids in no order. Renamed into place when complete,
  // so that the test never reads half a record.
  int number = 1;
  while (!CreateDirectoryW((log + L"\\number." + std::to_wstring(number)).c_str(), nullptr)) {
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return 2;
    }
    ++number;
  }
  std::wstring digits = std::to_wstring(number);
  digits.insert(0, digits.size() < 6 ? 6 - digits.size() : 0, L'0');
  const std::wstring record = log + L"\\call." + digits;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) {
    return 2;
  }
  const std::wstring part = record + L".part";
  {
    std::ofstream out(std::filesystem::path(part), std::ios::binary);
    for (int i = 1; i < count; ++i) {
      out << utf8_from_wide(arguments[i]) << '\n';
    }
    if (!out) {
      return 2;
    }
  }
  LocalFree(arguments);
  return MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 2;
}
