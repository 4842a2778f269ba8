#include "base/joinable_thread.h"

#include <process.h>

#include <atomic>
#include <new>

namespace nbase {
namespace {

std::atomic<int> startsAllowedForTest{-1};

unsigned __stdcall RunBody(void* context) {
  auto* body = static_cast<std::function<void()>*>(context);
  (*body)();
  delete body;
  return 0;
}

}  // namespace

bool JoinableThread::Start(std::function<void()> body) {
  if (handle_) return false;
  int allowed = startsAllowedForTest.load();
  while (allowed >= 0) {
    if (allowed == 0) return false;
    if (startsAllowedForTest.compare_exchange_weak(allowed, allowed - 1)) break;
  }
  auto* handedOver = new (std::nothrow) std::function<void()>(std::move(body));
  if (!handedOver) return false;
  uintptr_t handle = _beginthreadex(nullptr, 0, &RunBody, handedOver, 0, nullptr);
  if (!handle) {
    delete handedOver;
    return false;
  }
  handle_.reset(reinterpret_cast<HANDLE>(handle));
  return true;
}

void JoinableThread::Join() {
  if (!handle_) return;
  ::WaitForSingleObject(handle_.get(), INFINITE);
  handle_.reset();
}

void FailThreadStartsForTest(int allowed) { startsAllowedForTest = allowed < 0 ? -1 : allowed; }

}  // namespace nbase
