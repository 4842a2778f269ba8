// Text rules of the HTTP component that need no Windows: how a caller's URL is
// made safe to send, how a resumed answer is checked, how long to wait before
// the next attempt, and what of a URL may be written to the log.
#pragma once

#include <cstdint>
#include <string>

namespace fetchcore {

// Percent-encodes every byte that may not appear in a URL as it stands
// (spaces, quotes, braces, control and non-ASCII bytes, a "%" that does not
// start an escape, and "#" inside the query, so that a query is never cut
// into a fragment). Characters that already form a valid URL stay unchanged.
std::string EscapeUrl(const std::string& url);

// The scheme of `url` in lower case ("https"), or empty when it has none.
std::string UrlScheme(const std::string& url);

// The URL without its query and fragment: queries may carry identifiers and
// signatures, which never go into a log.
std::string UrlForLog(const std::string& url);

// A "Content-Range: bytes first-last/total" value. `total` is -1 for "*".
struct ContentRange {
  int64_t first = 0;
  int64_t last = 0;
  int64_t total = -1;
};
bool ParseContentRange(const std::string& value, ContentRange* range);

// Wait before retry number `retry` (0 for the first retry): `baseMs` doubled
// per retry, never more than `capMs`.
uint32_t BackoffMs(int retry, uint32_t baseMs, uint32_t capMs);

}  // namespace fetchcore
