// The sample window as a program, for the screen test and the first-frame
// benchmark: kit_sample <skin root> <log file> [--first-frame]. Every click
// that reaches the root handler is appended to the log as "click <name>";
// the program ends when the window is gone. With --first-frame it reports
// the time to its first painted frame and closes at once.
#include <windows.h>

#include <cstdio>
#include <string>

#include "first_frame.h"
#include "kit/kit.h"
#include "sample_window.h"

namespace {

constexpr int kUiThread = 0;

class UiThread : public nbase::FrameworkThread {
 public:
  UiThread(std::wstring root, std::wstring log, bool firstFrame)
      : FrameworkThread("ui"), root_(std::move(root)), log_(std::move(log)), firstFrame_(firstFrame) {}

 protected:
  void Init() override {
    nbase::ThreadManager::RegisterThread(kUiThread);
    ui::GlobalManager::Startup(root_, nullptr, L"themes\\default", L"lang\\en");
    auto* window = new kit_test::SampleWindow();
    std::wstring log = log_;
    window->onClick = [log](const std::wstring& name) {
      if (FILE* f = _wfopen(log.c_str(), L"a")) {
        std::fwprintf(f, L"click %ls\n", name.c_str());
        std::fclose(f);
      }
    };
    window->onFinal = [] { nbase::ThreadManager::PostQuit(kUiThread); };
    if (!window->Create(nullptr, L"Kit Sample", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, true)) {
      delete window;
      nbase::ThreadManager::PostQuit(kUiThread);
      return;
    }
    window->CenterWindow();
    window->ShowWindow(SW_SHOWNORMAL);  // the first frame is pushed before the window is shown
    if (firstFrame_) {
      kit_test::ReportFirstFrame();
      ::ExitProcess(0);  // measured; the rest of a run is not part of it
    }
  }
  void Cleanup() override {
    ui::GlobalManager::Shutdown();
    nbase::ThreadManager::UnregisterThread();
  }

 private:
  std::wstring root_, log_;
  bool firstFrame_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  UiThread thread(argv[1], argv[2], argc > 3 && std::wstring(argv[3]) == L"--first-frame");
  thread.RunOnCurrentThreadWithLoop(nbase::MessageLoopKind::kUi);
  return 0;
}
