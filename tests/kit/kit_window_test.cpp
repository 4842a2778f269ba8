// Real windows under the virtual display: creation from a skin, rendering,
// close requests, fake-modal display, the toolkit's own buttons, the drag
// band, tooltips, icons, what an idle window costs, and when the pointer's
// leaving is watched.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "base/joinable_thread.h"
#include "kit/image_loader.h"
#include "kit/kit.h"
#include "kit/pixels.h"
#include "kit/render.h"
#include "kit/resources.h"
#include "sample_window.h"
#include "test_support.h"

namespace {

using kit_test::SampleWindow;

using quill_test::PumpUntil;

class KitWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::wstring root = quill_test::HostPathFromEnv("QUILL_KIT_SKIN");
    ASSERT_FALSE(root.empty());
    ui::GlobalManager::SetMessageBoxHandler([](const std::wstring& text, const std::wstring& caption) {
      boxes().push_back(caption + L"|" + text);
    });
    ui::GlobalManager::SetDiagnosticSink([](const std::wstring& m) { fwprintf(stderr, L"kit: %ls\n", m.c_str()); });
    ASSERT_TRUE(ui::GlobalManager::Startup(root + L"\\", nullptr, L"themes\\default", L"lang\\en"));
  }
  static void TearDownTestSuite() { ui::GlobalManager::Shutdown(); }
  static std::vector<std::wstring>& boxes() {
    static std::vector<std::wstring> list;
    return list;
  }

  SampleWindow* Open(const wchar_t* title, HWND owner = nullptr) {
    auto* window = new SampleWindow();
    window->onFinal = [this] { ++finals_; };
    EXPECT_NE(window->Create(owner, title, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, true), nullptr);
    window->CenterWindow();
    return window;
  }
  int finals_ = 0;
};

// The window's current frame (premultiplied ARGB), painted first.
struct Frame {
  std::vector<DWORD> pixels;
  SIZE size = {0, 0};
  explicit Frame(ui::Window* window) {
    window->PaintNow();
    window->CopyFrame(&pixels, &size);
  }
  DWORD At(int x, int y) const {
    if (x < 0 || y < 0 || x >= size.cx || y >= size.cy) return 0;
    return pixels[static_cast<size_t>(y) * size.cx + x];
  }
  bool AllTransparent() const {
    for (DWORD p : pixels)
      if (p >> 24) return false;
    return !pixels.empty();
  }
};

DWORD PixelAt(ui::Window* window, int x, int y) { return Frame(window).At(x, y); }

struct ToolTipSearch {
  HWND owner;
  HWND tip;
};

// CALLBACK, so it is a __stdcall function in the 32-bit build.
BOOL CALLBACK FindToolTip(HWND hwnd, LPARAM lParam) {
  auto* s = reinterpret_cast<ToolTipSearch*>(lParam);
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  if (_wcsicmp(name, TOOLTIPS_CLASSW) != 0 || ::GetWindow(hwnd, GW_OWNER) != s->owner) return TRUE;
  s->tip = hwnd;
  return FALSE;
}

// The text the window's tooltip shows now; "<none>" without a tooltip.
std::wstring ToolTipText(HWND owner) {
  ToolTipSearch search{owner, nullptr};
  ::EnumThreadWindows(::GetCurrentThreadId(), FindToolTip, reinterpret_cast<LPARAM>(&search));
  if (!search.tip) return L"<none>";
  wchar_t text[256] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(owner);
  tool.lpszText = text;
  ::SendMessageW(search.tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  return text;
}

// A control that counts how often it is painted.
class CountingControl : public ui::Control {
 public:
  int paints = 0;

 protected:
  void PaintContent(Gdiplus::Graphics& graphics) override {
    ++paints;
    ui::Control::PaintContent(graphics);
  }
};

POINT CenterOf(ui::Control* control) {
  RECT r = control->GetPos();
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Click(ui::Window* window, POINT pt) {
  LPARAM lParam = MAKELPARAM(pt.x, pt.y);
  ::SendMessageW(window->GetHWND(), WM_MOUSEMOVE, 0, lParam);
  ::SendMessageW(window->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, lParam);
  ::SendMessageW(window->GetHWND(), WM_LBUTTONUP, 0, lParam);
}

TEST_F(KitWindowTest, BuildsFromTheSkinAndPaintsIt) {
  SampleWindow* window = Open(L"kit paint");
  ASSERT_TRUE(window->initWindowRan);
  window->ShowWindow(SW_SHOWNORMAL);
  RECT rect;
  ::GetWindowRect(window->GetHWND(), &rect);
  EXPECT_EQ(rect.right - rect.left, 400);
  EXPECT_EQ(rect.bottom - rect.top, 260);
  // Centred in the work area.
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR((rect.left + rect.right) / 2, (work.left + work.right) / 2, 1);

  auto* title = window->FindControl<ui::Label>(L"title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetText(), L"Kit Sample");  // from gdstrings.ini
  EXPECT_EQ(window->FindControl<ui::Label>(L"message")->GetText(), L"Sample window");
  EXPECT_EQ(window->FindControl<ui::Progress>(L"ok"), nullptr);  // mistyped look-up
  EXPECT_EQ(window->FindControl<ui::Button>(L"OK"), nullptr);

  EXPECT_EQ(PixelAt(window, 2, 2), 0xFF2050A0u);     // title bar colour
  POINT ok = CenterOf(window->FindControl(L"ok"));
  EXPECT_EQ(PixelAt(window, ok.x - 50, ok.y - 15), 0xFF0000FFu);  // normal image
  // The progress image covers 40 % of the bar, the background the rest.
  RECT bar = window->FindControl(L"bar")->GetPos();
  int barY = (bar.top + bar.bottom) / 2;
  EXPECT_EQ(PixelAt(window, bar.left + 2, barY) >> 24, 0xFFu);
  EXPECT_EQ(PixelAt(window, bar.right - 2, barY), 0xFFCCCCCCu);
  // The badge is drawn into its destination rectangle only.
  RECT badge = window->FindControl(L"badge")->GetPos();
  EXPECT_EQ(PixelAt(window, badge.left + 16, badge.top + 10), 0xFFFA00FAu);
  EXPECT_EQ(PixelAt(window, badge.left + 40, badge.top + 10), 0xFFF0F0F0u);

  // Text in a face the system lacks is still drawn (in another face).
  RECT message = window->FindControl(L"message")->GetPos();
  Frame frame(window);
  int dark = 0;
  for (int y = message.top; y < message.bottom; ++y)
    for (int x = message.left; x < message.right; ++x)
      if ((frame.At(x, y) & 0xFF) < 0x80) ++dark;
  EXPECT_GT(dark, 20);

  // Changing a label repaints; changing it to the same text does nothing.
  title->SetText(L"Kit Sample");
  ::DestroyWindow(window->GetHWND());
  EXPECT_EQ(finals_, 1);
}

TEST_F(KitWindowTest, AClassNamedLikeASystemClassStillGetsItsOwn) {
  // "Message" is the system's class of message-only windows; names ignore case.
  auto* window = new SampleWindow(L"sample.xml", L"message");
  window->onFinal = [this] { ++finals_; };
  ASSERT_NE(window->Create(nullptr, L"kit message class", WS_CAPTION | WS_SYSMENU, 0, true), nullptr);
  EXPECT_TRUE(window->initWindowRan);
  ::DestroyWindow(window->GetHWND());
  EXPECT_EQ(finals_, 1);
}

TEST_F(KitWindowTest, CloseHidesAtOnceAndClosesAbout300msLater) {
  SampleWindow* window = Open(L"kit close");
  window->ShowWindow(SW_SHOWNORMAL);
  HWND hwnd = window->GetHWND();
  DWORD closeAt = 0;
  WPARAM result = 0;
  window->onCloseMessage = [&](WPARAM r) {
    closeAt = ::GetTickCount();
    result = r;
  };
  PumpUntil([] { return false; }, 50);
  DWORD start = ::GetTickCount();
  window->Close(7);
  EXPECT_TRUE(window->IsClosing());
  EXPECT_TRUE(Frame(window).AllTransparent()) << "content hidden at once";
  EXPECT_TRUE(::IsWindow(hwnd));
  window->Close(9);  // ignored while a close is pending
  ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); }, 3000));
  EXPECT_EQ(result, 7u);
  EXPECT_GE(closeAt - start, 280u);
  EXPECT_LE(closeAt - start, 1500u);  // generous: the point is "later", not "fast"
  EXPECT_EQ(finals_, 1);
}

