#include "ui/exe_page_wnd.h"

#include <shellapi.h>
#include <shlobj.h>

#include <thread>

#include "base/com.h"
#include "base/file_util.h"
#include "base/processors.h"
#include "base/string_util.h"
#include "base/thread_manager.h"
#include "install/install_changes.h"
#include "install/install_log.h"
#include "install/install_task.h"
#include "kit/dpi.h"
#include "kit/global_manager.h"
#include "loader/http_api.h"
#include "loader/sdk_instance.h"
#include "profile/profile.h"
#include "setup/install_setup.h"
#include "setup/stat_event.h"
#include "setup/thread_ids.h"
#include "ui/message_wnd.h"
#include "ui/page_logic.h"
#include "ui/ticker.h"
#include "util/command_line.h"
#include "util/program.h"
#include "util/text.h"

namespace quill {

ExePageWnd* installerWindow = nullptr;
const wchar_t* commandLineText = L"";

namespace {

constexpr int kEndDelayMs = 300;
constexpr int kFolderRowHeight = 56;
constexpr UINT kWindowIcon = 108;  // the executable's icon resource
// After the window is shown: long enough for the window's thread to have
// waited for messages once, which is when the system puts the first frame on
// the screen; short enough that no one sees the window before it is active.
constexpr int kActivateDelayMs = 50;

// Looks up a control the window needs, typed; a missing or mistyped control
// is reported through the toolkit's diagnostics and gives null.
template <typename T>
T* Require(const ui::Window& window, const wchar_t* name) {
  ui::Control* control = window.FindControl(name);
  T* typed = dynamic_cast<T*>(control);
  if (!typed) {
    ui::GlobalManager::Report(std::wstring(control ? L"skin control of the wrong kind: " : L"skin control missing: ") +
                              name);
  }
  return typed;
}

// Sets the three state images of a button from the image families of the
// current band (e.g. 8/9/10 for the install button).
void SetStateImages(ui::Button* button, int normal, int hot, int pushed, int scale) {
  if (!button) return;
  button->SetNormalImage(BandImageName(normal, scale));
  button->SetHotImage(BandImageName(hot, scale));
  button->SetPushedImage(BandImageName(pushed, scale));
}

// Require for a name that more than one page of "maintab" uses: the control
// of that name on page `page`.
template <typename T>
T* RequireOnPage(ui::VBox* maintab, size_t page, const wchar_t* name) {
  ui::Control* scope = maintab ? maintab->GetItemAt(page) : nullptr;
  ui::Control* control = scope ? scope->FindSubControl(name) : nullptr;
  T* typed = dynamic_cast<T*>(control);
  if (!typed) {
    ui::GlobalManager::Report(std::wstring(control ? L"skin control of the wrong kind: " : L"skin control missing: ") +
                              name);
  }
  return typed;
}

// The shell's folder browser: false when the user cancels or the choice has
// no file-system path (of at most MAX_PATH characters).
bool AskForFolder(HWND owner, std::wstring* folder) {
  nbase::ScopedComInit com;  // the new-style browser needs COM on this thread
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = L"Select the folder to install";
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&info);
  if (!item) return false;
  wchar_t path[MAX_PATH] = {};
  BOOL havePath = ::SHGetPathFromIDListW(item, path);
  ::CoTaskMemFree(item);
  if (!havePath || !path[0]) return false;
  *folder = path;
  return true;
}

}  // namespace

int GetDisplayScale() { return ui::DpiManager::IsAdaptDpi() ? ui::DpiManager::GetScale() : 100; }

int ScaleLength(int length) { return ui::DpiManager::ScaleInt(length); }

