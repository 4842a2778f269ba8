#include "fetchcore/url_text.h"

#include <gtest/gtest.h>

#include "fetchcore/session.h"

namespace fetchcore {
namespace {

TEST(EscapeUrl, EncodesOnlyWhatCannotStandInAUrl) {
  static constexpr struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"https://h:1/a/b.zip", "https://h:1/a/b.zip"},
      {"https://h/p?a=1&b=x-y_z.~", "https://h/p?a=1&b=x-y_z.~"},
      // The statistics query is a JSON object inserted verbatim.
      {"https://h/api?data={\"k\":\"v w\"}", "https://h/api?data=%7B%22k%22:%22v%20w%22%7D"},
      {"https://h/a%20b?x=%41", "https://h/a%20b?x=%41"},  // valid escapes stay
      {"https://h/100%?x=%g1%", "https://h/100%25?x=%25g1%25"},
      {"https://h/p#frag", "https://h/p#frag"},
      {"https://h/p?a=#b", "https://h/p?a=%23b"},  // a query is never cut into a fragment
      {"https://h/\xC4\xE3\x7F\x01", "https://h/%C4%E3%7F%01"},
      {"https://h/p?a=<b>|\\^`", "https://h/p?a=%3Cb%3E%7C%5C%5E%60"},
  };
  for (const auto& c : kCases) EXPECT_EQ(EscapeUrl(c.in), c.out) << c.in;
}

TEST(UrlText, SchemeAndLogForm) {
  static constexpr struct {
    const char* url;
    const char* scheme;
    const char* logged;
  } kCases[] = {
      {"https://h/p?data=secret", "https", "https://h/p"},
      {"HTTPS://h/p#x", "https", "HTTPS://h/p"},
      {"http://h/", "http", "http://h/"},
      {"h/p:x", "", "h/p:x"},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UrlScheme(c.url), c.scheme) << c.url;
    EXPECT_EQ(UrlForLog(c.url), c.logged) << c.url;
  }
}