TEST_F(KitWindowTest, FakeModalOwnerIsEnabledAgainHoweverTheWindowCloses) {
  enum How { kCloseRequest, kCloseMessage, kDestroy, kCloseButton };
  for (How how : {kCloseRequest, kCloseMessage, kDestroy, kCloseButton}) {
    SCOPED_TRACE(how);
    SampleWindow* owner = Open(L"kit owner");
    owner->ShowWindow(SW_SHOWNORMAL);
    HWND ownerHwnd = owner->GetHWND();
    auto* dialog = new SampleWindow(L"sample.xml", L"kit_dialog");
    ASSERT_NE(dialog->Create(ownerHwnd, L"kit dialog", WS_CAPTION | WS_SYSMENU, 0, true), nullptr);
    dialog->CenterWindow();
    HWND dialogHwnd = dialog->GetHWND();
    dialog->ShowModalFake(ownerHwnd);
    EXPECT_FALSE(::IsWindowEnabled(ownerHwnd));
    EXPECT_TRUE(dialog->IsFakeModal());
    switch (how) {
      case kCloseRequest: dialog->Close(1); break;
      case kCloseMessage: ::PostMessageW(dialogHwnd, WM_CLOSE, 0, 0); break;
      case kDestroy: ::DestroyWindow(dialogHwnd); break;
      case kCloseButton: Click(dialog, CenterOf(dialog->FindControl(L"closebtn"))); break;
    }
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(dialogHwnd); }, 3000));
    // Under X the activation's echo can come a moment after the window is
    // gone, later on a loaded machine.
    PumpUntil([&] { return ::GetActiveWindow() == ownerHwnd && ::GetFocus() == ownerHwnd; }, 3000);
    EXPECT_TRUE(::IsWindowEnabled(ownerHwnd));
    EXPECT_EQ(::GetFocus(), ownerHwnd);
    EXPECT_EQ(::GetActiveWindow(), ownerHwnd);
    ::DestroyWindow(ownerHwnd);
  }
}

TEST_F(KitWindowTest, ClicksReachTheRootHandlerAndTheOwnButtonsReact) {
  SampleWindow* window = Open(L"kit clicks");
  window->ShowWindow(SW_SHOWNORMAL);
  HWND hwnd = window->GetHWND();
  std::vector<std::wstring> clicks;
  window->onClick = [&](const std::wstring& name) { clicks.push_back(name); };
  auto* agree = window->FindControl<ui::CheckBox>(L"agree");
  auto* ok = window->FindControl<ui::Button>(L"ok");
  // Hot and pushed images follow the mouse.
  POINT okCenter = CenterOf(ok);
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(okCenter.x, okCenter.y));
  EXPECT_EQ(ok->GetState(), ui::Button::kStateHot);
  EXPECT_EQ(PixelAt(window, okCenter.x - 50, okCenter.y - 15), 0xFF00C800u);
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(okCenter.x, okCenter.y));
  EXPECT_EQ(PixelAt(window, okCenter.x - 50, okCenter.y - 15), 0xFFDC0000u);
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(okCenter.x, okCenter.y));
  Click(window, CenterOf(agree));
  Click(window, CenterOf(window->FindControl(L"message")));  // a label raises no click
  // Pressed on one button, released on another: no click.
  POINT close = CenterOf(window->FindControl(L"closebtn"));
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(okCenter.x, okCenter.y));
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(close.x, close.y));
  EXPECT_TRUE(agree->IsSelected());
  std::vector<std::wstring> expected = {L"ok", L"agree"};
  EXPECT_EQ(clicks, expected);

  Click(window, CenterOf(window->FindControl(L"minbtn")));
  EXPECT_TRUE(::IsIconic(hwnd));
  ::ShowWindow(hwnd, SW_RESTORE);
  Click(window, close);
  EXPECT_EQ(clicks.back(), L"closebtn");
  EXPECT_TRUE(window->IsClosing());
  EXPECT_TRUE(Frame(window).AllTransparent());
  Click(window, okCenter);  // a closing window's content takes no clicks
  EXPECT_EQ(clicks.back(), L"closebtn");
  ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); }, 3000));
}

TEST_F(KitWindowTest, FadeVisibilityAnimatesAndEnds) {
  SampleWindow* window = Open(L"kit fade");
  window->ShowWindow(SW_SHOWNORMAL);
  ui::Control* faded = window->FindControl(L"faded");
  ASSERT_NE(faded, nullptr);
  faded->SetFadeVisible(true);
  EXPECT_TRUE(faded->IsVisible());
  ASSERT_TRUE(PumpUntil([&] { return PixelAt(window, CenterOf(faded).x, CenterOf(faded).y) == 0xFF00FFFFu; }, 3000));
  faded->SetFadeVisible(false);
  EXPECT_FALSE(faded->IsVisible());
  ASSERT_TRUE(PumpUntil([&] { return !faded->IsPainted(); }, 3000));
  // A control without a fade duration simply shows and hides.
  ui::Control* badge = window->FindControl(L"badge");
  badge->SetFadeVisible(false);
  EXPECT_FALSE(badge->IsPainted());
  ::DestroyWindow(window->GetHWND());
}