// Opens `file` for the user, and when that fails runs `fallback` (a program
// of the system's own folders, never one found through the search path) with
// `parameters`. The installer runs elevated: both go through the desktop's
// shell, so the browser or viewer runs with the user's own rights. Only
// without a desktop shell does this process start them itself, as the log
// then says. A failure of the fallback is not reported.
static void OpenForUser(HWND owner, const char* what, const std::wstring& file, const std::wstring& fallback,
                 const std::wstring& parameters) {
  bool reached = false;
  StartRoute route = ShellExecuteFromDesktop(file, L"", L"", L"open", &reached);
  if (reached && route == StartRoute::kNotStarted && !fallback.empty()) {
    route = ShellExecuteFromDesktop(fallback, parameters, L"", L"open", &reached);
  }
  if (!reached) {
    route = StartRoute::kDirect;
    auto result =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(owner, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32 && !fallback.empty()) {
      ::ShellExecuteW(owner, L"open", fallback.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    }
  }
  TheInstallLog().Write("open %s: %s", what, StartRouteText(route));
}

void OpenPolicyPage(HWND owner) {
  std::wstring url = Utf8ToWide(kPolicyUrl);
  OpenForUser(owner, "policy page", url, nbase::SystemFolderFile(L"rundll32.exe"),
              L"url.dll,FileProtocolHandler " + url);
}

ExePageWnd::ExePageWnd() : context_(std::make_shared<InstallContext>()) { TouchStatModule(); }

ExePageWnd::~ExePageWnd() { InvalidateWeakCallbacks(); }

bool ExePageWnd::installDone() const { return context_->installDone.load(); }
bool ExePageWnd::closeRequested() const { return context_->closeRequested.load(); }

std::wstring ExePageWnd::GetWindowClassName() const { return kWindowClassName; }
std::wstring ExePageWnd::GetSkinFolder() { return GetDisplayScale() > 100 ? kSkinFolderHiDpi : kSkinFolder; }
std::wstring ExePageWnd::GetSkinFile() { return L"controls.xml"; }

void ExePageWnd::Report(const char* node, const char* fathernode) {
  SendStatEvent(kProductCode, node, fathernode, pos_, ver_);
}

// ---- Set-up ---------------------------------------------------------------------------------

void ExePageWnd::OnBeforeCreate() {
  WindowImplBase::OnBeforeCreate();
  LoadIconAhead(kWindowIcon);
  // The HTTP and statistics libraries load on the worker while the system
  // makes the window, tens of milliseconds of waiting on this thread; the
  // set-up then finds them in memory, and neither runs before it calls them.
  // Not earlier: loading takes the process-wide loader lock, which the
  // toolkit's start and the class registration need as well.
  nbase::ThreadManager::PostTask(kMiscThreadId, [] { PreloadComponents(); });
  // With another processor the set-up (the device mark, the HTTP
  // component's start, the install log) follows there, a few milliseconds
  // the window's thread no longer spends. Only for a skin that builds the
  // window: the set-up belongs to a window that appears. On a single
  // processor the set-up stays in InitWindow.
  if (HasSkin() && nbase::UsableProcessorCount() >= nbase::kProcessorsForWorkAhead) {
    setupAhead_.Start(kMiscThreadId, ParseInstallerCommandLine(commandLineText ? commandLineText : L"").codeText,
                      DefaultInstallLogPath());
  }
}

void ExePageWnd::InitWindow() {
  // The card and its transparent margin, at the display scale: an unscaled
  // size would cut the scaled skin off above 100 %.
  SetInitSize(ScaleLength(kCardWidth + 2 * kShadow), ScaleLength(kCardHeight + 2 * kShadow));
  installerWindow = this;

  InstallSetup setup = setupAhead_.Take(
      ParseInstallerCommandLine(commandLineText ? commandLineText : L"").codeText, DefaultInstallLogPath());
  if (!setup.componentLoaded) ::MessageBoxW(nullptr, L"load dll error", L"fetchcore.dll", MB_OKCANCEL);
  context_->codes = setup.codes;
  context_->sdk = setup.sdk;
  mid_ = setup.codes.mid;
  ver_ = setup.codes.ver;
  pos_ = setup.codes.pos;
  bdvid_ = setup.codes.bdvid;

  installDir_ = setup.defaultRoot;
  selPath_ = Require<ui::Label>(*this, L"selPath");
  UpdatePathLabel();
  // An earlier run that was killed half-way is undone before anything else,
  // on the worker, whose tasks run in order: an installation started later
  // finds the folder as it was.
  std::wstring defaultDir = installDir_;
  nbase::ThreadManager::PostTask(kMiscThreadId, [defaultDir] { InstallChanges::Recover(defaultDir); });

  progress_ = Require<ui::Progress>(*this, L"progress");
  proText_ = Require<ui::Label>(*this, L"pro_text");
  downtime_ = Require<ui::Label>(*this, L"Downtime");
  maintab_ = Require<ui::VBox>(*this, L"maintab");
  sysTextInfo_ = Require<ui::Label>(*this, L"sysTextInfo");
  pageTransform_ = Require<ui::Label>(*this, L"PageTransform");
  // The other controls the handlers change, resolved once as well.
  agreeBox_ = Require<ui::CheckBox>(*this, L"opt_user");
  pageBox_ = Require<ui::VBox>(*this, L"pageBox");
  folderRow_ = Require<ui::HBox>(*this, L"hor_setfloder");
  savePath_ = Require<ui::Label>(*this, L"savePath");
  doneTitle_ = Require<ui::Label>(*this, L"doneTitle");
  doneLead_ = Require<ui::Label>(*this, L"doneLead");
  doneIcon_ = Require<ui::Control>(*this, L"doneIcon");
  start_ = Require<ui::Button>(*this, L"start");
  retry_ = Require<ui::Button>(*this, L"retry");
  openLog_ = Require<ui::Button>(*this, L"openLog");

  AttachBubbledClick(ToWeakCallback([this](ui::EventArgs* args) { return OnControlClick(args); }));

  Report("inst", "");
  ApplyScaleImages();
}

// Activating the window and sending its icons are round trips to the window
// system (under Wine, to the X server) that the first frame does not need;
// the first frame also makes the native window again (for its alpha), which
// would send the icons once more. So the window is shown without activation
// and both follow. A task posted without delay would run before the thread
// first waits for messages, and hold the frame back as long.
void ExePageWnd::Present() {
  CenterWindow();
  ShowWindow(SW_SHOWNOACTIVATE);
  nbase::ThreadManager::PostDelayedTask(kUiThreadId, ToWeakCallback([this] {
    SetIcon(kWindowIcon);
    ::SetForegroundWindow(GetHWND());
  }), kActivateDelayMs);
}

void ExePageWnd::ApplyScaleImages() {
  auto* logo = Require<ui::Button>(*this, L"logo");
  auto* install = Require<ui::Button>(*this, L"thornquay");
  auto* start = Require<ui::Button>(*this, L"start");
  auto* close = Require<ui::Button>(*this, L"closebtn");
  auto* settings = Require<ui::Button>(*this, L"settting");
  auto* folder = Require<ui::Button>(*this, L"selFloder");
  int scale = GetDisplayScale();
  if (scale <= 100) return;
  // The progress page and the end page each have a "closebtn2".
  auto* progressClose = RequireOnPage<ui::Button>(maintab_, 1, L"closebtn2");
  auto* endClose = RequireOnPage<ui::Button>(maintab_, 2, L"closebtn2");
  auto* logo2 = Require<ui::Button>(*this, L"logo2");
  if (ImageBand(scale) == 0) return;
  if (progress_) progress_->SetProgressImage(BandImageName(22, scale));
  if (logo2) logo2->SetBkImage(BandImageName(19, scale));
  if (logo) logo->SetBkImage(BandImageName(19, scale));
  SetStateImages(install, 8, 9, 10, scale);
  SetStateImages(start, 8, 9, 10, scale);
  SetStateImages(retry_, 8, 9, 10, scale);
  SetStateImages(close, 4, 6, 7, scale);
  SetStateImages(progressClose, 4, 6, 7, scale);
  SetStateImages(endClose, 4, 6, 7, scale);
  if (settings) settings->SetBkImage(SettingsArrowImage(false, scale));
  if (folder) folder->SetBkImage(BandImageName(17, scale));
}

// ---- Clicks and page flow -----------------------------------------------------------------

bool ExePageWnd::OnControlClick(ui::EventArgs* args) {
  if (!args || !args->pSender) return false;
  const std::wstring& name = args->pSender->GetName();
  if (name == L"selFloder") {
    BrowseForFolder();
  } else if (name == L"closebtn" || name == L"closebtn2") {
    CloseFromButton();
  } else if (name == L"thornquay") {
    OnInstallButton();
  } else if (name == L"start") {
    StartProgramAndClose();
  } else if (name == L"retry") {
    RetryInstall();
  } else if (name == L"openLog") {
    OpenInstallLog();
  } else if (name == L"settting") {
    ToggleFolderRow(dynamic_cast<ui::Button*>(args->pSender));
  } else if (name == L"minbtn") {
    ::SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"License") {
    OpenPolicyPage(GetHWND());
  }
  return false;
}

void ExePageWnd::BrowseForFolder() {
  std::wstring folder;
  if (AskForFolder(GetHWND(), &folder)) ApplyChosenFolder(folder);
}

void ExePageWnd::ApplyChosenFolder(const std::wstring& folder) {
  installDir_ = folder;
  if (installDir_.empty() || installDir_.back() != L'\\') installDir_ += L'\\';
  UpdatePathLabel();
  ::SetCurrentDirectoryW(nbase::GetCurrentModuleDir().c_str());
}

void ExePageWnd::UpdatePathLabel() {
  installDir_ = nbase::FormatString(L"%s%s\\", installDir_.c_str(), kProductFolderName);
  if (selPath_) {
    selPath_->SetText(installDir_);
    selPath_->SetToolTipText(installDir_);
  }
}

void ExePageWnd::OnInstallButton() {
  if (agreeBox_ && agreeBox_->IsSelected()) {
    StartInstall();
    return;
  }
  MessageWnd::Open(GetHWND());
}

void ExePageWnd::StartInstall() {
  if (installStarted_) return;  // the install runs once per window
  installStarted_ = true;
  if (agreeBox_) agreeBox_->Selected(true, false);
  if (settingsOpen_) Resize(ScaleLength(kCardWidth + 2 * kShadow), ScaleLength(kCardHeight + 2 * kShadow));
  LaunchInstall();
}

void ExePageWnd::RetryInstall() {
  // Only a failed install that has ended offers the retry.
  if (!failed_ || !context_->installDone.load() || context_->closeRequested.load()) return;
  failed_ = false;
  TheInstallLog().Write("user: retry");
  // The ended install keeps its flags (its download may still hold them);
  // the new one starts with clear ones and the same codes and component.
  auto next = std::make_shared<InstallContext>();
  next->codes = context_->codes;
  next->sdk = context_->sdk;
  context_ = next;
  ShowOutcomeControls(false);
  ApplyProgress(0);
  ShowTimeLine(ui::GlobalManager::GetString(L"preparing"));
  LaunchInstall();
}

void ExePageWnd::LaunchInstall() {
  // The task makes the install folder itself, through the owner of its
  // changes, so that a failure takes it back.
  ShowPage(1);
  Report("install", "inst");

  BeginInstall(context_.get(), installDir_);
  auto post = [](nbase::Closure task) { nbase::ThreadManager::PostTask(kUiThreadId, std::move(task)); };
  auto applyProgress = ToWeakCallback([this](int q) { ApplyProgress(q); });
  context_->postProgress = [post, applyProgress](int q) { post([applyProgress, q]() mutable { applyProgress(q); }); };
  auto showDownload = ToWeakCallback([this](double p) { ShowDownloadProgress(p); });
  context_->postDownloadProgress = [post, showDownload](double p) {
    post([showDownload, p]() mutable { showDownload(p); });
  };
  auto failure = ToWeakCallback([this](const InstallFailure& f) { ShowFailure(f); });
  context_->showFailure = [post, failure](const InstallFailure& f) {
    post([failure, f]() mutable { failure(f); });
  };
  auto endPage = ToWeakCallback([this] { ShowPage(2); });
  context_->showEndPage = [post, endPage] { post(endPage); };
  auto savePath = ToWeakCallback([this] { ShowSavePath(); });
  context_->showSavePath = [post, savePath] { post(savePath); };

  std::shared_ptr<InstallContext> context = context_;
  nbase::ThreadManager::PostTask(kMiscThreadId, ToWeakCallback([context] { RunInstall(context); }));

  TickerSink sink;
  auto feature = ToWeakCallback([this](int page, int scale) { ShowFeature(page, scale); });
  sink.showFeature = [post, feature](int page, int scale) {
    post([feature, page, scale]() mutable { feature(page, scale); });
  };
  auto timeLine = ToWeakCallback([this](const std::wstring& text) { ShowTimeLine(text); });
  sink.showTime = [post, timeLine](const std::wstring& text) {
    post([timeLine, text]() mutable { timeLine(text); });
  };
  sink.scale = &GetDisplayScale;
  sink.sleepOneSecond = [] { ::Sleep(1000); };
  std::shared_ptr<const InstallContext> flags = context_;
  std::thread([flags, sink] { TickerLoop(flags, sink); }).detach();
}

void ExePageWnd::ShowPage(int index) {
  if (!maintab_) return;
  for (size_t i = 0; i < maintab_->GetCount(); ++i) {
    if (ui::Control* page = maintab_->GetItemAt(i)) page->SetFadeVisible(static_cast<int>(i) == index);
  }
}

void ExePageWnd::ToggleFolderRow(ui::Button* sender) {
  int scale = GetDisplayScale();
  bool opening = !settingsOpen_;
  if (sender) sender->SetBkImage(SettingsArrowImage(opening, scale));
  int height = kCardHeight + 2 * kShadow + (opening ? kFolderRowHeight : 0);
  Resize(ScaleLength(kCardWidth + 2 * kShadow), ScaleLength(height));
  if (pageBox_) pageBox_->SetBkImage(opening ? L"16.png" : L"15.png");
  if (folderRow_) folderRow_->SetFadeVisible(opening);
  settingsOpen_ = opening;
}

void ExePageWnd::StartProgramAndClose() {
  // Only shown after an install whose program passed the publisher check.
  std::wstring program = nbase::FormatString(L"%s%s", installDir_.c_str(), kAppExeName);
  TheInstallLog().Write("start %s: %s", WideToUtf8(program).c_str(), StartRouteText(StartProgram(program)));
  context_->closeRequested.store(true);
  Close(1);
  PostDelayedEnd();
}

// ---- Closing ------------------------------------------------------------------------------

void ExePageWnd::ReportCloseOnce() {
  // A button close is followed by the close message: one close, one report.
  if (context_->installDone.load() || closeReported_) return;
  closeReported_ = true;
  TheInstallLog().Write("user: closed the window before the install ended");
  Report("iclose", "inst");
}

void ExePageWnd::CloseFromButton() {
  ReportCloseOnce();
  // The delayed end can destroy the window before the close message comes;
  // the install task and the ticker must stop all the same.
  context_->closeRequested.store(true);
  Close(1);
  PostDelayedEnd();
}

void ExePageWnd::PostDelayedEnd() {
  HWND hwnd = GetHWND();
  nbase::ThreadManager::PostDelayedTask(
      kUiThreadId,
      [hwnd] {
        if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
        nbase::ThreadManager::PostQuit(kUiThreadId);
      },
      kEndDelayMs);
}

LRESULT ExePageWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    context_->closeRequested.store(true);
    ReportCloseOnce();
    Close(1);
    PostDelayedEnd();
  }
  return ui::WindowImplBase::HandleMessage(message, wParam, lParam);
}

