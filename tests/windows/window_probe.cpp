// Lists a top-level window and its child windows, one a line: class, screen rectangle
// (left top width height) and text, in UTF-8, tab-separated. The installer test reads
// the message box and finds the controls it clicks with it; X sees none of them.
// Usage: window_probe [--redraw] TITLE   (exit status 1 while no window has that title)
// --redraw first has the window and its children paint themselves again.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

void print_window(HWND window) {
  wchar_t class_name[256] = {};
  GetClassNameW(window, class_name, 256);
  // WM_GETTEXT, unlike GetWindowTextW, gives an edit box's contents across processes.
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                      reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000, &copied);
  text.resize(static_cast<std::size_t>(copied));
  RECT r{};
  GetWindowRect(window, &r);
  // A message box's text may span lines; a test matches one line per window.
  std::string shown = utf8(text);
  for (char& c : shown) {
    if (c == '\n' || c == '\r' || c == '\t') {
      c = ' ';
    }
  }
  std::printf("%s\t%ld %ld %ld %ld\t%s\n", utf8(class_name).c_str(), r.left, r.top, r.right - r.left,
              r.bottom - r.top, shown.c_str());
}

BOOL CALLBACK print_visible_child(HWND window, LPARAM) {
  if (IsWindowVisible(window)) {
    print_window(window);
  }
  return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  const bool redraw = argc == 3 && std::wstring(argv[1]) == L"--redraw";
  if (argc != 2 && !redraw) {
    std::fprintf(stderr, "usage: window_probe [--redraw] TITLE\n");
    return 2;
  }
  // Lines end in \n, as the shell reading them expects.
  _setmode(_fileno(stdout), _O_BINARY);
  const HWND top = FindWindowW(nullptr, argv[argc - 1]);
  if (!top || !IsWindowVisible(top)) {
    return 1;
  }
  if (redraw) {
    // Under Wine on Xvfb the area a closed message box covered was left unpainted.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  print_window(top);
  EnumChildWindows(top, print_visible_child, 0);
  return 0;
}