// Halfway through a fade, every row of a page and of its child shows the same
// blend of their colours over what lies beneath.
TEST_F(KitWindowTest, FadingControlBlendsEvenlyOverItsWholeHeight) {
  SampleWindow* window = Open(L"kit fade bands");
  auto root = std::make_unique<ui::VBox>();
  root->SetBkColor(0xFFFFFFFF);
  auto* page = new ui::VBox;
  page->SetFixedHeight(200);
  page->SetBkColor(0xFFFF0000);
  page->SetFadeDuration(10000);
  auto* spacer = new ui::Control;
  spacer->SetFixedHeight(40);
  auto* child = new ui::Control;
  child->SetFixedWidth(50);
  child->SetFixedHeight(80);
  child->SetBkColor(0xFF0000FF);
  page->Add(std::unique_ptr<ui::Control>(spacer));
  page->Add(std::unique_ptr<ui::Control>(child));
  root->Add(std::unique_ptr<ui::Control>(page));
  window->AttachRoot(std::move(root));
  page->SetVisible(false);
  window->ShowWindow(SW_SHOWNORMAL);
  page->SetFadeVisible(true);
  page->StepFade(::GetTickCount() + 5000);  // about half way

  Frame frame(window);
  RECT r = page->GetPos();
  ASSERT_EQ(r.bottom - r.top, 200);
  DWORD pageBlend = frame.At(r.left + 100, r.top);
  DWORD childBlend = frame.At(r.left + 10, r.top + 40);
  int alpha = 255 - static_cast<int>(pageBlend & 0xFF);  // red over white keeps 255 - alpha of blue
  EXPECT_GT(alpha, 80);
  EXPECT_LT(alpha, 180);
  EXPECT_EQ(pageBlend >> 16, 0xFFFFu);
  EXPECT_EQ(childBlend >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>((childBlend >> 16) & 0xFF), 255 - alpha, 1);
  for (int y = 0; y < 200; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_EQ(frame.At(r.left + 100, r.top + y), pageBlend);
    EXPECT_EQ(frame.At(r.left + 10, r.top + y), y >= 40 && y < 120 ? childBlend : pageBlend);
  }
  ::DestroyWindow(window->GetHWND());
}

// A page that has faded out gives its large background back; shown again, it
// is decoded again and looks as before. Small pictures stay decoded.
TEST_F(KitWindowTest, AFadedOutPageGivesBackItsBackgroundUntilShownAgain) {
  SampleWindow* window = Open(L"kit page release");
  auto root = std::make_unique<ui::VBox>();
  root->SetBkColor(0xFFFFFFFF);
  auto* page = new ui::VBox;
  page->SetFixedHeight(240);
  page->SetBkImage(L"page.png");  // 320 x 240, blue above orange
  page->SetFadeDuration(40);
  auto* button = new ui::Control;
  button->SetFixedHeight(30);
  button->SetBkImage(L"btn.png");
  root->Add(std::unique_ptr<ui::Control>(page));
  root->Add(std::unique_ptr<ui::Control>(button));
  window->AttachRoot(std::move(root));
  window->ShowWindow(SW_SHOWNORMAL);
  const std::wstring skin = window->GetSkinPath();
  RECT r = page->GetPos();
  const POINT upper{r.left + 10, r.top + 10}, lower{r.left + 10, r.bottom - 10};
  Frame shown(window);
  ASSERT_EQ(shown.At(upper.x, upper.y), 0xFF2060C0u);
  ASSERT_EQ(shown.At(lower.x, lower.y), 0xFFE08010u);
  // What is painted is kept.
  EXPECT_EQ(ui::ReleaseImagesExcept({L"page.png", L"btn.png"}, skin), 0u);

  page->SetFadeVisible(false);
  ASSERT_TRUE(PumpUntil([&] { return !page->IsPainted(); }, 3000));
  // The window has already let the background go: nothing large is left.
  EXPECT_EQ(ui::ReleaseImagesExcept({}, skin), 0u);
  EXPECT_NE(PixelAt(window, upper.x, upper.y), 0xFF2060C0u);

  page->SetFadeVisible(true);
  ASSERT_TRUE(PumpUntil([&] { return PixelAt(window, upper.x, upper.y) == 0xFF2060C0u; }, 3000));
  EXPECT_EQ(PixelAt(window, lower.x, lower.y), 0xFFE08010u);
  // A control that swaps its picture gives the large one back too.
  page->SetBkImage(L"btn.png");
  EXPECT_EQ(ui::ReleaseImagesExcept({}, skin), 0u);
  page->SetBkImage(L"page.png");
  EXPECT_EQ(PixelAt(window, lower.x, lower.y), 0xFFE08010u);
  EXPECT_EQ(ui::ReleaseImagesExcept({}, skin), 1u);
  ::DestroyWindow(window->GetHWND());
}

TEST_F(KitWindowTest, SkinThatCannotBeLoadedShowsTheMessageAndCreatesNoWindow) {
  for (const wchar_t* file : {L"missing.xml", L"broken.xml"}) {
    boxes().clear();
    auto* window = new SampleWindow(file, L"kit_broken");
    EXPECT_EQ(window->Create(nullptr, L"kit broken", WS_CAPTION, 0, true), nullptr);
    EXPECT_EQ(window->GetHWND(), nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    std::wstring expected = L"Duilib|Failed to load xml file " + ui::GlobalManager::GetThemeDir() + L"sample\\" + file;
    EXPECT_EQ(boxes()[0], expected);
    window->CenterWindow();  // harmless without a window
    window->ShowWindow();
    delete window;  // a failed Create leaves the object to its creator
  }
}

TEST_F(KitWindowTest, RepaintsOnlyTheChangedAreaAndIdlesWithoutTimers) {
  SampleWindow* window = Open(L"kit idle");
  auto row = std::make_unique<ui::HBox>();
  auto* left = new CountingControl;
  auto* right = new CountingControl;
  row->Add(std::unique_ptr<ui::Control>(left));
  row->Add(std::unique_ptr<ui::Control>(right));
  window->AttachRoot(std::move(row));
  window->ShowWindow(SW_SHOWNORMAL);  // the first frame is painted before the window appears
  EXPECT_EQ(left->paints, 1);
  EXPECT_EQ(right->paints, 1);

  // An idle window has no timer running and nothing posted to repaint.
  int timers = 0, posted = 0;
  PumpUntil([] { return false; }, 400);  // let the start-up messages pass
  DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < 300) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_TIMER) ++timers;
      if (msg.message >= WM_APP) ++posted;
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  EXPECT_EQ(timers, 0);
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(left->paints, 1);

  // A change repaints the changed control, not its neighbour.
  left->SetBkColor(0xFF336699);
  left->SetBkColor(0xFF112233);  // changes before the next frame are painted together
  ASSERT_TRUE(PumpUntil([&] { return left->paints == 2; }, 2000));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(left->paints, 2);
  EXPECT_EQ(right->paints, 1);
  EXPECT_EQ(PixelAt(window, 5, 5), 0xFF112233u);
  ::DestroyWindow(window->GetHWND());
}

