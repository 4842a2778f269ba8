// TjHelper: construction, the process-wide instance, the event report, and
// how the events `tongji` records are reported: the first ones on the
// library's own thread, later ones on the HTTP component's request thread.
#include "telemetry/tj_helper.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <cwchar>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "base/loader_path.h"
#include "base/md5.h"
#include "base/module_path.h"
#include "base/path_compare.h"
#include "base/system_function.h"
#include "loader/http_api.h"
#include "loader/sdk_instance.h"
#include "profile/settings.h"
#include "quill_secret/signing_key.h"
#include "telemetry/device_id.h"
#include "telemetry/report_text.h"
#include "telemetry/tongji_api.h"

namespace {

using quill::telemetry::ReportFields;

constexpr char kEndpoint[] = "https://" QUILL_STATS_HOST "/api/count/flow";
constexpr char kComponentName[] = "fetchcore.dll";
constexpr char kRecordName[] = "main.ini";
// Values read from main.ini are cut to 519 bytes, as the installer's readers expect.
constexpr DWORD kRecordValueBuffer = 520;

std::atomic<TjHelper*> gInstance{nullptr};
std::mutex gCreateLock;
// The instance's component's http_queue_task, found when the instance was
// made, so that no caller of tongji waits for the loader's lock to find it.
std::atomic<HttpQueueTaskFn> gQueueTask{nullptr};
// Whether an event has looked for a component the host loaded itself, to
// make its flush wait for this library's events.
std::atomic<bool> gWaiterOffered{false};

// Wide texts here are plain character vectors: std::wstring would link the
// C++ library's whole wide-string instantiation (about 35 KB) into a
// library that only names its own folder with it.
using WideText = std::vector<wchar_t>;

// The length of the folder part of `path`, its last backslash included; 0
// when it has none.
size_t FolderLength(const WideText& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (path[i - 1] == L'\\') return i;
  return 0;
}

// The folder of the module holding this code (flowtally.dll, not the host
// program), ending with a backslash, as narrow text for the loader. Empty
// when it has none: the library then loads nothing rather than a component
// found by some other path.
std::string OwnFolder() {
  HMODULE self = nbase::CurrentModule();
  if (!self) return {};
  WideText folder = nbase::ModulePath(self);
  size_t length = FolderLength(folder);
  if (length == 0) return {};
  folder[length] = L'\0';
  return nbase::LoaderPath(folder.data());
}

std::string ReadRecord(const std::string& iniPath, const char* section, const char* key,
                       const char* fallback) {
  if (iniPath.empty()) return fallback;
  char buffer[kRecordValueBuffer];
  DWORD n = ::GetPrivateProfileStringA(section, key, fallback, buffer, kRecordValueBuffer,
                                       iniPath.c_str());
  return std::string(buffer, n);
}

std::string Text(const char* text) { return text ? text : ""; }

// The wire format is the signed 32-bit decimal count of seconds.
std::string TimeText() { return std::to_string(static_cast<int32_t>(std::time(nullptr))); }

// The reply is not looked at.
void IgnoreReply(void*, int) {}

// ---- Events recorded by tongji, reported on the library's own thread --------

struct RecordedEvent {
  std::string appid, node, fathernode, pos, appver;
  std::string time;  // read when tongji was called
};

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

void AddFlushWaiter(HMODULE component) {
  if (!component) return;
  // Optional: another component may lack the export; its flush then covers
  // only what was already handed to it.
  auto add = reinterpret_cast<HttpAddFlushWaiterFn>(::GetProcAddress(component, HTTP_ADD_FLUSH_WAITER_NAME));
  if (add) add(&WaitHandedOver);
}

// fetchcore.dll from this library's folder when the host has loaded it
// already (the installer does, before its first event); else null. The
// loader's in-memory list of modules is read and each path compared, so this
// is cheap enough for the caller's thread: asked for a name that is not
// loaded, GetModuleHandleW searches the disk under Wine (about 0.6 ms).
HMODULE LoadedComponent() {
  HMODULE self = nbase::CurrentModule();
  if (!self) return nullptr;
  WideText wanted = nbase::ModulePath(self);
  size_t folderLength = FolderLength(wanted);
  if (folderLength == 0) return nullptr;
  wanted.resize(folderLength);
  for (const char* c = kComponentName; *c; ++c) wanted.push_back(static_cast<wchar_t>(*c));

  // Bound at run time (newer than the oldest system the library runs on);
  // without it the one module of that name the loader knows first is the
  // only candidate.
  using EnumModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
  auto enumModules = nbase::GetSystemFunction<EnumModulesFn>(L"kernel32.dll", "K32EnumProcessModules");
  std::vector<HMODULE> modules;
  if (enumModules) {
    DWORD needed = 0;
    for (modules.resize(128);;) {
      DWORD bytes = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
      if (!enumModules(::GetCurrentProcess(), modules.data(), bytes, &needed)) return nullptr;
      if (needed <= bytes) break;
      modules.resize(needed / sizeof(HMODULE) + 16);
    }
    modules.resize(needed / sizeof(HMODULE));
  } else if (HMODULE named = ::GetModuleHandleW(L"fetchcore.dll")) {
    modules.push_back(named);
  }

  for (HMODULE module : modules) {
    if (module == self) continue;
    WideText path = nbase::ModulePath(module);
    // A module unloaded meanwhile has no path and is passed by. Names are
    // compared as the file system compares them.
    if (path.size() != wanted.size() + 1) continue;
    if (nbase::SameIgnoringCase(wanted.data(), path.data(), wanted.size())) return module;
  }
  return nullptr;
}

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

}  // namespace

