// TjHelper: construction, copies and the process-wide instance, which the
// first event builds; the report itself is event_report.cpp's, and how the
// events `tongji` records reach it is event_queue.cpp's.
#include "telemetry/tj_helper.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "loader/http_api.h"
#include "loader/sdk_instance.h"
#include "telemetry/device_id.h"
#include "telemetry/event_queue.h"
#include "telemetry/event_report.h"
#include "telemetry/library_folder.h"

namespace quill {
namespace telemetry {

std::atomic<TjHelper*> gInstance{nullptr};
std::atomic<HttpQueueTaskFn> gQueueTask{nullptr};

}  // namespace telemetry
}  // namespace quill

namespace {

using quill::telemetry::AddFlushWaiter;
using quill::telemetry::gInstance;
using quill::telemetry::gQueueTask;
using quill::telemetry::kComponentName;
using quill::telemetry::OwnFolder;
using quill::telemetry::ReportHandedEvent;
using quill::telemetry::TimeText;

constexpr char kRecordName[] = "main.ini";

std::mutex gCreateLock;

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