// Whether `hwnd` has asked to be told when the pointer leaves it.
bool WatchesLeave(HWND hwnd) {
  TRACKMOUSEEVENT query = {sizeof query, TME_QUERY, hwnd, 0};
  return ::TrackMouseEvent(&query) && query.hwndTrack == hwnd && (query.dwFlags & TME_LEAVE) != 0;
}

TEST_F(KitWindowTest, WatchesForThePointerLeavingOnlyWhileAHoverControlIsHot) {
  SampleWindow* window = Open(L"kit leave");
  ::SetCursorPos(0, 0);  // outside: every move below is the pointer's own
  window->ShowWindow(SW_SHOWNORMAL);
  HWND hwnd = window->GetHWND();
  auto* ok = window->FindControl<ui::Button>(L"ok");
  auto pointTo = [&](ui::Control* control) {
    POINT pt = CenterOf(control);
    ::ClientToScreen(hwnd, &pt);
    ::SetCursorPos(pt.x, pt.y);
  };
  auto okIs = [&](ui::Button::State state) { return PumpUntil([&] { return ok->GetState() == state; }, 5000); };

  pointTo(ok);
  ASSERT_TRUE(okIs(ui::Button::kStateHot));
  EXPECT_TRUE(WatchesLeave(hwnd));
  // Over a label nothing changes when the pointer leaves, so nothing is
  // watched (Wine would read the pointer every 400 ms for it).
  pointTo(window->FindControl(L"message"));
  ASSERT_TRUE(okIs(ui::Button::kStateNormal));
  EXPECT_FALSE(WatchesLeave(hwnd));

  // A hot button still returns to normal when the pointer leaves the window.
  pointTo(ok);
  ASSERT_TRUE(okIs(ui::Button::kStateHot));
  RECT rect;
  ::GetWindowRect(hwnd, &rect);
  ::SetCursorPos(rect.right + 30, rect.bottom + 30);
  EXPECT_TRUE(okIs(ui::Button::kStateNormal));
  EXPECT_FALSE(WatchesLeave(hwnd));
  ::DestroyWindow(hwnd);
}

TEST_F(KitWindowTest, AWindowShownUnderARestingPointerWatchesForTheLeaveOnceThePointerMoves) {
  SampleWindow* window = Open(L"kit resting");
  HWND hwnd = window->GetHWND();
  auto* ok = window->FindControl<ui::Button>(L"ok");
  window->PaintNow();  // lays the controls out
  POINT okAt = CenterOf(ok);
  POINT okOnScreen = okAt;
  ::ClientToScreen(hwnd, &okOnScreen);
  ::SetCursorPos(okOnScreen.x, okOnScreen.y);
  window->ShowWindow(SW_SHOWNORMAL);
  // The system's move for a window that appears under the pointer.
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(okAt.x, okAt.y));
  EXPECT_EQ(ok->GetState(), ui::Button::kStateHot);
  EXPECT_FALSE(WatchesLeave(hwnd));

  ::SetCursorPos(okOnScreen.x + 2, okOnScreen.y);
  ASSERT_TRUE(PumpUntil([&] { return WatchesLeave(hwnd); }, 5000));
  RECT rect;
  ::GetWindowRect(hwnd, &rect);
  ::SetCursorPos(rect.right + 30, rect.bottom + 30);
  EXPECT_TRUE(PumpUntil([&] { return ok->GetState() == ui::Button::kStateNormal; }, 5000));
  ::DestroyWindow(hwnd);
}

TEST_F(KitWindowTest, DragBandToolTipsResizeMinimumSizeAndIcons) {
  SampleWindow* window = Open(L"kit frame");
  window->ShowWindow(SW_SHOWNORMAL);
  HWND hwnd = window->GetHWND();

  // The caption band (the skin's top 40 pixels) drags the window except
  // where a clickable control sits.
  static constexpr struct {
    const wchar_t* control;
    LRESULT hit;
  } kHits[] = {{L"title", HTCAPTION}, {L"closebtn", HTCLIENT}, {L"minbtn", HTCLIENT}, {L"message", HTCLIENT},
               {L"ok", HTCLIENT}};
  for (const auto& c : kHits) {
    POINT pt = CenterOf(window->FindControl(c.control));
    ::ClientToScreen(hwnd, &pt);
    EXPECT_EQ(::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)), c.hit)
        << c.control;
  }

  // The tooltip follows the control under the pointer.
  POINT close = CenterOf(window->FindControl(L"closebtn"));
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(close.x, close.y));
  EXPECT_EQ(ToolTipText(hwnd), L"Close");
  POINT message = CenterOf(window->FindControl(L"message"));
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(message.x, message.y));
  EXPECT_EQ(ToolTipText(hwnd), L"");

  // Resizing keeps the top-left corner and lays the skin out again.
  RECT before;
  ::GetWindowRect(hwnd, &before);
  window->Resize(520, 300);
  RECT after;
  ::GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right - after.left, 520);
  EXPECT_EQ(after.bottom - after.top, 300);
  window->PaintNow();
  EXPECT_EQ(window->FindControl(L"closebtn")->GetPos().right, 520);
  EXPECT_EQ(window->FindControl(L"body")->GetPos().bottom, 300);

  // The skin's "mininfo" limits dragging smaller.
  MINMAXINFO info{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 200);
  EXPECT_EQ(info.ptMinTrackSize.y, 100);

  // Icons come from the program's icon resource, at the system's two sizes.
  window->SetIcon(1);
  auto big = reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  auto small = reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  ICONINFO iconInfo{};
  BITMAP bitmap{};
  ASSERT_TRUE(::GetIconInfo(small, &iconInfo));
  ::GetObjectW(iconInfo.hbmColor ? iconInfo.hbmColor : iconInfo.hbmMask, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, ::GetSystemMetrics(SM_CXSMICON));
  if (iconInfo.hbmColor) ::DeleteObject(iconInfo.hbmColor);
  if (iconInfo.hbmMask) ::DeleteObject(iconInfo.hbmMask);
  window->SetIcon(999);  // no such resource: the icons stay
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0)), big);

  // Icons loaded ahead (on the picture thread where there are processors to
  // spare) are taken by SetIcon for their own id; for another id SetIcon
  // loads its own.
  static constexpr struct {
    UINT ahead, set;
  } kAhead[] = {{1, 1}, {999, 1}, {1, 999}};
  for (const auto& c : kAhead) {
    SCOPED_TRACE(testing::Message() << "ahead " << c.ahead << ", set " << c.set);
    HICON before = reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
    window->LoadIconAhead(c.ahead);
    window->SetIcon(c.set);
    auto now = reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
    ASSERT_NE(now, nullptr);
    if (c.set == 999) {
      EXPECT_EQ(now, before);
      continue;
    }
    EXPECT_NE(now, before);
    ICONINFO info{};
    BITMAP size{};
    ASSERT_TRUE(::GetIconInfo(now, &info));
    ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof size, &size);
    EXPECT_EQ(size.bmWidth, ::GetSystemMetrics(SM_CXSMICON));
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
  }
  ::DestroyWindow(hwnd);
}