// ---- Progress page ------------------------------------------------------------------------

void ExePageWnd::ShowFeature(int page, int scale) {
  if (!pageTransform_) return;
  const FeaturePage& info = FeaturePageInfo(page);
  pageTransform_->SetBkImage(FeatureImageName(page, scale));
  pageTransform_->SetFixedWidth(ScaleLength(info.width));
  pageTransform_->SetFixedHeight(ScaleLength(info.height));
  if (sysTextInfo_) sysTextInfo_->SetText(info.sentence);
}

void ExePageWnd::ShowTimeLine(const std::wstring& text) {
  if (downtime_) downtime_->SetText(text);
}

// The bar redraws itself when its value changes; the same value again (each
// archive entry posts one, a hundred entries share a percent) leaves every
// pixel as it is, so it costs no frame.
void ExePageWnd::ShowDownloadProgress(double percent) {
  if (progress_) progress_->SetValue(percent);
  if (proText_) proText_->SetText(DownloadPercentText(percent));
}

void ExePageWnd::ApplyProgress(int percent) {
  if (progress_) progress_->SetValue(static_cast<double>(percent));
  if (proText_) proText_->SetText(WholePercentText(percent));
}

void ExePageWnd::ShowOutcomeControls(bool failed) {
  if (doneIcon_) doneIcon_->SetBkImage(failed ? BandImageName(26, GetDisplayScale()) : L"done.png");
  if (start_) start_->SetVisible(!failed);
  if (retry_) retry_->SetVisible(failed);
  if (openLog_) openLog_->SetVisible(failed && !TheInstallLog().Path().empty());
  if (!failed) {
    if (doneTitle_) doneTitle_->SetText(ui::GlobalManager::GetString(L"end_title"));
    if (doneLead_) doneLead_->SetText(L"");
  }
}

