// The report of one event: the signature and the request (see
// event_report.h).
#include "telemetry/event_report.h"

#include <windows.h>

#include <cstdint>
#include <ctime>

#include "base/md5.h"
#include "profile/settings.h"
#include "quill_secret/signing_key.h"
#include "telemetry/report_text.h"

namespace quill {
namespace telemetry {
namespace {

constexpr char kEndpoint[] = "https://" QUILL_STATS_HOST "/api/count/flow";
// Values read from main.ini are cut to 519 bytes, as the installer's readers expect.
constexpr DWORD kRecordValueBuffer = 520;

std::string ReadRecord(const std::string& iniPath, const char* section, const char* key,
                       const char* fallback) {
  if (iniPath.empty()) return fallback;
  char buffer[kRecordValueBuffer];
  DWORD n = ::GetPrivateProfileStringA(section, key, fallback, buffer, kRecordValueBuffer,
                                       iniPath.c_str());
  return std::string(buffer, n);
}

// The reply is not looked at.
void IgnoreReply(void*, int) {}

}  // namespace

}  // namespace telemetry
}  // namespace quill

using quill::telemetry::ReadRecord;
using quill::telemetry::ReportFields;
using quill::telemetry::Text;

void TjHelperReporter::Report(const TjHelper& helper, const char* appid, const char* node,
                              const char* fathernode, const char* pos, const char* appver,
                              const std::string& timeText) {
  try {
    ReportFields fields;
    fields.appid = Text(appid);
    fields.mac = helper.mac_;
    fields.fathernode = Text(fathernode);
    fields.node = Text(node);
    fields.time = timeText;

    // The signature covers the raw values; the signing constant is wiped from
    // the joined text once hashed.
    std::string signInput = fields.appid + fields.mac + fields.node + fields.time + QUILL_SIGNING_KEY;
    fields.sign = nbase::Md5Hex(signInput);
    ::SecureZeroMemory(&signInput[0], signInput.size());
    if (fields.sign.empty()) return;  // An unsigned report would only be rejected.

    fields.pos = Text(pos);
    if (fields.pos.empty()) fields.pos = ReadRecord(helper.iniPath_, "uinfo", "pos", "");
    fields.bdvid = ReadRecord(helper.iniPath_, "info", "bdvid", "empty");
    fields.appver = Text(appver);

    // Over-long reports are dropped.
    std::string url = quill::telemetry::ComposeReportUrl(quill::telemetry::kEndpoint, fields);
    if (url.empty() || !helper.sdk_) return;
    auto send = helper.sdk_->Get<CreateContentRequestFn>(CREATE_CONTENT_REQUEST_NAME);
    // Without the component or its export the event is dropped silently.
    if (send) send(url.c_str(), &quill::telemetry::IgnoreReply, nullptr, 0);
  } catch (...) {
    // Out of memory: the event is dropped, since no exception may leave the library.
  }
}