TEST_F(KitWindowTest, PicturesThatCannotBeReadAreReportedAndDrawNothing) {
  std::vector<std::wstring> reports;
  ui::GlobalManager::SetDiagnosticSink([&](const std::wstring& m) { reports.push_back(m); });
  SampleWindow* window = Open(L"kit pictures");
  auto row = std::make_unique<ui::HBox>();
  // A file that claims 60000 x 60000 pixels and holds garbage, and a missing one.
  for (const wchar_t* picture : {L"damaged.png", L"no_such_picture.png"}) {
    auto* control = new ui::Control;
    control->SetBkColor(0xFF405060);
    control->SetBkImage(picture);
    row->Add(std::unique_ptr<ui::Control>(control));
  }
  window->AttachRoot(std::move(row));
  Frame frame(window);
  EXPECT_EQ(frame.At(10, 10), 0xFF405060u);
  EXPECT_EQ(frame.At(frame.size.cx - 10, 10), 0xFF405060u);
  window->GetRoot()->SetBkColor(0xFF000000);  // paints everything once more
  window->PaintNow();
  for (const wchar_t* picture : {L"damaged.png", L"no_such_picture.png"}) {
    int mentions = 0;
    for (const std::wstring& report : reports) mentions += report.find(picture) != std::wstring::npos;
    EXPECT_EQ(mentions, 1) << picture << ": reported once, however often it is painted";
  }
  ui::GlobalManager::SetDiagnosticSink([](const std::wstring& m) { fwprintf(stderr, L"kit: %ls\n", m.c_str()); });
  ::DestroyWindow(window->GetHWND());
}

TEST_F(KitWindowTest, DirectBlendingAndFillingGiveGdiplusPixels) {
  // Premultiplied pixels, and a colour of the case's opacity, over every kind
  // of destination: opaque, clear, half-covered; with partial alpha down to 1.
  const DWORD kSource[] = {0xFF204060, 0x80102030, 0x00000000, 0x01010000, 0xFE7F3F1F, 0x40404040,
                           0xC0A08060, 0x7F7F7F7F, 0xFFFFFFFF, 0x20100804, 0x80800000, 0xFF000000};
  const int kW = 4, kH = 3;
  std::vector<DWORD> source(kSource, kSource + kW * kH);
  ui::PixelRows sourceRows{reinterpret_cast<BYTE*>(source.data()), kW, kH, kW * 4};
  const int kTW = 9, kTH = 7;
  std::vector<DWORD> start(kTW * kTH);
  for (int i = 0; i < kTW * kTH; ++i) {
    const DWORD kBelow[] = {0xFF336699, 0x00000000, 0x80402010, 0xFFFFFFFF, 0x10080808};
    start[i] = kBelow[i % 5];
  }
  const struct {
    const char* name;
    int x, y, opacity;
    RECT clip;
    float moveX, moveY, scale;
    bool direct;
  } kCases[] = {
      {"inside, opaque", 2, 2, 255, {0, 0, kTW, kTH}, 0, 0, 1, true},
      {"half faded", 1, 1, 128, {0, 0, kTW, kTH}, 0, 0, 1, true},
      {"almost gone", 1, 1, 3, {0, 0, kTW, kTH}, 0, 0, 1, true},
      {"over the edges", -2, 5, 255, {0, 0, kTW, kTH}, 0, 0, 1, true},
      {"clipped", 1, 1, 200, {2, 2, 4, 3}, 0, 0, 1, true},
      {"moved by whole pixels", 0, 0, 255, {0, 0, kTW, kTH}, 3, 2, 1, true},
      {"scaled: left to GDI+", 0, 0, 255, {0, 0, kTW, kTH}, 0, 0, 2, false},
      {"moved by half a pixel: left to GDI+", 0, 0, 255, {0, 0, kTW, kTH}, 0.5f, 0, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<DWORD> ours = start, theirs = start;
    auto prepare = [&](Gdiplus::Graphics& g) {
      ui::ApplyQualitySettings(g);
      g.SetClip(Gdiplus::Rect(c.clip.left, c.clip.top, c.clip.right - c.clip.left, c.clip.bottom - c.clip.top));
      g.TranslateTransform(c.moveX, c.moveY);
      g.ScaleTransform(c.scale, c.scale);
    };
    {
      Gdiplus::Bitmap canvas(kTW, kTH, kTW * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(theirs.data()));
      Gdiplus::Graphics g(&canvas);
      prepare(g);
      Gdiplus::Bitmap picture(kW, kH, kW * 4, PixelFormat32bppPARGB, sourceRows.bits);
      Gdiplus::ColorMatrix matrix = {
          {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, c.opacity / 255.0f, 0}, {0, 0, 0, 0, 1}}};
      Gdiplus::ImageAttributes attributes;
      attributes.SetColorMatrix(&matrix);
      g.DrawImage(&picture, Gdiplus::Rect(c.x, c.y, kW, kH), 0, 0, kW, kH, Gdiplus::UnitPixel, &attributes);
    }
    {
      Gdiplus::Bitmap canvas(kTW, kTH, kTW * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(ours.data()));
      Gdiplus::Graphics g(&canvas);
      prepare(g);
      ui::ScopedPixelTarget direct(g, ui::PixelRows{reinterpret_cast<BYTE*>(ours.data()), kTW, kTH, kTW * 4});
      ASSERT_EQ(ui::BlendDirect(g, sourceRows, 0, 0, kW, kH, c.x, c.y, c.opacity), c.direct);
    }
    const DWORD colour = static_cast<DWORD>(c.opacity) << 24 | 0x5A9C21;
    std::vector<DWORD> oursFilled = start, theirsFilled = start;
    const RECT fill = {c.x, c.y, c.x + kW, c.y + kH};
    {
      Gdiplus::Bitmap canvas(kTW, kTH, kTW * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(theirsFilled.data()));
      Gdiplus::Graphics g(&canvas);
      prepare(g);
      Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
      g.FillRectangle(&brush, Gdiplus::Rect(fill.left, fill.top, kW, kH));
    }
    {
      Gdiplus::Bitmap canvas(kTW, kTH, kTW * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(oursFilled.data()));
      Gdiplus::Graphics g(&canvas);
      prepare(g);
      ui::ScopedPixelTarget direct(g, ui::PixelRows{reinterpret_cast<BYTE*>(oursFilled.data()), kTW, kTH, kTW * 4});
      ASSERT_EQ(ui::FillDirect(g, fill, colour), c.direct);
    }
    if (!c.direct) {
      EXPECT_EQ(ours, start) << "nothing drawn when it is left to GDI+";
      EXPECT_EQ(oursFilled, start) << "nothing filled when it is left to GDI+";
      continue;
    }
    // GDI+ here blends through straight (not premultiplied) alpha and
    // truncates, so partly transparent pixels over partly covered ones may
    // differ by a level or two; opaque pictures and clear targets agree.
    const int tolerance = 2;
    for (const auto& [mine, gdiplus] : {std::pair{&ours, &theirs}, std::pair{&oursFilled, &theirsFilled}}) {
      for (int i = 0; i < kTW * kTH; ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
          int a = static_cast<int>(((*mine)[i] >> shift) & 0xFF), b = static_cast<int>(((*gdiplus)[i] >> shift) & 0xFF);
          ASSERT_LE(std::abs(a - b), tolerance) << (mine == &ours ? "picture" : "colour") << ", pixel " << i % kTW
                                                << "," << i / kTW << std::hex << ": " << (*mine)[i] << " vs GDI+ "
                                                << (*gdiplus)[i];
        }
      }
    }
  }
}

