#include "telemetry/report_text.h"

namespace quill::telemetry {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void AppendMember(std::string& json, const char* key, const std::string& value) {
  if (json.size() > 1) json += ',';
  json += '"';
  json += key;
  json += "\":\"";
  json += JsonEscape(value);
  json += '"';
}

}  // namespace

std::string JsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHexUpper[c >> 4];
          out += kHexUpper[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string PercentEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHexUpper[c >> 4];
      out += kHexUpper[c & 0xF];
    }
  }
  return out;
}

std::string ComposeReportJson(const ReportFields& f) {
  std::string json = "{";
  AppendMember(json, "appid", f.appid);
  AppendMember(json, "mac", f.mac);
  AppendMember(json, "fathernode", f.fathernode);
  AppendMember(json, "node", f.node);
  AppendMember(json, "time", f.time);
  AppendMember(json, "sign", f.sign);
  AppendMember(json, "pos", f.pos);
  AppendMember(json, "appver", f.appver);
  AppendMember(json, "bdvid", f.bdvid);
  json += '}';
  return json;
}

std::string ComposeReportUrl(const std::string& endpoint, const ReportFields& fields) {
  std::string url = endpoint + "?data=" + PercentEncode(ComposeReportJson(fields));
  if (url.size() > kMaxRequestLength) return {};
  return url;
}

}  // namespace quill::telemetry
