#include "preview/http_request.hpp"

#include "route/ascii_lowercase.hpp"

namespace preview {

namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (!is_token_char(c)) {
      return false;
    }
  }
  return true;
}

// Visible ASCII: a request target has no blanks, controls or bytes past 0x7E.
bool is_visible(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (c < 0x21 || c > 0x7E) {
      return false;
    }
  }
  return true;
}

// A field value may hold blanks and tabs, but no controls.
bool is_field_value(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

RequestHead rejected(int status) {
  RequestHead head;
  head.state = HeadState::rejected;
  head.status = status;
  return head;
}

// Checks "METHOD SP target SP HTTP/x.y"; gives 0 when it is well formed.
int check_request_line(std::string_view line, RequestHead& head) {
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) {
    return 400;
  }
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) {
    return 400; // HTTP/0.9: no version
  }
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!is_token(method) || !is_visible(target)) {
    return 400;
  }
  if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return 400;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    return 505;
  }
  head.method = method;
  head.target = target;
  return 0;
}

// Checks one "name: value" line; gives 0 when it is well formed.
int check_field_line(std::string_view line, RequestHead& head) {
  if (line.front() == ' ' || line.front() == '\t') {
    return 400; // obsolete line folding
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
    return 400; // also a blank before the colon
  }
  const std::string_view value = line.substr(colon + 1);
  if (!is_field_value(value)) {
    return 400;
  }
  if (route::ascii_lowercase(line.substr(0, colon)) == "host") {
    if (head.has_host) {
      return 400;
    }
    head.has_host = true;
    head.host = trim_blanks(value);
  }
  return 0;
}

} // namespace

RequestHead parse_request_head(std::string_view received) {
  RequestHead head;
  std::size_t line_start = 0;
  bool first_line = true;
  for (;;) {
    const std::size_t limit = received.size() < max_request_head ? received.size() : max_request_head;
    const std::size_t lf = received.substr(0, limit).find('\n', line_start);
    if (lf == std::string_view::npos) {
      return received.size() >= max_request_head ? rejected(431) : head;
    }
    if (lf == line_start || received[lf - 1] != '\r') {
      return rejected(400); // a line that ends in a bare LF
    }
    const std::string_view line = received.substr(line_start, lf - 1 - line_start);
    if (line.find('\r') != std::string_view::npos) {
      return rejected(400);
    }
    line_start = lf + 1;
    if (first_line) {
      const int status = check_request_line(line, head);
      if (status != 0) {
        return rejected(status);
      }
      first_line = false;
      continue;
    }
    if (line.empty()) {
      head.state = HeadState::complete;
      head.length = line_start;
      return head;
    }
    const int status = check_field_line(line, head);
    if (status != 0) {
      return rejected(status);
    }
  }
}

namespace {

// Every byte is compared whatever the first difference, so that how long an answer
// takes tells a local prober nothing about how much of the token it got right.
bool same_target(std::string_view target, std::string_view page_target) {
  if (target.size() != page_target.size()) {
    return false; // the length is no secret
  }
  unsigned difference = 0;
  for (std::size_t i = 0; i < target.size(); ++i) {
    difference |= static_cast<unsigned char>(target[i]) ^ static_cast<unsigned char>(page_target[i]);
  }
  return difference == 0;
}

} // namespace

int response_status(const RequestHead& head, std::string_view expected_host,
                    std::string_view page_target) {
  if (head.state == HeadState::rejected) {
    return head.status;
  }
  if (head.state != HeadState::complete || !head.has_host) {
    return 400;
  }
  // A page on another name reaching this port (DNS rebinding) is not ours to answer.
  if (head.host != expected_host) {
    return 421;
  }
  if (head.method != "GET" && head.method != "HEAD") {
    return 405;
  }
  return same_target(head.target, page_target) ? 200 : 404;
}

std::string_view reason_phrase(int status) {
  switch (status) {
  case 200: return "OK";
  case 400: return "Bad Request";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  case 421: return "Misdirected Request";
  case 431: return "Request Header Fields Too Large";
  case 505: return "HTTP Version Not Supported";
  default: return "Error";
  }
}

} // namespace preview