TEST_F(KitWindowTest, DirectDrawingKeepsToTheClipOfTheMoment) {
  // A moved target with a clip of its own; controls narrow it in turn, one
  // inside another, and the outer clip comes back after each.
  const int kW = 4, kH = 3, kTW = 10, kTH = 8;
  std::vector<DWORD> source(kW * kH, 0xC0604020);
  source[5] = 0xFF10A0F0;
  const ui::PixelRows sourceRows{reinterpret_cast<BYTE*>(source.data()), kW, kH, kW * 4};
  Gdiplus::Bitmap picture(kW, kH, kW * 4, PixelFormat32bppPARGB, sourceRows.bits);
  const RECT kOuter = {0, 1, 6, 5}, kInner = {1, 0, 3, 4};  // world coordinates
  const POINT kAt[] = {{-1, 0}, {0, 1}, {2, 3}};             // before, inside both, after
  std::vector<DWORD> ours(kTW * kTH, 0x80402010), theirs = ours;
  auto prepare = [](Gdiplus::Graphics& g) {
    g.SetClip(Gdiplus::Rect(1, 1, 8, 6));
    g.TranslateTransform(2, 1);
  };
  {
    Gdiplus::Bitmap canvas(kTW, kTH, kTW * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(theirs.data()));
    Gdiplus::Graphics g(&canvas);
    prepare(g);
    auto draw = [&](POINT at) {
      g.DrawImage(&picture, Gdiplus::Rect(at.x, at.y, kW, kH), 0, 0, kW, kH, Gdiplus::UnitPixel);
    };
    draw(kAt[0]);
    Gdiplus::GraphicsState outer = g.Save();
    g.IntersectClip(Gdiplus::Rect(kOuter.left, kOuter.top, kOuter.right - kOuter.left, kOuter.bottom - kOuter.top));
    Gdiplus::GraphicsState inner = g.Save();
    g.IntersectClip(Gdiplus::Rect(kInner.left, kInner.top, kInner.right - kInner.left, kInner.bottom - kInner.top));
    draw(kAt[1]);
    g.Restore(inner);
    draw(kAt[1]);
    g.Restore(outer);
    draw(kAt[2]);
  }
  {
    Gdiplus::Bitmap canvas(kTW, kTH, kTW * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(ours.data()));
    Gdiplus::Graphics g(&canvas);
    prepare(g);
    ui::ScopedPixelTarget direct(g, ui::PixelRows{reinterpret_cast<BYTE*>(ours.data()), kTW, kTH, kTW * 4});
    auto draw = [&](POINT at) { ASSERT_TRUE(ui::BlendDirect(g, sourceRows, 0, 0, kW, kH, at.x, at.y, 255)); };
    draw(kAt[0]);
    {
      ui::ScopedClip outer(g, kOuter);
      {
        ui::ScopedClip inner(g, kInner);
        draw(kAt[1]);
      }
      draw(kAt[1]);
    }
    draw(kAt[2]);
  }
  for (int i = 0; i < kTW * kTH; ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      int a = static_cast<int>((ours[i] >> shift) & 0xFF), b = static_cast<int>((theirs[i] >> shift) & 0xFF);
      ASSERT_LE(std::abs(a - b), 2) << "pixel " << i % kTW << "," << i / kTW << std::hex << ": " << ours[i]
                                    << " vs GDI+ " << theirs[i];
    }
  }
}

TEST_F(KitWindowTest, OpaquePicturesOfThreeBytesBlendAsTheirFourByteForm) {
  // A page background is held as 24-bit rows; blended at its own size, faded
  // or not, it gives exactly the pixels of its premultiplied 32-bit form.
  const int kW = 5, kH = 3, kTW = 8, kTH = 6;
  Gdiplus::Bitmap narrow(kW, kH, PixelFormat24bppRGB);
  std::vector<DWORD> wide(kW * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Gdiplus::Color colour(255, static_cast<BYTE>(50 * x), static_cast<BYTE>(90 * y), static_cast<BYTE>(7 + x * y));
      narrow.SetPixel(x, y, colour);
      wide[y * kW + x] = colour.GetValue();
    }
  }
  const ui::PixelRows wideRows{reinterpret_cast<BYTE*>(wide.data()), kW, kH, kW * 4};
  for (int opacity : {255, 128, 9}) {
    SCOPED_TRACE(opacity);
    std::vector<DWORD> fromNarrow(kTW * kTH, 0x80402010), fromWide = fromNarrow;
    for (auto [target, narrowSource] : {std::pair{&fromNarrow, true}, std::pair{&fromWide, false}}) {
      Gdiplus::Bitmap canvas(kTW, kTH, kTW * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(target->data()));
      Gdiplus::Graphics g(&canvas);
      ui::ScopedPixelTarget direct(g, ui::PixelRows{reinterpret_cast<BYTE*>(target->data()), kTW, kTH, kTW * 4});
      ASSERT_TRUE(narrowSource ? ui::BlendDirect(g, &narrow, 1, 0, kW - 1, kH, 2, 1, opacity)
                               : ui::BlendDirect(g, wideRows, 1, 0, kW - 1, kH, 2, 1, opacity));
    }
    EXPECT_EQ(fromNarrow, fromWide);
  }
}

