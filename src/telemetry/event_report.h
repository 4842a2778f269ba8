// The report of one event: an event as recorded, and the signed statistics
// request built from its texts and main.ini and handed to fetchcore.dll.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "loader/http_api.h"
#include "loader/sdk_instance.h"
#include "telemetry/tj_helper.h"

namespace quill {
namespace telemetry {

struct RecordedEvent {
  std::string appid, node, fathernode, pos, appver;
  std::string time;  // read when tongji was called
};

// `text`, a null text as an empty one.
inline std::string Text(const char* text) { return text ? text : ""; }

// The wire format is the signed 32-bit decimal count of seconds.
inline std::string TimeText() { return std::to_string(static_cast<int32_t>(std::time(nullptr))); }

}  // namespace telemetry
}  // namespace quill

// Reaches the members the report needs; kept out of the exported interface.
struct TjHelperReporter {
  // The component's export that runs work on its request thread, or null.
  static HttpQueueTaskFn QueueTaskExport(const TjHelper& helper) {
    return helper.sdk_ ? helper.sdk_->Get<HttpQueueTaskFn>(HTTP_QUEUE_TASK_NAME) : nullptr;
  }
  // tjparam with the time text read when the event was recorded.
  static void Report(const TjHelper& helper, const char* appid, const char* node, const char* fathernode,
                     const char* pos, const char* appver, const std::string& timeText);
  static void Report(const TjHelper& helper, const quill::telemetry::RecordedEvent& e) {
    Report(helper, e.appid.c_str(), e.node.c_str(), e.fathernode.c_str(), e.pos.c_str(), e.appver.c_str(),
           e.time);
  }
};
