#include "window_fixture.hpp"
#include "window_fixture_platform.hpp"

#include "route/path_text.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace shell_test {

namespace {

std::filesystem::path executable_folder() {
  std::wstring name(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  if (length == 0 || length >= name.size()) {
    throw std::runtime_error("cannot find the test's own file");
  }
  name.resize(length);
  return std::filesystem::path(name).parent_path();
}

// The recorder built beside the tests becomes the handler of http addresses, so that the
// program's ShellExecuteW reaches it with the address as given. Wine 8 reads HKCR from
// HKLM only: a handler under HKCU\Software\Classes is never asked.
void register_browser_recorder() {
  const std::wstring command =
      L"\"" + (executable_folder() / L"browser_recorder.exe").wstring() + L"\" \"%1\"";
  const LSTATUS status = RegSetKeyValueW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command",
                                         nullptr, REG_SZ, command.c_str(),
                                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error("cannot register the browser recorder: " + std::to_string(status));
  }
}

} // namespace

const bool names_are_native_bytes = false;

void record_browser_calls_in(const std::filesystem::path& log) {
  static const bool registered = [] {
    register_browser_recorder();
    return true;
  }();
  (void)registered;
  // ShellExecuteW starts the handler with this process's environment.
  if (!SetEnvironmentVariableW(L"ORVELLA_TEST_BROWSER_LOG", log.c_str())) {
    throw std::runtime_error("cannot set ORVELLA_TEST_BROWSER_LOG");
  }
}

int redirect_stderr_to(const std::filesystem::path& file) {
  // Binary, so that the capture has the program's "\n" and not the CRT's "\r\n".
  const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + route::path_text(file));
  }
  const int saved = _dup(2);
  _dup2(fd, 2);
  _close(fd);
  return saved;
}

void restore_stderr(int saved) {
  _dup2(saved, 2);
  _close(saved);
}

std::vector<std::string> listing_order(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(route::path_text(entry.path().filename()));
  }
  return names;
}

} // namespace shell_test
