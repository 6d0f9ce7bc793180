#pragma once

#include <optional>
#include <string>

namespace shell {

// What the launcher is given for `address`, whose path carries the preview's secret
// token: an address that leaves the token out of every process's arguments and
// environment, which other users of the machine can read. On POSIX, the "file://"
// address of travel_route.html in a folder only this user can enter, a page that
// sends the browser on to `address`; on Windows, where another user cannot read a
// process's command line, `address` itself. nullopt when no such file can be written.
std::optional<std::string> private_handover(const std::string& address);

// Removes what private_handover left behind; it is also removed when the program ends.
void end_private_handover();

} // namespace shell
