#pragma once

#include <string>

namespace preview {

// One end of a TCP connection on this machine.
struct TcpEnd {
  std::string address; // "127.A.B.C"
  int port = 0;
};

enum class Owner {
  this_user,    // the program's own effective user
  another_user, // someone else's program
  unknown,      // no such connection (it is gone already)
  unlearnable,  // the system does not tell here
};

// Who opened the client end of the loopback connection from `client` to `server`,
// as the system records it: the socket whose own end is `client`, whose other end is
// `server`. On Windows, where another user cannot read a program's command line and
// so never learns the address, every connection counts as this user's.
Owner connection_owner(const TcpEnd& client, const TcpEnd& server);

// Whether connection_owner can tell here: the listener's own record, looked up the
// same way, names this user.
bool owner_check_works(const TcpEnd& listener);

} // namespace preview
