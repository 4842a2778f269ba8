// ExePageWnd: the installer's one window. Three pages in "maintab" (choice,
// progress, end), the optional folder row, the click dispatch, the close
// paths and the display of the install task's progress. The window is thin:
// the install itself is RunInstall on thread 1, telemetry is SendStatEvent.
// Everything here runs on the user-interface thread (thread 0).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "kit/box.h"
#include "kit/label.h"
#include "kit/window.h"

#include "install/install_outcome.h"
#include "setup/install_setup.h"

namespace quill {

struct InstallContext;

// The display scale in percent that the toolkit fixed at start-up; 100 when
// it does not adapt to DPI.
int GetDisplayScale();
// A length given for 100 % as device pixels at the current scale.
int ScaleLength(int length);

// Opens the policy page in the browser with `owner` as the owner window; when
// the shell fails, falls back to rundll32 (by its full system path).
void OpenPolicyPage(HWND owner);

class ExePageWnd : public ui::WindowImplBase {
 public:
  // The card of the skin is 640 x 436 (with the folder row 640 x 492) inside
  // a transparent margin of kShadow on every side.
  static constexpr int kShadow = 14;
  static constexpr int kCardWidth = 640, kCardHeight = 436;

  ExePageWnd();
  ~ExePageWnd() override;

  // Centres the window and shows it with its first frame; once that frame is
  // on the screen, sets the window's icons and brings it to the foreground.
  void Present();

  // Ticks the agreement box, shows the progress page, reports "install",
  // posts the install task to thread 1 and starts the ticker.
  void StartInstall();
  // Shows child `index` of "maintab" and hides the others (fading where the
  // skin gives a fade).
  void ShowPage(int index);
  // Appends the product folder to installDir and shows it in "selPath".
  void UpdatePathLabel();
  // Applies the folder the user chose in the folder browser: installDir
  // becomes it (with a backslash) plus the product folder, so choosing again
  // starts afresh; the label shows it; the current directory goes back to
  // the installer's folder.
  void ApplyChosenFolder(const std::wstring& folder);

  // Progress page, posted from other threads.
  void ShowFeature(int page, int scale);
  void ShowTimeLine(const std::wstring& text);
  void ShowDownloadProgress(double percent);
  void ApplyProgress(int percent);
  void ShowSavePath();
  // The end page of a failed install: the failure icon and title, the cause
  // in one sentence, "retry" in place of "start", and the log link.
  void ShowFailure(const InstallFailure& failure);

  const std::wstring& installDir() const { return installDir_; }
  bool installDone() const;
  bool closeRequested() const;

 protected:
  std::wstring GetWindowClassName() const override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnBeforeCreate() override;
  void InitWindow() override;
  std::wstring GetSkinFolder() override;
  std::wstring GetSkinFile() override;

 private:
  bool OnControlClick(ui::EventArgs* args);
  void BrowseForFolder();
  void OnInstallButton();
  // The part of an install start that a retry repeats: folder, progress
  // page, "install" report, the task and the ticker.
  void LaunchInstall();
  // Runs the whole installation again after a failure, with fresh flags.
  void RetryInstall();
  void OpenInstallLog();
  void ShowOutcomeControls(bool failed);
  void ToggleFolderRow(ui::Button* sender);
  void StartProgramAndClose();
  // Close request from a button (reported, delayed end) and from WM_CLOSE.
  void CloseFromButton();
  void ReportCloseOnce();
  void PostDelayedEnd();
  void ApplyScaleImages();
  void Report(const char* node, const char* fathernode);

  std::wstring installDir_;
  // The flags closeRequested and installDone live in the install context,
  // which the install task and the ticker share: they outlive the window.
  std::shared_ptr<InstallContext> context_;
  // The set-up, made on the worker while the system makes the window.
  InstallSetupAhead setupAhead_;
  bool settingsOpen_ = false;
  bool installStarted_ = false;
  bool failed_ = false;
  bool closeReported_ = false;
  std::string pos_, bdvid_, mid_, ver_;

  ui::Progress* progress_ = nullptr;
  ui::Label* proText_ = nullptr;
  ui::Label* downtime_ = nullptr;
  ui::VBox* maintab_ = nullptr;
  ui::Label* sysTextInfo_ = nullptr;
  ui::Label* pageTransform_ = nullptr;
  ui::Label* selPath_ = nullptr;
  ui::CheckBox* agreeBox_ = nullptr;
  ui::VBox* pageBox_ = nullptr;
  ui::HBox* folderRow_ = nullptr;
  ui::Label* savePath_ = nullptr;
  ui::Label* doneTitle_ = nullptr;
  ui::Label* doneLead_ = nullptr;
  ui::Control* doneIcon_ = nullptr;
  ui::Button* start_ = nullptr;
  ui::Button* retry_ = nullptr;
  ui::Button* openLog_ = nullptr;
};

// The one installer window; null until its set-up ran, never cleared.
extern ExePageWnd* installerWindow;

// The command-line text given to the entry point.
extern const wchar_t* commandLineText;

}  // namespace quill