TEST(ParseContentRange, AcceptsOnlyWellFormedRanges) {
  static constexpr struct {
    const char* value;
    bool ok;
    long long first, last, total;
  } kCases[] = {
      {"bytes 100-199/200", true, 100, 199, 200},
      {"bytes 0-0/1", true, 0, 0, 1},
      {"bytes 5-9/*", true, 5, 9, -1},
      {"bytes 4294967296-4294967299/4294967300", true, 4294967296LL, 4294967299LL, 4294967300LL},
      {"bytes 100-199/150", false, 0, 0, 0},  // ends past the total
      {"bytes 9-5/20", false, 0, 0, 0},
      {"bytes */200", false, 0, 0, 0},
      {"bytes 1-2/3 ", false, 0, 0, 0},
      {"items 1-2/3", false, 0, 0, 0},
      {"bytes -1-2/3", false, 0, 0, 0},
      {"bytes 99999999999999999999-1/2", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    ContentRange range;
    ASSERT_EQ(ParseContentRange(c.value, &range), c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(range.first, c.first) << c.value;
    EXPECT_EQ(range.last, c.last) << c.value;
    EXPECT_EQ(range.total, c.total) << c.value;
  }
}

TEST(BackoffMs, DoublesUpToItsCap) {
  static constexpr struct {
    int retry;
    uint32_t base, cap, expected;
  } kCases[] = {
      {0, 1000, 8000, 1000}, {1, 1000, 8000, 2000}, {3, 1000, 8000, 8000},
      {40, 1000, 8000, 8000}, {2, 0, 8000, 0},      {1, 3000000000u, 4000000000u, 4000000000u},
  };
  for (const auto& c : kCases) EXPECT_EQ(BackoffMs(c.retry, c.base, c.cap), c.expected) << c.retry << " " << c.base;
}

// Each road lists the bytes reached after each failed attempt and the wait
// the plan answers with (-1: given up).
TEST(RetryPlan, CountsOnlyAttemptsThatBroughtNothing) {
  const RetryPlan::Rules rules = {5, 2, 100, 800, 60000};
  static constexpr struct {
    const char* road;
    bool answered;
    uint64_t silentMs;  // at every failure
    int attempts;
    int64_t reached[10];
    int64_t waits[10];
  } kCases[] = {
      // A connection that drops every 256 KB while Range moves it on: never
      // given up, and each retry waits only the first back-off.
      {"moves on", true, 10, 8, {262144, 524288, 786432, 1048576, 1310720, 1572864, 1835008, 2097152},
       {100, 100, 100, 100, 100, 100, 100, 100}},
      // A host that starts over and drops at the same place: given up after
      // the first failure and five more in a row.
      {"same place", true, 10, 7, {1000, 1000, 1000, 1000, 1000, 1000, 1000}, {100, 100, 200, 400, 800, 800, -1}},
      // Nothing ever answered: two retries.
      {"no answer", false, 10, 3, {0, 0, 0}, {100, 200, -1}},
      // A move in between starts the count afresh.
      {"moves once", true, 10, 10, {0, 0, 0, 500, 500, 500, 500, 500, 500, 500},
       {100, 200, 400, 100, 100, 200, 400, 800, 800, -1}},
      // No byte for the stall time: given up at once.
      {"stalled", true, 60000, 1, {0}, {-1}},
  };
  for (const auto& c : kCases) {
    RetryPlan plan(rules);
    for (int i = 0; i < c.attempts; ++i) {
      EXPECT_EQ(plan.AfterFailure(c.reached[i], c.answered, c.silentMs), c.waits[i]) << c.road << ", attempt " << i + 1;
    }
    if (c.waits[c.attempts - 1] < 0) {
      EXPECT_EQ(plan.stalled(), c.silentMs >= rules.stallMs) << c.road;
    }
  }
}

TEST(BypassesProxy, FollowsTheSystemsListForm) {
  static constexpr struct {
    const wchar_t* host;
    unsigned port;
    const wchar_t* list;
    bool bypass;
  } kCases[] = {
      {L"localhost", 47443, L"<local>", true},
      {L"pkg.example.test", 443, L"<local>", false},
      {L"localhost", 443, L"", false},
      {L"pkg.example.test", 443, L"*.example.test", true},
      {L"PKG.Example.Test", 443, L"*.example.TEST", true},
      {L"example.test", 443, L"*.example.test", false},
      {L"pkg.example.test", 443, L"other.test; pkg.example.test", true},
      {L"pkg.example.test", 443, L"other.test,pkg.example.test", true},
      {L"pkg.example.test", 443, L"https://pkg.example.test", true},
      {L"pkg.example.test", 443, L"pkg.example.test:443", true},
      {L"pkg.example.test", 8443, L"pkg.example.test:443", false},
      {L"10.1.2.3", 443, L"10.*", true},
      {L"10.1.2.3", 443, L"<local>", false},
      {L"stats.example.test", 443, L"pkg.example.test;;", false},
      {L"", 443, L"*", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BypassesProxy(c.host, c.port, c.list), c.bypass) << c.host << ":" << c.port << " in " << c.list;
  }
}

TEST(SplitHttpsUrl, RefusesAnythingButHttps) {
  static constexpr struct {
    const char* url;
    DWORD error;
    const wchar_t* host;
    INTERNET_PORT port;
    const wchar_t* path;
  } kCases[] = {
      {"https://localhost:4443/a/b.zip", 0, L"localhost", 4443, L"/a/b.zip"},
      {"https://example.test/api?data={\"a\":1}#x", 0, L"example.test", 443, L"/api?data=%7B%22a%22:1%7D%23x"},
      {"https://example.test/a/b#part", 0, L"example.test", 443, L"/a/b"},  // a fragment is never sent
      {"https://example.test", 0, L"example.test", 443, L"/"},
      {"http://example.test/a", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, L"", 0, L""},
      {"ftp://example.test/a", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, L"", 0, L""},
      {"example.test/a", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, L"", 0, L""},
  };
  for (const auto& c : kCases) {
    UrlParts parts;
    ASSERT_EQ(SplitHttpsUrl(c.url, &parts), c.error) << c.url;
    if (c.error) continue;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.pathAndQuery, c.path) << c.url;
  }
}

TEST(NarrowPathToWide, ReadsCodePage936) {
  EXPECT_EQ(NarrowPathToWide("C:\\T\\\xC4\xE3\xBA\xC3.zip"), L"C:\\T\\\u4F60\u597D.zip");
  EXPECT_EQ(NarrowPathToWide(""), L"");
  EXPECT_EQ(NarrowPathToWide(nullptr), L"");
}

}  // namespace
}  // namespace fetchcore
