/*
 * Text helpers that keep no state between calls, so they can be used in any order. Escaping makes
 * one pass over the bytes, with a character table deciding most of them and the position deciding
 * "%" and "#". Range parsing moves a single cursor through the value, and the number parser
 * advances it past each run of digits.
 */
#include "fetchcore/url_text.h"

#include <cctype>
#include <cstring>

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

}  // namespace fetchcore
