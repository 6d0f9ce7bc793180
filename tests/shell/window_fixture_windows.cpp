#include "window_fixture.hpp"
#include "window_fixture_platform.hpp"

#include "route/path_text.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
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

// The handler of http addresses is the program that ORVELLA_TEST_BROWSER names, which
// ShellExecuteW expands from the caller's environment: the tests that run at once share
// the prefix's registry, not their environments. Wine 8 reads HKCR from HKLM only: a
// handler under HKCU\Software\Classes is never asked.
void register_browser_handler() {
  const std::wstring command = L"\"%ORVELLA_TEST_BROWSER%\" \"%1\"";
  const LSTATUS status = RegSetKeyValueW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command",
                                         nullptr, REG_EXPAND_SZ, command.c_str(),
                                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error("cannot register the browser handler: " + std::to_string(status));
  }
}

// ShellExecuteW starts the handler with this process's environment.
void set_wide_environment(const wchar_t* name, const std::filesystem::path& value) {
  if (!SetEnvironmentVariableW(name, value.c_str())) {
    throw std::runtime_error("cannot set " + route::path_text(name));
  }
}

void use_browser(const std::filesystem::path& program) { set_wide_environment(L"ORVELLA_TEST_BROWSER", program); }

// The recorder built beside the tests.
void use_browser_recorder() { use_browser(executable_folder() / L"browser_recorder.exe"); }

// The processes that this one started and that still run.
int running_children() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot list the processes");
  }
  const DWORD self = GetCurrentProcessId();
  int children = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    children += entry.th32ParentProcessID == self ? 1 : 0;
  }
  CloseHandle(snapshot);
  return children;
}

} // namespace

// ShellExecuteW through Wine's registry to the recorder, a Windows program of its own.
const std::chrono::milliseconds browser_start_bound{3000};

const bool names_are_native_bytes = false;
const bool folders_list_in_name_order = true;
const bool symbolic_links_for_everyone = false;
const char* const echo_command = "cmd /c echo";

void set_environment(const char* name, const char* value) {
  SetEnvironmentVariableA(name, value);
  _putenv_s(name, value != nullptr ? value : "");
}

bool no_children_left() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (running_children() != 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The http handler becomes a program that does not exist, for this process alone.
NoBrowserAvailable::NoBrowserAvailable() { use_browser(empty_ / L"no-such-browser.exe"); }

NoBrowserAvailable::~NoBrowserAvailable() { use_browser_recorder(); }

void record_browser_calls_in(const std::filesystem::path& log) {
  static const bool registered = [] {
    register_browser_handler();
    return true;
  }();
  (void)registered;
  use_browser_recorder();
  set_wide_environment(L"ORVELLA_TEST_BROWSER_LOG", log);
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