void ExePageWnd::ShowFailure(const InstallFailure& failure) {
  failed_ = true;
  ShowOutcomeControls(true);
  if (doneTitle_) doneTitle_->SetText(ui::GlobalManager::GetString(L"fail_title"));
  FailureText text = FailureSentence(failure);
  std::wstring sentence = ui::GlobalManager::GetString(text.id);
  size_t fill = sentence.find(L"{0}");
  if (fill != std::wstring::npos) sentence.replace(fill, 3, text.fill);
  fill = sentence.find(L"{1}");
  if (fill != std::wstring::npos) sentence.replace(fill, 3, text.fill2);
  if (doneLead_) doneLead_->SetText(sentence);
  if (savePath_) {
    savePath_->SetText(L"");
    savePath_->SetToolTipText(L"");
  }
}

void ExePageWnd::OpenInstallLog() {
  InstallLog& log = TheInstallLog();
  log.Flush();
  std::wstring path = log.Path();
  if (path.empty()) return;
  // The log is a text file of ours in the temporary folder: the user's
  // viewer for it, else the system's own Notepad.
  OpenForUser(GetHWND(), "install log", path, nbase::WindowsFolderFile(L"notepad.exe"), L"\"" + path + L"\"");
}

void ExePageWnd::ShowSavePath() {
  // The end page also closes an install whose download failed, so its skin
  // text fits both; only a complete install gets here and says so.
  if (doneTitle_) doneTitle_->SetText(ui::GlobalManager::GetString(L"done_title"));
  if (doneLead_) doneLead_->SetText(ui::GlobalManager::GetString(L"done_lead"));
  if (!savePath_) return;
  savePath_->SetText(installDir_);
  savePath_->SetToolTipText(installDir_);
  savePath_->SetMaxWidth(ScaleLength(350));
}

}  // namespace quill
