#include "fetchcore/url_text.h"

#include <cctype>
#include <cstring>

#include "base/number_text.h"

namespace fetchcore {
namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Unreserved and reserved characters of RFC 3986; "%" and "#" are decided by
// the caller.
bool StandsAsIs(unsigned char c) {
  // Tested before isalnum, whose answer for high bytes depends on the C locale.
  if (c >= 0x80) return false;
  if (std::isalnum(c)) return true;
  // strchr also finds the terminating NUL, so a zero byte must be ruled out first.
  return c != 0 && std::strchr("-._~:/?[]@!$&'()*+,;=", c) != nullptr;
}

bool ParseNumber(const std::string& text, size_t* pos, int64_t* value) {
  size_t start = *pos;
  int64_t v = 0;
  while (*pos < text.size() && std::isdigit(static_cast<unsigned char>(text[*pos]))) {
    // Leaves room for v * 10 + 9, so the next step cannot overflow; numbers from
    // 9223372036854775800 up are refused.
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (text[*pos] - '0');
    ++*pos;
  }
  *value = v;
  return *pos > start;
}

}  // namespace

std::string EscapeUrl(const std::string& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size() + url.size() / 4);
  bool inQuery = false;
  for (size_t i = 0; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == '?') inQuery = true;
    bool keep = StandsAsIs(c);
    // "%20" stays, so escaping twice changes nothing; a final "%2" becomes "%252".
    if (c == '%') keep = i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2]);
    if (c == '#') keep = !inQuery;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string UrlScheme(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

std::string UrlForLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

bool ParseContentRange(const std::string& value, ContentRange* range) {
  static const char kUnit[] = "bytes ";
  if (value.compare(0, sizeof kUnit - 1, kUnit) != 0) return false;
  size_t pos = sizeof kUnit - 1;
  ContentRange r;
  if (!ParseNumber(value, &pos, &r.first)) return false;
  if (pos >= value.size() || value[pos++] != '-') return false;
  if (!ParseNumber(value, &pos, &r.last)) return false;
  if (pos >= value.size() || value[pos++] != '/') return false;
  if (pos < value.size() && value[pos] == '*') {
    ++pos;
  } else if (!ParseNumber(value, &pos, &r.total)) {
    return false;
  }
  if (pos != value.size() || r.last < r.first) return false;
  // `last` is inclusive: 100-199/200 passes, 100-200/200 does not. An unknown total (-1) skips
  // this.
  if (r.total >= 0 && r.last >= r.total) return false;
  *range = r;
  return true;
}

uint32_t BackoffMs(int retry, uint32_t baseMs, uint32_t capMs) {
  uint64_t wait = baseMs;
  // With base 1000, cap 5000 and retry 3, wait goes 2000, 4000, 8000 and 5000 is returned.
  for (int i = 0; i < retry && wait < capMs; ++i) wait *= 2;
  return static_cast<uint32_t>(wait < capMs ? wait : capMs);
}

int64_t RetryPlan::AfterFailure(int64_t reached, bool answered, uint64_t silentMs) {
  stalled_ = false;
  if (reached > furthest_) {
    furthest_ = reached;
    idle_ = 0;
    // The connection broke while the content moved: the first wait again.
    uint32_t wait = rules_.backoffMs;
    if (silentMs + wait >= rules_.stallMs) wait = 0;
    return wait;
  }
  ++idle_;
  if (idle_ > (answered ? rules_.idleRetries : rules_.idleRetriesUnanswered)) return -1;
  uint32_t wait = BackoffMs(idle_ - 1, rules_.backoffMs, rules_.backoffCapMs);
  // The next attempt would begin after the stall time has run out.
  if (silentMs + wait >= rules_.stallMs) {
    stalled_ = true;
    return -1;
  }
  return wait;
}

namespace {

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// `pattern` with "*" for any run of characters against all of `text`.
bool WildMatch(const wchar_t* pattern, const wchar_t* text) {
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*text) {
    if (*pattern == L'*') {
      star = pattern++;
      resume = text;
    } else if (Lower(*pattern) == Lower(*text)) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == 0;
}

}  // namespace

bool BypassesProxy(const std::wstring& host, unsigned port, const std::wstring& bypassList) {
  if (host.empty()) return false;
  const std::wstring hostAndPort = host + L":" + nbase::WideDecimalText(port);
  size_t pos = 0;
  while (pos < bypassList.size()) {
    size_t end = bypassList.find_first_of(L"; ,\t\r\n", pos);
    if (end == std::wstring::npos) end = bypassList.size();
    std::wstring entry = bypassList.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty()) continue;
    size_t scheme = entry.find(L"://");
    if (scheme != std::wstring::npos) entry.erase(0, scheme + 3);
    std::wstring lowered;
    for (wchar_t c : entry) lowered.push_back(Lower(c));
    if (lowered == L"<local>") {
      if (host.find(L'.') == std::wstring::npos && host.find(L':') == std::wstring::npos) return true;
      continue;
    }
    // "host:port" names one port; a bare name every port.
    const bool withPort = entry.find(L':') != std::wstring::npos && entry.back() != L']';
    if (WildMatch(entry.c_str(), withPort ? hostAndPort.c_str() : host.c_str())) return true;
  }
  return false;
}

}  // namespace fetchcore
