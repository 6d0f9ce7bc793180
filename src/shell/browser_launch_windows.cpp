#include "shell/browser_launch.hpp"

#include "route/path_text.hpp"
#include "route/windows_text.hpp"

#include <windows.h>
#include <shellapi.h>

namespace shell {

// "C:\Users\x\travel_route.html" becomes "/C:/Users/x/travel_route.html".
std::string file_address_path(const std::filesystem::path& resolved) {
  return "/" + route::path_text(resolved.generic_wstring());
}

// Without a browser the system would show its own error box; a run reports none.
void open_in_browser(const std::string& address) {
  const std::wstring wide = route::wide_from_utf8(address);
  SHELLEXECUTEINFOW launch{};
  launch.cbSize = sizeof launch;
  launch.fMask = SEE_MASK_FLAG_NO_UI;
  launch.lpVerb = L"open";
  launch.lpFile = wide.c_str();
  launch.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&launch);
}

} // namespace shell
