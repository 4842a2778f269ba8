// The events `tongji` records, reported on the library's own thread or
// handed to the HTTP component's request thread: see event_queue.h.
#include "telemetry/event_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "base/thread_stack.h"
#include "telemetry/event_report.h"
#include "telemetry/library_folder.h"
#include "telemetry/tongji_api.h"

namespace quill {
namespace telemetry {
namespace {

// Whether an event has looked for a component the host loaded itself, to
// make its flush wait for this library's events.
std::atomic<bool> gWaiterOffered{false};

// Never destroyed: the process may end while the thread waits on it.
struct EventQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<RecordedEvent> events;
  int reporting = 0;     // events taken off `events` or handed to the component, not yet reported
  bool running = false;  // the reporting thread is alive and will look at `events` again
  bool startWaited = false;  // the first reporting thread has had its start-up pause
  int flushing = 0;          // callers waiting in WaitHandedOver
};

// The first report of a process leaves this long after its event was
// recorded: building the instance and the first request (the device
// identifier, the proxy lookup, TLS) would otherwise compete for the
// processor with the host's own start, such as painting its first window.
// A flush ends the pause at once.
constexpr auto kStartPause = std::chrono::milliseconds(500);

// How long the reporting thread waits for a next event before it ends. Under
// Wine each live thread holds about 1 MB, and a thread costs well under a
// millisecond to start; a burst of events still shares one thread.
constexpr auto kReporterLinger = std::chrono::milliseconds(100);

EventQueue& TheEventQueue() {
  static EventQueue* queue = new EventQueue;
  return *queue;
}

// fetchcore.dll's http_flush calls this before it waits for its own queue,
// so that events recorded here but not yet handed over are not lost.
int WaitHandedOver(unsigned timeoutMs) {
  EventQueue& queue = TheEventQueue();
  std::unique_lock<std::mutex> hold(queue.lock);
  ++queue.flushing;
  queue.changed.notify_all();  // ends the start-up pause
  bool drained = queue.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                        [&] { return queue.events.empty() && queue.reporting == 0; });
  --queue.flushing;
  return drained ? 1 : 0;
}

}  // namespace

void AddFlushWaiter(HMODULE component) {
  if (!component) return;
  // Optional: another component may lack the export; its flush then covers
  // only what was already handed to it.
  auto add = reinterpret_cast<HttpAddFlushWaiterFn>(::GetProcAddress(component, HTTP_ADD_FLUSH_WAITER_NAME));
  if (add) add(&WaitHandedOver);
}

namespace {

DWORD WINAPI ReporterThread(void*);

void EndReport(EventQueue& queue) {
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    --queue.reporting;
  }
  queue.changed.notify_all();
}

// An event that finds no thread starts one. Pinning the library keeps its
// code mapped for the thread even if the host frees the library.
bool StartReporterThread() {
  HMODULE self = nullptr;
  // Failing to pin only loses the protection against an early unload.
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&StartReporterThread), &self);
  HANDLE thread = ::CreateThread(nullptr, 0, &ReporterThread, nullptr, 0, nullptr);
  if (!thread) return false;
  ::CloseHandle(thread);
  return true;
}

// Reports the recorded events one at a time, in the order they were
// recorded, and ends once none has come for a while. The first one builds
// the process-wide instance (the device identifier, loading fetchcore.dll
// and its http_init), so a caller's first event costs it no more than any
// other; the first thread of a process begins after the start-up pause.
DWORD WINAPI ReporterThread(void*) {
  nbase::ReleaseUnusedStack();
  EventQueue& queue = TheEventQueue();
  {
    std::unique_lock<std::mutex> hold(queue.lock);
    if (!queue.startWaited) {
      queue.startWaited = true;
      queue.changed.wait_for(hold, kStartPause, [&] { return queue.flushing > 0; });
    }
  }
  for (;;) {
    RecordedEvent event;
    {
      std::unique_lock<std::mutex> hold(queue.lock);
      if (!queue.changed.wait_for(hold, kReporterLinger, [&] { return !queue.events.empty(); })) {
        // Decided under the lock: an event recorded from now on starts a new thread.
        queue.running = false;
        return 0;
      }
      event = std::move(queue.events.front());
      queue.events.pop_front();
      ++queue.reporting;
    }
    try {
      if (TjHelper* instance = TjHelper::GetInstance()) TjHelperReporter::Report(*instance, event);
    } catch (...) {
      // Out of memory: this event is dropped; the thread goes on with the next.
    }
    EndReport(queue);
  }
}

}  // namespace

