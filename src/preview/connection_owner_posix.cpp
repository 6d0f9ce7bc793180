#include "preview/connection_owner.hpp"

namespace preview {

// No way to learn a loopback connection's owner is known here, so the preview never
// starts and the browser gets the page's file.
Owner connection_owner(const TcpEnd& /*client*/, const TcpEnd& /*server*/) {
  return Owner::unlearnable;
}

bool owner_check_works(const TcpEnd& /*listener*/) { return false; }

} // namespace preview
