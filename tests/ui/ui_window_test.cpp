// The real installer window, built in this process from the shipped skins at
// every scale band: the skin folder, the images its set-up chooses, the
// default folder label, the folder row toggle, the progress and carousel
// display, and clicks on names that only resemble the dispatch table's.
// The page flow through real input is test_page_flow.py.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "kit/kit.h"
#include "profile/profile.h"
#include "setup/setup_rules.h"
#include "test_support.h"
#include "ui/exe_page_wnd.h"
#include "ui/message_wnd.h"
#include "ui/page_logic.h"

namespace quill {
namespace {

void Pump(DWORD ms) {
  DWORD start = ::GetTickCount();
  do {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  } while (::GetTickCount() - start < ms);
}

SIZE WindowSize(HWND hwnd) {
  RECT r = {};
  ::GetWindowRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

struct Band {
  bool adapting;
  int scale;
  const wchar_t* skinFolder;
  const wchar_t* suffix;  // of the images the set-up sets; null: the skin's own stay
};

class InstallerWindowTest : public testing::TestWithParam<Band> {
 protected:
  static void SetUpTestSuite() {
    std::wstring dist = quill_test::HostPathFromEnv("QUILL_DIST");
    ASSERT_FALSE(dist.empty());
    ui::GlobalManager::SetMessageBoxHandler([](const std::wstring& text, const std::wstring& caption) {
      ADD_FAILURE() << "toolkit message box: " << caption << ": " << text;
    });
    ui::GlobalManager::SetDiagnosticSink([](const std::wstring& m) {
      // The shipped skins must be clean: every attribute known, every image present.
      ADD_FAILURE() << "toolkit report: " << m;
    });
    ui::DpiManager::InitForTest(false, 100);
    ASSERT_TRUE(ui::GlobalManager::Startup(dist + L"\\" + kResourceFolder, nullptr, kThemePath, kLanguagePath));
  }
  static void TearDownTestSuite() { ui::GlobalManager::Shutdown(); }

  void SetUp() override {
    ui::DpiManager::InitForTest(GetParam().adapting, GetParam().scale);
    window_ = new ExePageWnd;
    ASSERT_NE(window_->Create(nullptr, L"Quillmere - Install", 0x00CE0000, 0, true), nullptr);
    hwnd_ = window_->GetHWND();
    // Never shown: what is checked here is state, and without a window
    // manager Wine waits two seconds for every shown window to go away.
    Pump(20);
  }
  void TearDown() override {
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);  // the toolkit frees the object
    Pump(20);
  }

  template <typename T = ui::Control>
  T* Find(const wchar_t* name) {
    T* control = window_->FindControl<T>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // Every control of that name, in skin order (FindControl gives the first).
  std::vector<ui::Control*> FindAll(const wchar_t* name) const {
    std::vector<ui::Control*> found;
    std::vector<ui::Control*> pending = {window_->GetRoot()};
    while (!pending.empty()) {
      ui::Control* control = pending.back();
      pending.pop_back();
      if (!control) continue;
      if (control->GetName() == name) found.push_back(control);
      if (auto* box = dynamic_cast<ui::Box*>(control)) {
        for (size_t i = box->GetCount(); i > 0; --i) pending.push_back(box->GetItemAt(i - 1));
      }
    }
    return found;
  }
  // The image of family `family`: the band's variant, or the skin's own.
  static std::wstring Image(int family) {
    const wchar_t* suffix = GetParam().suffix;
    return std::to_wstring(family) + (suffix ? suffix : L"") + L".png";
  }
  static std::wstring Arrow(int family) { return L"file='" + Image(family) + L"' dest='168,4,180,16'"; }
  static int Scaled(int length) { return ui::DpiManager::ScaleInt(length); }
  // The window size for a size in 100 % units. The system keeps windows
  // within its largest tracking size (the screen plus a frame), which the
  // larger bands exceed on a small screen.
  static SIZE ExpectedWindowSize(int width, int height) {
    return SIZE{std::min(Scaled(width), ::GetSystemMetrics(SM_CXMAXTRACK)),
                std::min(Scaled(height), ::GetSystemMetrics(SM_CYMAXTRACK))};
  }
  void Click(const wchar_t* name) {
    ui::Control* control = Find(name);
    if (control) control->Activate();
    Pump(30);
  }

  ExePageWnd* window_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_P(InstallerWindowTest, SetUpChoosesTheSkinFolderAndTheImagesOfTheBand) {
  EXPECT_EQ(installerWindow, window_);
  const std::wstring& skin = window_->GetSkinPath();
  std::wstring expectedTail = std::wstring(L"\\") + GetParam().skinFolder + L"\\";
  ASSERT_GE(skin.size(), expectedTail.size());
  EXPECT_EQ(skin.substr(skin.size() - expectedTail.size()), expectedTail);

  for (const wchar_t* name : {L"thornquay", L"start"}) {
    SCOPED_TRACE(name);
    auto* button = Find<ui::Button>(name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetNormalImage(), Image(8));
    EXPECT_EQ(button->GetHotImage(), Image(9));
    EXPECT_EQ(button->GetPushedImage(), Image(10));
  }
  // Every close button of the skin: "closebtn" on the choice page and a
  // "closebtn2" on the progress page and on the end page each.
  static constexpr struct {
    const wchar_t* name;
    size_t count;
  } kCloseButtons[] = {{L"closebtn", 1}, {L"closebtn2", 2}};
  for (const auto& c : kCloseButtons) {
    std::vector<ui::Control*> found = FindAll(c.name);
    ASSERT_EQ(found.size(), c.count) << c.name;
    for (size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.name << " #" << i + 1);
      auto* button = dynamic_cast<ui::Button*>(found[i]);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->GetNormalImage(), Image(4));
      EXPECT_EQ(button->GetHotImage(), Image(6));
      EXPECT_EQ(button->GetPushedImage(), Image(7));
    }
  }
  EXPECT_EQ(Find(L"logo")->GetBkImage(), Image(19));
  EXPECT_EQ(Find(L"logo2")->GetBkImage(), Image(19));
  EXPECT_EQ(Find(L"settting")->GetBkImage(), Arrow(20));
  EXPECT_EQ(Find(L"selFloder")->GetBkImage(), Image(17));
  EXPECT_EQ(Find<ui::Progress>(L"progress")->GetProgressImage(), Image(22));

  SIZE size = WindowSize(hwnd_), expected = ExpectedWindowSize(668, 464);
  EXPECT_EQ(size.cx, expected.cx);
  EXPECT_EQ(size.cy, expected.cy);
}

TEST_P(InstallerWindowTest, ShowsTheDefaultFolderAndStartsOnTheChoicePage) {
  std::wstring expected = DefaultInstallRoot(nbase::GetLocalAppDataDir()) + kProductFolderName + L"\\";
  auto* label = Find<ui::Label>(L"selPath");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetText(), expected);
  EXPECT_EQ(label->GetToolTipText(), expected);
  EXPECT_EQ(window_->installDir(), expected);

