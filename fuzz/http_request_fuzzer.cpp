// The preview server's request-head parser on arbitrary bytes: it must never
// crash, read past its limit, or judge a head differently once more bytes follow.
#include "preview/http_request.hpp"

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
  const preview::RequestHead head = preview::parse_request_head(received);
  const int status = preview::response_status(head, "127.0.0.1:8080", "/token/travel_route.html");
  check(!preview::reason_phrase(status).empty() && preview::reason_phrase(status) != "Error");
  switch (head.state) {
  case preview::HeadState::incomplete:
    check(size < preview::max_request_head);
    break;
  case preview::HeadState::rejected:
    check(head.status == 400 || head.status == 431 || head.status == 505);
    check(head.status != 431 || size >= preview::max_request_head);
    break;
  case preview::HeadState::complete: {
    check(head.length >= 4 && head.length <= size && head.length <= preview::max_request_head);
    check(received.substr(0, head.length).ends_with("\r\n\r\n"));
    check(!head.method.empty() && !head.target.empty());
    // The head alone reads the same, and one byte less is not yet a head.
    const preview::RequestHead alone = preview::parse_request_head(received.substr(0, head.length));
    check(alone.state == preview::HeadState::complete && alone.method == head.method &&
          alone.target == head.target && alone.host == head.host && alone.length == head.length);
    check(preview::parse_request_head(received.substr(0, head.length - 1)).state !=
          preview::HeadState::complete);
    check(status != 200 || (head.host == "127.0.0.1:8080" && head.target == "/token/travel_route.html"));
    break;
  }
  }
  return 0;
}
