#include "preview/browser_launch.hpp"

#include "route/path_text.hpp"
#include "route/windows_text.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace preview {

// "C:\Users\x\travel_route.html" becomes "/C:/Users/x/travel_route.html".
std::string file_address_path(const std::filesystem::path& resolved) {
  return "/" + route::path_text(resolved.generic_wstring());
}

// Without a browser the system would show its own error box; a run reports none.
// A handler may be a COM object (DelegateExecute), so COM is set up around the call.
void open_in_browser(const std::string& address) {
  const std::wstring wide = route::wide_from_utf8(address);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW launch{};
  launch.cbSize = sizeof launch;
  launch.fMask = SEE_MASK_FLAG_NO_UI;
  launch.lpVerb = L"open";
  launch.lpFile = wide.c_str();
  launch.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&launch);
  if (SUCCEEDED(com)) {
    CoUninitialize();
  }
}

} // namespace preview
