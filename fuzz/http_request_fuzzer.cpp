// The preview server's request-head parser on arbitrary bytes: it must never
// crash, read past its limit, or judge a head differently once more bytes follow.
#include "shell/http_request.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  const shell::RequestHead head = shell::parse_request_head(received);
  const int status = shell::response_status(head, "127.0.0.1:8080", "/token/travel_route.html");
  check(!shell::reason_phrase(status).empty() && shell::reason_phrase(status) != "Error");
  switch (head.state) {
  case shell::HeadState::incomplete:
    check(size < shell::max_request_head);
    break;
  case shell::HeadState::rejected:
    check(head.status == 400 || head.status == 431 || head.status == 505);
    check(head.status != 431 || size >= shell::max_request_head);
    break;
  case shell::HeadState::complete: {
    check(head.length >= 4 && head.length <= size && head.length <= shell::max_request_head);
    check(received.substr(0, head.length).ends_with("\r\n\r\n"));
    check(!head.method.empty() && !head.target.empty());
    // The head alone reads the same, and one byte less is not yet a head.
    const shell::RequestHead alone = shell::parse_request_head(received.substr(0, head.length));
    check(alone.state == shell::HeadState::complete && alone.method == head.method &&
          alone.target == head.target && alone.host == head.host && alone.length == head.length);
    check(shell::parse_request_head(received.substr(0, head.length - 1)).state !=
          shell::HeadState::complete);
    check(status != 200 || (head.host == "127.0.0.1:8080" && head.target == "/token/travel_route.html"));
    break;
  }
  }
  return 0;
}
