// The events `tongji` records and how they are reported: the first ones on
// the library's own thread, later ones on the HTTP component's request
// thread; and the wait fetchcore.dll's http_flush makes for them.
#pragma once

#include <windows.h>

#include <atomic>

#include "loader/http_api.h"
#include "telemetry/tj_helper.h"

namespace quill {
namespace telemetry {

// Made with the process-wide instance (tj_helper.cpp): the instance, and its
// component's http_queue_task, found when the instance was made, so that no
// caller of tongji waits for the loader's lock to find it.
extern std::atomic<TjHelper*> gInstance;
extern std::atomic<HttpQueueTaskFn> gQueueTask;

// Makes `component`'s http_flush also wait for the events still on the
// library's thread; nothing for a null component.
void AddFlushWaiter(HMODULE component);

// Reports one event on the HTTP component's request thread.
void ReportHandedEvent(void* context);

}  // namespace telemetry
}  // namespace quill