TEST_F(KitWindowTest, StretchedPicturesAreScaledOnceAndBlendLikeGdiplus) {
  // A picture with partial alpha, stretched as display scales above 100 %
  // stretch the skin's pictures, faded and not.
  const int kW = 5, kH = 4, kOutW = 8, kOutH = 7, kTW = 12, kTH = 10;
  Gdiplus::Bitmap picture(kW, kH, PixelFormat32bppPARGB);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      picture.SetPixel(x, y, Gdiplus::Color(static_cast<BYTE>(255 - 40 * x), 30 * y, 200, 60 * x));
    }
  }
  for (int fade : {255, 140}) {
    SCOPED_TRACE(fade);
    std::vector<DWORD> ours(kTW * kTH, 0xFF336699), theirs = ours;
    {
      Gdiplus::Bitmap canvas(kTW, kTH, kTW * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(theirs.data()));
      Gdiplus::Graphics g(&canvas);
      ui::ApplyQualitySettings(g);
      Gdiplus::ImageAttributes attributes;
      attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
      Gdiplus::ColorMatrix matrix = {
          {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, fade / 255.0f, 0}, {0, 0, 0, 0, 1}}};
      attributes.SetColorMatrix(&matrix);
      g.DrawImage(&picture, Gdiplus::Rect(2, 1, kOutW, kOutH), 0, 0, kW, kH, Gdiplus::UnitPixel, &attributes);
    }
    Gdiplus::Bitmap* scaled = ui::GetScaledImage(&picture, Gdiplus::Rect(0, 0, kW, kH), kOutW, kOutH);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(ui::GetScaledImage(&picture, Gdiplus::Rect(0, 0, kW, kH), kOutW, kOutH), scaled) << "scaled once";
    {
      Gdiplus::Bitmap canvas(kTW, kTH, kTW * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(ours.data()));
      Gdiplus::Graphics g(&canvas);
      ui::ScopedPixelTarget direct(g, ui::PixelRows{reinterpret_cast<BYTE*>(ours.data()), kTW, kTH, kTW * 4});
      ASSERT_TRUE(ui::BlendDirect(g, scaled, 0, 0, kOutW, kOutH, 2, 1, fade));
    }
    // Fading before or after the resampling differs by rounding only.
    for (int i = 0; i < kTW * kTH; ++i) {
      for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((ours[i] >> shift) & 0xFF), b = static_cast<int>((theirs[i] >> shift) & 0xFF);
        ASSERT_LE(std::abs(a - b), 3) << "pixel " << i % kTW << "," << i / kTW << std::hex << ": " << ours[i]
                                      << " vs GDI+ " << theirs[i];
      }
    }
  }
  // A bar growing through many sizes keeps the picture it draws beside it.
  Gdiplus::Bitmap* kept = ui::GetScaledImage(&picture, Gdiplus::Rect(0, 0, kW, kH), kOutW, kOutH);
  for (int width = 1; width <= 100; ++width) {
    ASSERT_NE(ui::GetScaledImage(&picture, Gdiplus::Rect(0, 0, kW, 1), width, 2), nullptr);
    if (width % 10 == 0) {
      ASSERT_EQ(ui::GetScaledImage(&picture, Gdiplus::Rect(0, 0, kW, kH), kOutW, kOutH), kept);
    }
  }
  ui::FreeResources();
}

TEST_F(KitWindowTest, ShrunkPicturesAverageWhatEachPixelCovers) {
  // Premultiplied source pixels, 4 x 2; each case shrinks a part of it.
  const DWORD kSource[] = {0xFF000000, 0xFF0000FF, 0x80008000, 0x00000000,
                           0xFFFF0000, 0xFF00FF00, 0x80800000, 0x40404040};
  Gdiplus::Bitmap picture(4, 2, PixelFormat32bppPARGB);
  Gdiplus::BitmapData data;
  Gdiplus::Rect all(0, 0, 4, 2);
  ASSERT_EQ(picture.LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &data), Gdiplus::Ok);
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<BYTE*>(data.Scan0) + y * data.Stride, kSource + 4 * y, 16);
  picture.UnlockBits(&data);
  auto channelMean = [](std::initializer_list<std::pair<DWORD, double>> weighted) {
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      double sum = 0, total = 0;
      for (const auto& [pixel, weight] : weighted) {
        sum += ((pixel >> shift) & 0xFF) * weight;
        total += weight;
      }
      out |= static_cast<DWORD>(sum / total + 0.5) << shift;
    }
    return out;
  };
  const struct {
    const char* name;
    Gdiplus::Rect part;
    int width, height;
    std::vector<DWORD> expected;
  } kCases[] = {
      {"halves: 2 x 2 blocks", Gdiplus::Rect(0, 0, 4, 2), 2, 1,
       {channelMean({{0xFF000000, 1}, {0xFF0000FF, 1}, {0xFFFF0000, 1}, {0xFF00FF00, 1}}),
        channelMean({{0x80008000, 1}, {0x00000000, 1}, {0x80800000, 1}, {0x40404040, 1}})}},
      {"three into two: a pixel split between both", Gdiplus::Rect(0, 0, 3, 1), 2, 1,
       {channelMean({{0xFF000000, 1}, {0xFF0000FF, 0.5}}), channelMean({{0xFF0000FF, 0.5}, {0x80008000, 1}})}},
      {"rows only", Gdiplus::Rect(0, 0, 4, 2), 4, 1,
       {channelMean({{0xFF000000, 1}, {0xFFFF0000, 1}}), channelMean({{0xFF0000FF, 1}, {0xFF00FF00, 1}}),
        channelMean({{0x80008000, 1}, {0x80800000, 1}}), channelMean({{0x00000000, 1}, {0x40404040, 1}})}},
      {"a part inside the picture", Gdiplus::Rect(1, 0, 2, 2), 1, 1,
       {channelMean({{0xFF0000FF, 1}, {0x80008000, 1}, {0xFF00FF00, 1}, {0x80800000, 1}})}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Gdiplus::Bitmap* scaled = ui::GetScaledImage(&picture, c.part, c.width, c.height);
    ASSERT_NE(scaled, nullptr);
    Gdiplus::Rect out(0, 0, c.width, c.height);
    ASSERT_EQ(scaled->LockBits(&out, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data), Gdiplus::Ok);
    std::vector<DWORD> pixels;
    for (int y = 0; y < c.height; ++y) {
      const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
      pixels.insert(pixels.end(), row, row + c.width);
    }
    scaled->UnlockBits(&data);
    EXPECT_EQ(pixels, c.expected);
  }
  ui::FreeResources();
}

