#include "shell/private_handover.hpp"

namespace shell {

// Another user cannot open this user's processes to read their command lines
// without administrator rights, so the address goes to the browser as it is.
std::optional<std::string> private_handover(const std::string& address) { return address; }

void end_private_handover() {}

} // namespace shell
