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

void open_in_browser(const std::string& address) {
  const std::wstring wide = route::wide_from_utf8(address);
  ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace shell
