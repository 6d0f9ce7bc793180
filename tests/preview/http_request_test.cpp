/*
 * Table-driven checks of preview::parse_request_head and preview::response_status. Each row feeds
 * raw received bytes to the parser and expects a head state. When the state is not incomplete, it
 * also expects the status the server would answer for the fixed host and page. For complete heads,
 * the test also checks that the reported length stays within preview::max_request_head and ends at
 * the blank line, and that no byte after it was taken.
 */
#include "preview/http_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace preview_test {
namespace {

using preview::HeadState;

// The exact Host value the server accepts; only this address with this port passes, as the 421
// rows show.
constexpr const char* host = "127.0.0.1:41234";
// The one target that is served: a 32-digit hex token, then the page name.
constexpr const char* page = "/0123456789abcdef0123456789abcdef/travel_route.html";

// Builds a head from a request line and fields that each already end in CRLF, adding the request
// line's CRLF and the closing empty line.
std::string head_of(const std::string& request_line, const std::string& fields) {
  return request_line + "\r\n" + fields + "\r\n";
}

TEST(PreviewRequestHead, ReadsOnlyStrictHeadsAndJudgesThem) {
  struct Row {
    const char* name;
    std::string received;
    HeadState state;
    // Rows stay "complete" while their status varies, because the head is well-formed and only its
    // content is judged. Rows marked "rejected" are malformed at the parse stage itself.
    int status; // what the server answers; 0 while the head is incomplete
  };
  const std::string good_line = std::string("GET ") + page + " HTTP/1.1";
  const std::string good_host = std::string("Host: ") + host + "\r\n";
  const std::string long_field = "X-Long: " + std::string(preview::max_request_head, 'a') + "\r\n";
  // The filler makes the head land exactly on the limit: the base head plus "X-Fill: " (8 bytes),
  // the filler and its CRLF (2 bytes) gives max_request_head.
  const std::string filler = std::string(preview::max_request_head - head_of(good_line, good_host).size() - 10, 'b');
  const Row rows[] = {
      {"the page", head_of(good_line, good_host), HeadState::complete, 200},
      {"HEAD of the page", head_of(std::string("HEAD ") + page + " HTTP/1.1", good_host), HeadState::complete, 200},
      {"HTTP/1.0 with Host", head_of(std::string("GET ") + page + " HTTP/1.0", good_host), HeadState::complete, 200},
      {"host field any case, blanks around the value", head_of(good_line, std::string("hOsT:\t ") + host + " \r\n"),
       HeadState::complete, 200},
      {"other fields around it", head_of(good_line, "Accept: */*\r\n" + good_host + "Referer: x\r\n"),
       HeadState::complete, 200},
      {"a body after the head is not read", head_of(good_line, good_host) + "trailing", HeadState::complete, 200},
      {"a head exactly at the limit", head_of(good_line, good_host + "X-Fill: " + filler + "\r\n"),
       HeadState::complete, 200},
      {"nothing yet", "", HeadState::incomplete, 0},
      {"half a request line", "GET /0123", HeadState::incomplete, 0},
      {"no empty line yet", good_line + "\r\n" + good_host, HeadState::incomplete, 0},
      {"the root", head_of("GET / HTTP/1.1", good_host), HeadState::complete, 404},
      {"another token", head_of("GET /ffffffffffffffffffffffffffffffff/travel_route.html HTTP/1.1", good_host),
       HeadState::complete, 404},
      {"a query", head_of(good_line.substr(0, good_line.size() - 9) + "?x=1 HTTP/1.1", good_host),
       HeadState::complete, 404},
      {"dot segments", head_of(std::string("GET /x/..") + page + " HTTP/1.1", good_host), HeadState::complete, 404},
      {"encoded dot segments", head_of(std::string("GET /x/%2e%2E") + page + " HTTP/1.1", good_host),
       HeadState::complete, 404},
      {"absolute form", head_of(std::string("GET http://") + host + page + " HTTP/1.1", good_host),
       HeadState::complete, 404},
      {"POST", head_of(std::string("POST ") + page + " HTTP/1.1", good_host), HeadState::complete, 405},
      {"lower-case get", head_of(std::string("get ") + page + " HTTP/1.1", good_host), HeadState::complete, 405},
      {"wrong host", head_of(good_line, "Host: evil.example:41234\r\n"), HeadState::complete, 421},
      {"localhost on the right port", head_of(good_line, "Host: localhost:41234\r\n"), HeadState::complete, 421},
      {"right address, no port", head_of(good_line, "Host: 127.0.0.1\r\n"), HeadState::complete, 421},
      {"no host", head_of(good_line, "Accept: */*\r\n"), HeadState::complete, 400},
      {"two hosts", head_of(good_line, good_host + good_host), HeadState::rejected, 400},
      {"empty host", head_of(good_line, "Host:\r\n"), HeadState::complete, 421},
      {"HTTP/0.9 line", std::string("GET ") + page + "\r\n", HeadState::rejected, 400},
      {"HTTP/2.0", head_of(std::string("GET ") + page + " HTTP/2.0", good_host), HeadState::rejected, 505},
      {"version in lower case", head_of(std::string("GET ") + page + " http/1.1", good_host), HeadState::rejected, 400},
      {"two blanks in the request line", head_of(std::string("GET  ") + page + " HTTP/1.1", good_host),
       HeadState::rejected, 400},
      {"bare LF after the request line", good_line + "\n" + good_host + "\r\n", HeadState::rejected, 400},
      {"bare LF after a field", good_line + "\r\n" + std::string("Host: ") + host + "\n\r\n",
       HeadState::rejected, 400},
      {"CR inside a line", head_of(good_line, "X: a\rb\r\n" + good_host), HeadState::rejected, 400},
      {"folded field", head_of(good_line, good_host + " folded\r\n"), HeadState::rejected, 400},
      {"blank before the colon", head_of(good_line, std::string("Host : ") + host + "\r\n"), HeadState::rejected,
       400},
      {"field without colon", head_of(good_line, good_host + "NoColon\r\n"), HeadState::rejected, 400},
      {"control byte in a value", head_of(good_line, good_host + "X: a\x01" "b\r\n"), HeadState::rejected, 400},
      {"empty line first", "\r\n" + head_of(good_line, good_host), HeadState::rejected, 400},
      {"head past the limit", head_of(good_line, good_host + long_field), HeadState::rejected, 431},
      {"no line end within the limit", std::string(preview::max_request_head, 'G'), HeadState::rejected, 431},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const preview::RequestHead head = preview::parse_request_head(row.received);
    EXPECT_EQ(head.state, row.state);
    // An incomplete head has no status yet, so response_status is only asked once the parser has
    // decided.
    if (row.state != HeadState::incomplete) {
      EXPECT_EQ(preview::response_status(head, host, page), row.status);
    }
    if (row.state == HeadState::complete) {
      EXPECT_LE(head.length, preview::max_request_head);
      // The counted length must end on the CRLF CRLF that closes the head.
      EXPECT_EQ(row.received.substr(0, head.length).substr(head.length - 4), "\r\n\r\n");
      // Bytes after the head are left unread; only the "trailing" row has any.
      EXPECT_EQ(row.received.substr(head.length), row.received.ends_with("trailing") ? "trailing" : "");
    }
  }
}

} // namespace
} // namespace preview_test