  auto* tab = Find<ui::VBox>(L"maintab");
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(tab->GetCount(), 3u);
  EXPECT_TRUE(tab->GetItemAt(0)->IsVisible());
  EXPECT_FALSE(tab->GetItemAt(1)->IsVisible());
  EXPECT_FALSE(tab->GetItemAt(2)->IsVisible());
  EXPECT_FALSE(Find<ui::CheckBox>(L"opt_user")->IsSelected());
  EXPECT_FALSE(Find(L"hor_setfloder")->IsVisible());
}

TEST_P(InstallerWindowTest, FolderRowToggleSizesImagesAndPanel) {
  auto* row = Find(L"hor_setfloder");
  auto* panel = Find(L"pageBox");
  auto* toggle = Find(L"settting");
  ASSERT_TRUE(row && panel && toggle);
  static const struct {
    bool open;
    int height;
    int arrow;
    const wchar_t* panel;
  } kSteps[] = {{true, 520, 23, L"16.png"}, {false, 464, 20, L"15.png"}, {true, 520, 23, L"16.png"},
                {false, 464, 20, L"15.png"}};
  int step = 0;
  for (const auto& s : kSteps) {
    SCOPED_TRACE(testing::Message() << "click " << ++step);
    Click(L"settting");
    SIZE size = WindowSize(hwnd_), expected = ExpectedWindowSize(668, s.height);
    EXPECT_EQ(size.cx, expected.cx);
    EXPECT_EQ(size.cy, expected.cy);
    EXPECT_EQ(toggle->GetBkImage(), Arrow(s.arrow));
    EXPECT_EQ(panel->GetBkImage(), s.panel);
    EXPECT_EQ(row->IsVisible(), s.open);
  }
}

TEST_P(InstallerWindowTest, CarouselAndProgressDisplay) {
  auto* picture = Find<ui::Label>(L"PageTransform");
  auto* sentence = Find<ui::Label>(L"sysTextInfo");
  auto* bar = Find<ui::Progress>(L"progress");
  auto* percent = Find<ui::Label>(L"pro_text");
  ASSERT_TRUE(picture && sentence && bar && percent);
  int scale = GetDisplayScale();
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(testing::Message() << "carousel page " << page);
    window_->ShowFeature(page, scale);
    EXPECT_EQ(picture->GetBkImage(), FeatureImageName(page, scale));
    EXPECT_EQ(picture->GetFixedWidth(), Scaled(FeaturePageInfo(page).width));
    EXPECT_EQ(picture->GetFixedHeight(), Scaled(FeaturePageInfo(page).height));
    EXPECT_EQ(sentence->GetText(), FeaturePageInfo(page).sentence);
  }
  window_->ShowDownloadProgress(25.0);
  EXPECT_EQ(bar->GetValue(), 25.0);
  EXPECT_EQ(percent->GetText(), L"25%");
  window_->ApplyProgress(94);
  EXPECT_EQ(bar->GetValue(), 94.0);
  EXPECT_EQ(percent->GetText(), L"94%");
  window_->ApplyProgress(100);
  EXPECT_EQ(percent->GetText(), L"100%");

