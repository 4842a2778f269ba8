// The request text of one statistics event. Pure logic without Windows
// headers, so it can also be built natively for fuzzing.
#pragma once

#include <cstddef>
#include <string>

namespace quill::telemetry {

// A request longer than this is dropped rather than sent: no endpoint or
// proxy is expected to accept longer URLs, and no real event comes near it.
constexpr size_t kMaxRequestLength = 4096;

// The members of one report, as raw narrow texts.
struct ReportFields {
  std::string appid;
  std::string mac;
  std::string fathernode;
  std::string node;
  std::string time;
  std::string sign;
  std::string pos;
  std::string appver;
  std::string bdvid;
};

// `text` as the inside of a JSON string: quote, backslash and control
// characters escaped; every other byte (also non-ASCII) kept as it is.
std::string JsonEscape(const std::string& text);

// Percent-encodes every byte except the unreserved characters of RFC 3986
// (letters, digits, "-", ".", "_", "~"), with upper-case hex digits.
std::string PercentEncode(const std::string& text);

// The JSON object of the report, members in their fixed order.
std::string ComposeReportJson(const ReportFields& fields);

// `endpoint` + "?data=" + the percent-encoded JSON object. Empty when the
// result would be longer than kMaxRequestLength.
std::string ComposeReportUrl(const std::string& endpoint, const ReportFields& fields);

}  // namespace quill::telemetry
