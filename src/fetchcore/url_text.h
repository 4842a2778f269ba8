// Text rules of the HTTP component that need no Windows: how a caller's URL is
// made safe to send, how a resumed answer is checked, when to try again and
// how long to wait before the next attempt, which hosts skip the proxy, and
// what of a URL may be written to the log.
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

// Whether a download tries again after an attempt that failed in a way worth
// another one. Only attempts that brought nothing new count: an attempt that
// took the content past the furthest point reached before starts the count
// afresh, so a connection that keeps dropping while the download moves is
// never given up for it. A host that starts over (ignores Range) and breaks
// off at the same place does not move, and is given up like a dead one.
class RetryPlan {
 public:
  struct Rules {
    int idleRetries;            // retries after attempts in a row that brought nothing
    int idleRetriesUnanswered;  // the same while the host has never answered
    uint32_t backoffMs;         // first wait; doubled per attempt in a row that brought nothing
    uint32_t backoffCapMs;
    uint64_t stallMs;           // no new byte for this long gives the download up
  };
  explicit RetryPlan(const Rules& rules) : rules_(rules) {}

  // After a failed attempt: `reached` is how far the content got (bytes),
  // `answered` whether the host has ever answered, `silentMs` the time since
  // the last byte arrived (or since the start). The wait before the next
  // attempt in milliseconds, or -1 to give up.
  int64_t AfterFailure(int64_t reached, bool answered, uint64_t silentMs);

  // Why the last AfterFailure gave up: true for the stall time, false for
  // the count of attempts.
  bool stalled() const { return stalled_; }

 private:
  Rules rules_;
  int64_t furthest_ = 0;
  int idle_ = 0;
  bool stalled_ = false;
};

// Whether `host` (with `port`) is in a proxy bypass list as the system's
// Internet settings write it: entries separated by ";", "," or blanks, "*"
// matching any run of characters, an optional "scheme://" and ":port", and
// "<local>" for a name without a dot. Case does not matter.
bool BypassesProxy(const std::wstring& host, unsigned port, const std::wstring& bypassList);

}  // namespace fetchcore