  auto* title = Find<ui::Label>(L"doneTitle");
  auto* lead = Find<ui::Label>(L"doneLead");
  auto* path = Find<ui::Label>(L"savePath");
  ASSERT_TRUE(title && lead && path);
  // Until a complete install says otherwise the end page fits a failed one.
  EXPECT_EQ(title->GetText(), L"Setup has finished");
  EXPECT_EQ(lead->GetText(), L"");
  EXPECT_EQ(path->GetText(), L"");
  window_->ShowSavePath();
  EXPECT_EQ(title->GetText(), L"Installation complete");
  EXPECT_EQ(lead->GetText(), L"Quillmere has been installed to");
  EXPECT_EQ(path->GetText(), window_->installDir());
  EXPECT_EQ(path->GetToolTipText(), window_->installDir());
  EXPECT_EQ(path->GetMaxWidth(), Scaled(350));
}

TEST_P(InstallerWindowTest, TheFailurePageNamesTheCauseAndOffersRetryAndTheLog) {
  auto* icon = Find(L"doneIcon");
  auto* title = Find<ui::Label>(L"doneTitle");
  auto* lead = Find<ui::Label>(L"doneLead");
  auto* start = Find<ui::Button>(L"start");
  auto* retry = Find<ui::Button>(L"retry");
  auto* log = Find<ui::Button>(L"openLog");
  ASSERT_TRUE(icon && title && lead && start && retry && log);
  EXPECT_FALSE(retry->IsVisible());
  EXPECT_FALSE(log->IsVisible());
  EXPECT_EQ(retry->GetNormalImage(), Image(8));

  static const struct {
    FailureKind kind;
    DownloadProblem download;
    const char* fullFolder;
    const wchar_t* sentence;
  } kCases[] = {
      {FailureKind::kDownload, DownloadProblem::kNoConnection, "", L"the server cannot be reached"},
      {FailureKind::kDownload, DownloadProblem::kServerError, "", L"(HTTP 404)"},
      {FailureKind::kDownload, DownloadProblem::kCertificate, "", L"certificate is not trusted"},
      {FailureKind::kDownload, DownloadProblem::kUnknown, "", L"could not be downloaded."},
      {FailureKind::kDamaged, DownloadProblem::kUnknown, "", L"package is damaged"},
      {FailureKind::kDiskFull, DownloadProblem::kUnknown, "", L"needs 1.5 GB for its files"},
      {FailureKind::kNotWritable, DownloadProblem::kUnknown, "", L"install folder cannot be written"},
      {FailureKind::kDownload, DownloadProblem::kProxyLogin, "", L"the proxy asked for a login (HTTP 407)"},
      {FailureKind::kDiskFull, DownloadProblem::kUnknown, "C:\\T\\", L"needs 1.5 GB in C:\\T\\"},
      {FailureKind::kNotSigned, DownloadProblem::kUnknown, "", L"The package is not signed by Brindlewick PTE.LTD."},
      {FailureKind::kLinkInTheWay, DownloadProblem::kUnknown, "", L"A link stands in the install folder"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << "/" << static_cast<int>(c.download));
    InstallFailure failure;
    failure.kind = c.kind;
    failure.download = c.download;
    failure.httpStatus = 404;
    failure.spaceNeeded = 1536u << 20;
    failure.fullFolder = c.fullFolder;
    window_->ShowFailure(failure);
    EXPECT_EQ(title->GetText(), L"Installation did not complete");
    EXPECT_NE(lead->GetText().find(c.sentence), std::wstring::npos);
    if (c.kind == FailureKind::kNotSigned) {
      EXPECT_EQ(lead->GetText(), c.sentence) << "the whole sentence";
    }
    EXPECT_EQ(icon->GetBkImage(), Image(26));
    EXPECT_FALSE(start->IsVisible());
    EXPECT_TRUE(retry->IsVisible());
    EXPECT_TRUE(log->IsVisible()) << "the set-up opened the log";
  }
}

