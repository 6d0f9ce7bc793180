#pragma once

#include <string>

namespace shell {

// Asks the desktop to open `address` in the default web browser and does not
// wait for it. A browser that cannot be started is not reported.
// `address` is in the file system's bytes (UTF-8 on Windows).
void open_in_browser(const std::string& address);

} // namespace shell