// Reaches the members the report needs; kept out of the exported interface.
struct TjHelperReporter {
  // The component's export that runs work on its request thread, or null.
  static HttpQueueTaskFn QueueTaskExport(const TjHelper& helper) {
    return helper.sdk_ ? helper.sdk_->Get<HttpQueueTaskFn>(HTTP_QUEUE_TASK_NAME) : nullptr;
  }
  // tjparam with the time text read when the event was recorded.
  static void Report(const TjHelper& helper, const char* appid, const char* node, const char* fathernode,
                     const char* pos, const char* appver, const std::string& timeText);
  static void Report(const TjHelper& helper, const RecordedEvent& e) {
    Report(helper, e.appid.c_str(), e.node.c_str(), e.fathernode.c_str(), e.pos.c_str(), e.appver.c_str(),
           e.time);
  }
};

namespace {

// Reports the recorded events one at a time, in the order they were
// recorded, and ends once none has come for a while. The first one builds
// the process-wide instance (the device identifier, loading fetchcore.dll
// and its http_init), so a caller's first event costs it no more than any
// other; the first thread of a process begins after the start-up pause.
DWORD WINAPI ReporterThread(void*) {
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

// Reports one event on the HTTP component's request thread.
void ReportHandedEvent(void* context) {
  std::unique_ptr<RecordedEvent> event(static_cast<RecordedEvent*>(context));
  // Report catches everything itself.
  if (TjHelper* instance = gInstance.load(std::memory_order_acquire)) TjHelperReporter::Report(*instance, *event);
  EndReport(TheEventQueue());
}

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

TjHelper::TjHelper() {
  try {
    mac_ = quill::telemetry::GetDeviceId();
    sdk_ = std::make_shared<quill::SDKInstance>();
    std::string folder = OwnFolder();
    if (folder.empty()) return;
    std::string componentPath = folder + kComponentName;
    if (sdk_->LoadSdk(componentPath.c_str())) {
      if (auto init = sdk_->Get<HttpInitFn>(HTTP_INIT_NAME)) init();
    }
    iniPath_ = folder + kRecordName;
  } catch (...) {
    // Out of memory: the object stays incomplete and drops its events, since
    // no exception may leave the library.
  }
}

TjHelper::TjHelper(const TjHelper& other) {
  try {
    *this = other;
  } catch (...) {
    // Out of memory: as in the default constructor.
  }
}

TjHelper& TjHelper::operator=(const TjHelper& other) = default;

TjHelper::~TjHelper() = default;

TjHelper* TjHelper::GetInstance() {
  TjHelper* instance = gInstance.load(std::memory_order_acquire);
  if (instance) return instance;
  // Construction loads fetchcore.dll and calls http_init; it runs under a
  // lock so that threads racing the first event build one instance only,
  // rather than each building its own and all but one throwing theirs away.
  std::lock_guard<std::mutex> hold(gCreateLock);
  instance = gInstance.load(std::memory_order_acquire);
  if (!instance) {
    instance = new (std::nothrow) TjHelper();
    gInstance.store(instance, std::memory_order_release);
    // From now on the component's http_flush also waits for events still on
    // the library's thread, however the host came by the component.
    if (instance && instance->sdk_) AddFlushWaiter(instance->sdk_->module());
    // Later events may go to the component's request thread, which then
    // holds a pointer to code of this library: it stays loaded.
    HttpQueueTaskFn queueTask = instance ? TjHelperReporter::QueueTaskExport(*instance) : nullptr;
    HMODULE self = nullptr;
    if (queueTask && ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                          reinterpret_cast<LPCWSTR>(&ReportHandedEvent), &self)) {
      gQueueTask.store(queueTask, std::memory_order_release);
    }
  }
  return instance;
}

std::string TjHelper::getmac() const { return mac_; }

void TjHelper::tjparam(const char* appid, const char* node, const char* fathernode,
                       const char* pos, const char* appver) const {
  try {
    TjHelperReporter::Report(*this, appid, node, fathernode, pos, appver, TimeText());
  } catch (...) {
    // Out of memory: the event is dropped, since no exception may leave the library.
  }
}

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
    std::string url = quill::telemetry::ComposeReportUrl(kEndpoint, fields);
    if (url.empty() || !helper.sdk_) return;
    auto send = helper.sdk_->Get<CreateContentRequestFn>(CREATE_CONTENT_REQUEST_NAME);
    // Without the component or its export the event is dropped silently.
    if (send) send(url.c_str(), &IgnoreReply, nullptr, 0);
  } catch (...) {
    // Out of memory: the event is dropped, since no exception may leave the library.
  }
}

// The installer calls the export through this type.
static_assert(std::is_same<decltype(&tongji), TongjiFn>::value, "tongji differs from TongjiFn");

extern "C" void tongji(const char* appid, const char* node, const char* fathernode, const char* pos,
                       const char* appver) {
  try {
    RecordedEvent event{Text(appid), Text(node), Text(fathernode), Text(pos), Text(appver), TimeText()};
    EventQueue& queue = TheEventQueue();
    if (HandToComponent(queue, event)) return;
    // A host that loaded the component before its first event (as the
    // installer does) may flush it before the instance exists: cover the
    // events from now on. Asked before a thread is started: a new thread
    // holds the loader's lock while the modules greet it, and finding the
    // component needs that lock (under Wine the wait was most of the first
    // call).
    if (!gWaiterOffered.load(std::memory_order_acquire) && !gWaiterOffered.exchange(true)) {
      AddFlushWaiter(LoadedComponent());
    }
    bool queued = false;
    {
      std::lock_guard<std::mutex> hold(queue.lock);
      if (!queue.running) queue.running = StartReporterThread();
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