// Reports one event on the HTTP component's request thread.
void ReportHandedEvent(void* context) {
  std::unique_ptr<RecordedEvent> event(static_cast<RecordedEvent*>(context));
  // Report catches everything itself.
  if (TjHelper* instance = gInstance.load(std::memory_order_acquire)) TjHelperReporter::Report(*instance, *event);
  EndReport(TheEventQueue());
}

namespace {

// Once the instance exists and no event waits here, an event is handed to the
// HTTP component, which reports it on its request thread in order with what
// was queued before: the caller reads no file and the library starts no
// thread of its own (under Wine each live thread holds about 1 MB). False
// when this does not apply or the component cannot take it; nothing was
// handed over then.
bool HandToComponent(EventQueue& queue, const RecordedEvent& event) {
  HttpQueueTaskFn queueTask = gQueueTask.load(std::memory_order_acquire);
  if (!queueTask) return false;
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.running || !queue.events.empty()) return false;
    ++queue.reporting;
  }
  std::unique_ptr<RecordedEvent> copy(new (std::nothrow) RecordedEvent(event));
  if (copy && queueTask(&ReportHandedEvent, copy.get()) == 0) {
    copy.release();
    return true;
  }
  EndReport(queue);
  return false;
}

}  // namespace
}  // namespace telemetry
}  // namespace quill

using quill::telemetry::RecordedEvent;
using quill::telemetry::Text;
using quill::telemetry::TimeText;

// The installer calls the export through this type.
static_assert(std::is_same<decltype(&tongji), TongjiFn>::value, "tongji differs from TongjiFn");

extern "C" void tongji(const char* appid, const char* node, const char* fathernode, const char* pos,
                       const char* appver) {
  try {
    RecordedEvent event{Text(appid), Text(node), Text(fathernode), Text(pos), Text(appver), TimeText()};
    quill::telemetry::EventQueue& queue = quill::telemetry::TheEventQueue();
    if (quill::telemetry::HandToComponent(queue, event)) return;
    // A host that loaded the component before its first event (as the
    // installer does) may flush it before the instance exists: cover the
    // events from now on. Asked before a thread is started: a new thread
    // holds the loader's lock while the modules greet it, and finding the
    // component needs that lock (under Wine the wait was most of the first
    // call).
    if (!quill::telemetry::gWaiterOffered.load(std::memory_order_acquire) &&
        !quill::telemetry::gWaiterOffered.exchange(true)) {
      quill::telemetry::AddFlushWaiter(quill::telemetry::LoadedComponent());
    }
    bool queued = false;
    {
      std::lock_guard<std::mutex> hold(queue.lock);
      if (!queue.running) queue.running = quill::telemetry::StartReporterThread();
      if (queue.running) {
        queue.events.push_back(std::move(event));
        queued = true;
      }
    }
    if (!queued) {
      // Without a thread of its own the library reports on the caller's
      // thread, as before, rather than lose the event; the next event tries
      // to start the thread again.
      if (TjHelper* instance = TjHelper::GetInstance()) TjHelperReporter::Report(*instance, event);
      return;
    }
    queue.changed.notify_all();
  } catch (...) {
    // Out of memory or a failing lock: the event is dropped.
  }
}
