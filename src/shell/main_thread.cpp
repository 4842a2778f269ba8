#include "shell/main_thread.h"

#include "base/file_util.h"
#include "base/thread_manager.h"
#include "install/install_log.h"
#include "kit/global_manager.h"
#include "loader/http_api.h"
#include "loader/sdk_instance.h"
#include "profile/profile.h"
#include "ui/exe_page_wnd.h"

namespace quill {

void MiscThread::Init() { nbase::ThreadManager::RegisterThread(kThreadId); }

void MiscThread::Cleanup() { nbase::ThreadManager::UnregisterThread(); }

void MainThread::StartMiscThread() {
  if (misc_) return;
  misc_ = std::make_unique<MiscThread>();
  misc_->Start(nbase::MessageLoopKind::kDefault);
}

void MainThread::StartWorkerAhead() {
  if (misc_) return;
  StartMiscThread();
  desktopReady_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!desktopReady_) return;
  HANDLE ready = desktopReady_.get();
  if (!nbase::ThreadManager::PostTask(MiscThread::kThreadId, [ready] {
        ::GetDesktopWindow();
        ::SetEvent(ready);
      })) {
    desktopReady_.reset();  // nothing asks ahead: this thread asks itself
  }
}

void MainThread::WaitForDesktop() {
  // Bounded all the same: past it, this thread asks for the desktop itself.
  constexpr DWORD kDesktopWaitMs = 60000;
  if (desktopReady_) ::WaitForSingleObject(desktopReady_.get(), kDesktopWaitMs);
}

void MainThread::Init() {
  nbase::ThreadManager::RegisterThread(kThreadId);
  StartMiscThread();

  std::wstring root = nbase::GetCurrentModuleDir() + kResourceFolder;
  ui::GlobalManager::Startup(root, nullptr, kThemePath, kLanguagePath);

  auto* window = new ExePageWnd;
  std::wstring title = std::wstring(kProductTitle) + kWindowTitleSuffix;
  if (!window->Create(nullptr, title.c_str(), 0x00CE0000, 0, true)) {
    // The toolkit has shown why (for a skin, "Failed to load xml file");
    // without a window nothing could end the loop, so end it here.
    TheInstallLog().Write("window: could not be created (error %lu)", ::GetLastError());
    delete window;
    nbase::ThreadManager::PostQuit(kThreadId);
    return;
  }
  window->Present();
}

void MainThread::Cleanup() {
  ui::GlobalManager::Shutdown();
  if (misc_) misc_->Stop();
  misc_.reset();
  TheInstallLog().Flush();
  // Events reported while closing are still queued in the HTTP component;
  // give them a short, bounded time to leave. Harmless when it is absent.
  if (auto flush = GetSdkInstance().Get<HttpFlushFn>(HTTP_FLUSH_NAME)) flush(2000);
  nbase::ThreadManager::UnregisterThread();
}

}  // namespace quill