TEST_P(InstallerWindowTest, NamesThatOnlyResembleTheDispatchTableDoNothing) {
  auto* tab = Find<ui::VBox>(L"maintab");
  auto* choice = tab ? dynamic_cast<ui::Box*>(tab->GetItemAt(0)) : nullptr;
  ASSERT_NE(choice, nullptr);
  for (const wchar_t* name : {L"Thornquay", L"thornquay2", L"Settting", L"setting", L"MINBTN", L"license"}) {
    SCOPED_TRACE(name);
    auto* impostor = new ui::Button;
    impostor->SetName(name);
    ASSERT_TRUE(choice->Add(std::unique_ptr<ui::Control>(impostor)));
    impostor->Activate();
    Pump(30);
    EXPECT_EQ(::FindWindowW(nullptr, L"info"), nullptr) << "a license dialog opened";
    EXPECT_FALSE(::IsIconic(hwnd_));
    EXPECT_EQ(WindowSize(hwnd_).cy, ExpectedWindowSize(668, 464).cy);
    EXPECT_TRUE(tab->GetItemAt(0)->IsVisible());
    choice->Remove(impostor);
  }
}

TEST_P(InstallerWindowTest, LicenseDialogTakesThePicturesOfTheBand) {
  // Opened as the install button opens it: over the installer window.
  MessageWnd* dialog = MessageWnd::Open(hwnd_);
  ASSERT_NE(dialog, nullptr);
  HWND dialogHwnd = dialog->GetHWND();
  EXPECT_FALSE(::IsWindowEnabled(hwnd_));
  const std::wstring& skin = dialog->GetSkinPath();
  std::wstring expectedTail = std::wstring(L"\\") + GetParam().skinFolder + L"\\";
  ASSERT_GE(skin.size(), expectedTail.size());
  EXPECT_EQ(skin.substr(skin.size() - expectedTail.size()), expectedTail);

  static constexpr struct {
    const wchar_t* name;
    int normal, hot, pushed;  // picture families; "agree" has one for hot and pushed
  } kButtons[] = {{L"close", 86, 87, 85}, {L"agree", 24, 25, 25}};
  for (const auto& b : kButtons) {
    SCOPED_TRACE(b.name);
    auto* button = dialog->FindControl<ui::Button>(b.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetNormalImage(), Image(b.normal));
    EXPECT_EQ(button->GetHotImage(), Image(b.hot));
    EXPECT_EQ(button->GetPushedImage(), Image(b.pushed));
  }
  ::DestroyWindow(dialogHwnd);  // the toolkit frees the dialog
  Pump(20);
  EXPECT_TRUE(::IsWindowEnabled(hwnd_));
}

TEST_P(InstallerWindowTest, AChosenFolderGetsTheProductFolderOnce) {
  static constexpr struct {
    const wchar_t* chosen[2];  // one or two choices in a row
    const wchar_t* installDir;
  } kCases[] = {
      {{L"D:\\Apps"}, L"D:\\Apps\\Quillmere\\"},
      {{L"D:\\Apps\\"}, L"D:\\Apps\\Quillmere\\"},
      {{L"D:\\"}, L"D:\\Quillmere\\"},
      {{L"D:\\Apps", L"E:\\Other Place"}, L"E:\\Other Place\\Quillmere\\"},
      {{L"D:\\Apps", L"D:\\Apps"}, L"D:\\Apps\\Quillmere\\"},
  };
  auto* label = Find<ui::Label>(L"selPath");
  ASSERT_NE(label, nullptr);
  std::wstring elsewhere = quill_test::MakeTempFolder(L"chosen-folder-cwd");
  std::wstring ownFolder = nbase::GetCurrentModuleDir();
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.installDir);
    for (const wchar_t* chosen : c.chosen) {
      if (!chosen) continue;
      // The folder browser may leave the current directory anywhere.
      ASSERT_TRUE(::SetCurrentDirectoryW(elsewhere.c_str()));
      window_->ApplyChosenFolder(chosen);
    }
    EXPECT_EQ(window_->installDir(), c.installDir);
    EXPECT_EQ(label->GetText(), c.installDir);
    EXPECT_EQ(label->GetToolTipText(), c.installDir);
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(std::wstring(current) + L"\\", ownFolder);
  }
  quill_test::RemoveTree(elsewhere);
}

std::string BandName(const testing::TestParamInfo<Band>& info) {
  return (info.param.adapting ? "Scale" : "NotAdapting") + std::to_string(info.param.scale);
}

INSTANTIATE_TEST_SUITE_P(EveryBand, InstallerWindowTest,
                         testing::Values(Band{false, 100, L"qlmr", nullptr}, Band{true, 100, L"qlmr", nullptr},
                                         Band{true, 125, L"qlmrdpi", L"25"}, Band{true, 150, L"qlmrdpi", L"50"},
                                         Band{true, 175, L"qlmrdpi", L"75"}, Band{true, 200, L"qlmrdpi", nullptr}),
                         BandName);

}  // namespace
}  // namespace quill
