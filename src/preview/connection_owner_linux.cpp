#include "preview/connection_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace preview {

namespace {

// What the kernel's socket diagnostics said of one exact socket.
struct Lookup {
  bool answered = false; // false: refused, or no answer that could be read
  std::optional<inet_diag_msg> found;
};

bool to_ipv4(const std::string& text, std::uint32_t& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
    return false;
  }
  address = parsed.s_addr;
  return true;
}

// The TCP socket whose own end is `local` and whose other end is `remote` (0.0.0.0:0
// for a listener), found by the kernel itself rather than by a scan of every socket.
Lookup look_up(const TcpEnd& local, const TcpEnd& remote) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  inet_diag_sockid& id = message.request.id;
  if (!to_ipv4(local.address, id.idiag_src[0]) || !to_ipv4(remote.address, id.idiag_dst[0])) {
    return {};
  }
  id.idiag_sport = htons(static_cast<std::uint16_t>(local.port));
  id.idiag_dport = htons(static_cast<std::uint16_t>(remote.port));
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) {
    return {};
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Lookup result;
  alignas(nlmsghdr) char reply[8192];
  // The kernel answers while it takes the request, so the answer is there at once.
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    const ssize_t got = ::recv(fd, reply, sizeof reply, MSG_DONTWAIT);
    int size = got > 0 ? static_cast<int>(got) : 0;
    for (auto* part = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(part, size);
         part = NLMSG_NEXT(part, size)) {
      if (part->nlmsg_type == NLMSG_ERROR && part->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        // The one refusal that means the lookup worked: there is no such socket.
        result.answered = static_cast<const nlmsgerr*>(NLMSG_DATA(part))->error == -ENOENT;
        break;
      }
      if (part->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          part->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        result.answered = true;
        result.found = *static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

bool same_ends(const inet_diag_sockid& found, const TcpEnd& local, const TcpEnd& remote) {
  std::uint32_t local_address = 0;
  std::uint32_t remote_address = 0;
  return to_ipv4(local.address, local_address) && to_ipv4(remote.address, remote_address) &&
         found.idiag_src[0] == local_address && found.idiag_dst[0] == remote_address &&
         ntohs(found.idiag_sport) == local.port && ntohs(found.idiag_dport) == remote.port;
}

// A client end that has been accepted: connected, or closing from its side. A socket
// in TIME_WAIT or half-open carries no owner (the kernel gives 0), so it never counts.
bool owned_state(unsigned char state) {
  return state == TCP_ESTABLISHED || state == TCP_FIN_WAIT1 || state == TCP_FIN_WAIT2;
}

} // namespace

Owner connection_owner(const TcpEnd& client, const TcpEnd& server) {
  const Lookup lookup = look_up(client, server);
  if (!lookup.answered) {
    return Owner::unlearnable;
  }
  // The kernel may answer with a listener on the client's port when the connection is
  // gone: only the exact connection says who made it.
  if (!lookup.found || !same_ends(lookup.found->id, client, server) ||
      !owned_state(lookup.found->idiag_state)) {
    return Owner::unknown;
  }
  return lookup.found->idiag_uid == ::geteuid() ? Owner::this_user : Owner::another_user;
}

bool owner_check_works(const TcpEnd& listener) {
  const Lookup lookup = look_up(listener, TcpEnd{"0.0.0.0", 0});
  return lookup.answered && lookup.found && lookup.found->idiag_state == TCP_LISTEN &&
         same_ends(lookup.found->id, listener, TcpEnd{"0.0.0.0", 0}) &&
         lookup.found->idiag_uid == ::geteuid();
}

} // namespace preview
