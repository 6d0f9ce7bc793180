#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace preview {

// The most a request head (request line, header fields, the empty line) may take.
inline constexpr std::size_t max_request_head = 8192;

enum class HeadState {
  incomplete, // more bytes are needed
  complete,   // a well-formed head; `length` bytes of the input
  rejected,   // answer `status` and close
};

// What the preview server needs of a request head; nothing is decoded.
struct RequestHead {
  HeadState state = HeadState::incomplete;
  int status = 0;
  std::string method;
  std::string target;
  std::string host;
  bool has_host = false;
  std::size_t length = 0;
};

// Reads a request head from the bytes received so far. Lines end in CRLF only,
// the version is HTTP/1.0 or HTTP/1.1, and a head past max_request_head is 431.
RequestHead parse_request_head(std::string_view received);

// The status the preview server answers a complete head with: 200 only for GET or
// HEAD of exactly `page_target` with Host exactly `expected_host`.
int response_status(const RequestHead& head, std::string_view expected_host,
                    std::string_view page_target);

// The reason phrase of a status the preview server sends.
std::string_view reason_phrase(int status);

} // namespace preview