// Where the toolkit makes its fonts ahead (on the picture thread), a face the
// system lacks is still reported once, when text first uses it, as where the
// first frame makes them.
TEST_F(KitWindowTest, AMissingFaceIsReportedOnceAtItsFirstUse) {
  std::vector<std::wstring> reports;
  auto missingReports = [&] {
    size_t n = 0;
    for (const std::wstring& r : reports) n += r.find(L"No Such Face At All") != std::wstring::npos;
    return n;
  };
  struct RestoreSink {
    ~RestoreSink() {
      ui::GlobalManager::SetDiagnosticSink([](const std::wstring& m) { fwprintf(stderr, L"kit: %ls\n", m.c_str()); });
    }
  } restore;
  ui::GlobalManager::Shutdown();
  ui::GlobalManager::SetDiagnosticSink([&](const std::wstring& m) { reports.push_back(m); });
  ASSERT_TRUE(ui::GlobalManager::Startup(quill_test::HostPathFromEnv("QUILL_KIT_SKIN") + L"\\", nullptr,
                                         L"themes\\default", L"lang\\en"));
  EXPECT_EQ(missingReports(), 0u);
  bool bold = true;
  Gdiplus::Font* body = ui::GetGdiFont(L"body", &bold);
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(bold);
  EXPECT_EQ(missingReports(), 0u);
  Gdiplus::Font* missing = ui::GetGdiFont(L"missing", &bold);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(missingReports(), 1u);
  EXPECT_EQ(ui::GetGdiFont(L"missing", &bold), missing);
  ui::FreeResources();
  EXPECT_NE(ui::GetGdiFont(L"missing", &bold), nullptr);
  EXPECT_EQ(missingReports(), 2u);  // freed resources are looked up again
}

TEST_F(KitWindowTest, PicturesAreDecodedAheadOnAThreadOfTheirOwn) {
  std::wstring folder = quill_test::HostPathFromEnv("QUILL_KIT_SKIN") + L"\\themes\\default\\sample\\";
  std::wstring btn = folder + L"btn.png", box = folder + L"box.png", damaged = folder + L"damaged.png",
               missing = folder + L"no_such_picture.png";
  ui::ImageLoader loader;
  loader.Start();
  loader.Prefetch({btn, damaged, missing});
  loader.Prefetch({btn, damaged, missing});  // asking twice decodes once
  // A picture nobody named ahead is decoded first, ahead of the queue.
  for (const std::wstring& path : {box, btn}) {
    std::unique_ptr<Gdiplus::Bitmap> decoded = loader.Take(path);
    ASSERT_NE(decoded, nullptr) << path.c_str();
    Gdiplus::Bitmap reference(path.c_str());
    ASSERT_EQ(decoded->GetWidth(), reference.GetWidth());
    ASSERT_EQ(decoded->GetHeight(), reference.GetHeight());
    for (UINT y = 0; y < reference.GetHeight(); y += 3) {
      for (UINT x = 0; x < reference.GetWidth(); x += 3) {
        Gdiplus::Color ours, theirs;
        decoded->GetPixel(x, y, &ours);
        reference.GetPixel(x, y, &theirs);
        ASSERT_EQ(ours.GetA(), theirs.GetA()) << x << "," << y;
        if (theirs.GetA() == 255) {
          ASSERT_EQ(ours.GetValue(), theirs.GetValue()) << x << "," << y;
        }
      }
    }
  }
  EXPECT_EQ(loader.Take(damaged), nullptr);
  EXPECT_EQ(loader.Take(missing), nullptr);
  // Taken pictures belong to the caller: asking again decodes again.
  EXPECT_NE(loader.Take(btn), nullptr);
  // Idle, the thread ends. A single picture is then decoded on the caller;
  // the next pictures named ahead start another thread.
  EXPECT_TRUE(loader.HasThread());
  ASSERT_TRUE(quill_test::PumpUntil([&] { return !loader.HasThread(); }, 10000));
  EXPECT_NE(loader.Take(box), nullptr);
  EXPECT_FALSE(loader.HasThread());
  loader.Prefetch({box});
  EXPECT_TRUE(loader.HasThread());
  EXPECT_NE(loader.Take(box), nullptr);

  // Work given ahead runs on the loader's thread, before the pictures, and
  // can be waited for.
  DWORD ranOn = 0;
  std::wstring asked;
  ASSERT_TRUE(loader.RunAhead([&] {
    ::Sleep(50);
    ranOn = ::GetCurrentThreadId();
  }));
  loader.Prefetch({btn});
  ASSERT_TRUE(loader.RunAhead([&] { asked = L"second"; }));
  loader.WaitForTasksAhead();
  EXPECT_NE(ranOn, 0u);
  EXPECT_NE(ranOn, ::GetCurrentThreadId());
  EXPECT_EQ(asked, L"second");
  EXPECT_NE(loader.Take(btn), nullptr);

  // Stopping with files still queued neither waits for them nor leaks them.
  std::vector<std::wstring> all;
  std::wstring here;
  for (int i = 0; i < 40; ++i, here += L".\\") all.push_back(folder + here + (i % 2 ? L"btn.png" : L"bar.png"));
  loader.Prefetch(all);
  loader.Stop();
  // Without its thread the loader decodes on the caller, and leaves work
  // given ahead to the caller.
  EXPECT_NE(loader.Take(box), nullptr);
  EXPECT_FALSE(loader.RunAhead([] {}));
  loader.WaitForTasksAhead();
}

// A PNG file whose header declares `width` x `height` pixels of 8-bit RGBA
// and whose data holds one row: a damaged or hostile picture.
std::string PngDeclaring(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const char* type, const std::string& body) {
    std::string typed = type + body;
    uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(typed.data()),
                      static_cast<uInt>(typed.size()));
    return be32(static_cast<uint32_t>(body.size())) + typed + be32(static_cast<uint32_t>(crc));
  };
  std::string header = be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5);
  std::string row(1 + 4 * 64, '\0');
  uLongf size = compressBound(static_cast<uLong>(row.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(row.data()),
           static_cast<uLong>(row.size()));
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

TEST_F(KitWindowTest, PicturesTooLargeForTheMemoryCannotBeDecoded) {
  static constexpr struct {
    const char* what;
    uint32_t width, height;
  } kCases[] = {
      {"at the largest side the reader takes", 16384, 16384},
      {"wider than any reader takes", 1000000, 1000000},
      {"wide and flat", 0x7FFFFFFF, 1},
  };
  const std::wstring folder = quill_test::MakeTempFolder(L"kit-huge-pictures");
  for (bool withThread : {true, false}) {
    ui::ImageLoader loader;
    loader.Start();
    if (!withThread) nbase::FailThreadStartsForTest(0);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (withThread ? ", on the loader's thread" : ", on the caller"));
      const std::wstring path = folder + std::to_wstring(c.width) + L"x" + std::to_wstring(c.height) + L".png";
      const std::string bytes = PngDeclaring(c.width, c.height);
      HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      ::CloseHandle(file);
      loader.Prefetch({path});
      EXPECT_EQ(loader.HasThread(), withThread) << "without a thread, pictures wait for the caller";
      EXPECT_EQ(loader.Take(path), nullptr);
    }
    nbase::FailThreadStartsForTest(-1);
    loader.Stop();
  }
  quill_test::RemoveTree(folder);
}

}  // namespace
