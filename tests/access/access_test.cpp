// Keyboard operation and the screen-reader tree of a real toolkit window on
// the virtual display: Tab order, activation by key compared with the mouse
// click it stands for, default and cancel controls, the focus ring in the
// painted frame, and the IAccessible tree as a client reads it through
// oleacc (AccessibleObjectFromWindow, AccessibleChildren, WinEvents).
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/accessible.h"
#include "kit/keyboard_focus.h"
#include "kit/kit.h"
#include "test_support.h"

namespace {

using quill_test::PumpUntil;

// The sample window: writes down every event that reaches its handlers, and
// the toolkit's own reaction to clicks, in order.
class KeysWindow : public ui::WindowImplBase {
 public:
  std::vector<std::wstring> log;

 protected:
  std::wstring GetWindowClassName() const override { return L"access_sample"; }
  std::wstring GetSkinFolder() override { return L"access"; }
  std::wstring GetSkinFile() override { return L"keys.xml"; }
  void InitWindow() override {
    auto record = [this](const wchar_t* what) {
      return ToWeakCallback([this, what](ui::EventArgs* args) {
        log.push_back(std::wstring(what) + L":" + args->pSender->GetName());
        return false;
      });
    };
    GetRoot()->AttachBubbledEvent(ui::kEventClick, record(L"click"));
    GetRoot()->AttachBubbledEvent(ui::kEventSelect, record(L"select"));
    GetRoot()->AttachBubbledEvent(ui::kEventUnSelect, record(L"unselect"));
  }
  void OnRootClick(ui::EventArgs* args) override {
    log.push_back(L"root:" + args->pSender->GetName());
    // The toolkit's own close on "closebtn" would end the test's window.
    if (args->pSender->GetName() != L"closebtn") ui::WindowImplBase::OnRootClick(args);
  }
};

// Releases a COM pointer at the end of a scope.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

VARIANT Self() {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = CHILDID_SELF;
  return v;
}

// The text a getter wrote to `*text` (read after the call), freed.
std::wstring Text(HRESULT hr, BSTR* text) {
  std::wstring out = SUCCEEDED(hr) && *text ? std::wstring(*text, ::SysStringLen(*text)) : L"";
  ::SysFreeString(*text);
  *text = nullptr;
  return out;
}

std::wstring NameOf(IAccessible* object, VARIANT child = Self()) {
  BSTR name = nullptr;
  return Text(object->get_accName(child, &name), &name);
}

LONG RoleOf(IAccessible* object, VARIANT child = Self()) {
  VARIANT role;
  ::VariantInit(&role);
  return SUCCEEDED(object->get_accRole(child, &role)) && role.vt == VT_I4 ? role.lVal : -1;
}

LONG StateOf(IAccessible* object, VARIANT child = Self()) {
  VARIANT state;
  ::VariantInit(&state);
  return SUCCEEDED(object->get_accState(child, &state)) && state.vt == VT_I4 ? state.lVal : -1;
}

std::wstring RoleName(LONG role) {
  switch (role) {
    case ROLE_SYSTEM_CLIENT: return L"client";
    case ROLE_SYSTEM_PUSHBUTTON: return L"push button";
    case ROLE_SYSTEM_CHECKBUTTON: return L"check box";
    case ROLE_SYSTEM_PROGRESSBAR: return L"progress bar";
    case ROLE_SYSTEM_STATICTEXT: return L"static text";
    case ROLE_SYSTEM_GROUPING: return L"grouping";
    case ROLE_SYSTEM_GRAPHIC: return L"graphic";
    default: return L"role " + std::to_wstring(role);
  }
}

std::wstring StateNames(LONG state) {
  static constexpr struct {
    LONG bit;
    const wchar_t* name;
  } kStates[] = {{STATE_SYSTEM_FOCUSED, L"focused"},         {STATE_SYSTEM_FOCUSABLE, L"focusable"},
                 {STATE_SYSTEM_CHECKED, L"checked"},         {STATE_SYSTEM_PRESSED, L"pressed"},
                 {STATE_SYSTEM_DEFAULT, L"default"},         {STATE_SYSTEM_UNAVAILABLE, L"unavailable"},
                 {STATE_SYSTEM_INVISIBLE, L"invisible"},     {STATE_SYSTEM_READONLY, L"readonly"}};
  std::wstring out;
  for (const auto& s : kStates) {
    if (state & s.bit) out += (out.empty() ? L"" : L",") + std::wstring(s.name);
  }
  return out;
}

// One line per object, indented by depth: "role 'name' states", walked the
// way screen readers do, with AccessibleChildren.
void Walk(IAccessible* object, int depth, std::vector<std::wstring>* lines) {
  lines->push_back(std::wstring(depth * 2, L' ') + RoleName(RoleOf(object)) + L" '" + NameOf(object) + L"' " +
                   StateNames(StateOf(object)));
  LONG count = 0;
  if (FAILED(object->get_accChildCount(&count)) || count <= 0) return;
  std::vector<VARIANT> children(static_cast<size_t>(count));
  LONG got = 0;
  if (FAILED(::AccessibleChildren(object, 0, count, children.data(), &got))) return;
  for (LONG i = 0; i < got; ++i) {
    VARIANT& child = children[static_cast<size_t>(i)];
    if (child.vt == VT_DISPATCH && child.pdispVal) {
      Held<IAccessible> inner;
      child.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&inner.p));
      if (inner.p) Walk(inner.p, depth + 1, lines);
    } else {
      lines->push_back(std::wstring((depth + 1) * 2, L' ') + RoleName(RoleOf(object, child)) + L" '" +
                       NameOf(object, child) + L"' " + StateNames(StateOf(object, child)));
    }
    ::VariantClear(&child);
  }
}

class AccessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::wstring root = quill_test::HostPathFromEnv("QUILL_ACCESS_SKIN");
    ASSERT_FALSE(root.empty());
    ui::GlobalManager::SetDiagnosticSink([](const std::wstring& m) { fwprintf(stderr, L"kit: %ls\n", m.c_str()); });
    ASSERT_TRUE(ui::GlobalManager::Startup(root + L"\\", nullptr, L"themes\\default", L"lang\\en"));
  }
  static void TearDownTestSuite() { ui::GlobalManager::Shutdown(); }

  void SetUp() override {
    window_ = new KeysWindow;
    ASSERT_NE(window_->Create(nullptr, L"access sample", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, true), nullptr);
    hwnd_ = window_->GetHWND();
    window_->CenterWindow();
    window_->ShowWindow(SW_SHOWNORMAL);
    // The first window of a fresh prefix may take a while to become active.
    ASSERT_TRUE(PumpUntil(
        [this] {
          ::SetForegroundWindow(hwnd_);
          ::SetFocus(hwnd_);
          return ::GetFocus() == hwnd_;
        },
        10000));
  }
  void TearDown() override {
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  }

  ui::Control* Find(const wchar_t* name) { return window_->FindControl(name); }
  ui::FocusManager& Keys() { return *window_->GetFocusManager(); }
  std::wstring FocusName() {
    ui::Control* focus = Keys().GetFocus();
    return focus ? focus->GetName() : L"<none>";
  }

  // A key as the message loop delivers it; Shift held through the keyboard
  // state the window reads.
  void Press(WPARAM key, bool shift = false) {
    BYTE state[256] = {};
    ::GetKeyboardState(state);
    BYTE before = state[VK_SHIFT];
    state[VK_SHIFT] = shift ? 0x80 : 0;
    ::SetKeyboardState(state);
    ::SendMessageW(hwnd_, WM_KEYDOWN, key, 1);
    if (::IsWindow(hwnd_)) ::SendMessageW(hwnd_, WM_KEYUP, key, 0xC0000001);
    state[VK_SHIFT] = before;
    ::SetKeyboardState(state);
  }
  void Click(ui::Control* control) {
    RECT pos = control->GetPos();
    LPARAM at = MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2);
    ::SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(hwnd_, WM_LBUTTONUP, 0, at);
  }
  void ShowSecondPage() {
    Find(L"first")->SetVisible(false);
    Find(L"second")->SetVisible(true);
    window_->PaintNow();
  }

  IAccessible* Client() {
    IAccessible* client = nullptr;
    EXPECT_EQ(::AccessibleObjectFromWindow(hwnd_, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                           reinterpret_cast<void**>(&client)),
              S_OK);
    return client;
  }

  KeysWindow* window_ = nullptr;  // deleted by the toolkit with its window
  HWND hwnd_ = nullptr;
};

TEST_F(AccessTest, TabWalksTheShownEnabledClickableControlsInSkinOrderAndWraps) {
  static constexpr struct {
    bool shift;
    const wchar_t* focus;
  } kSteps[] = {
      {false, L"minbtn"}, {false, L"closebtn"}, {false, L"agree"}, {false, L"go"},  // "off" disabled, "deco" no mouse
      {false, L"cancel"}, {false, L"more"},                                          // "hiddenbtn" in a hidden row
      {false, L"minbtn"},                                                            // wraps
      {true, L"more"},    {true, L"cancel"},    {true, L"go"},
  };
  EXPECT_EQ(FocusName(), L"<none>");
  for (const auto& step : kSteps) {
    Press(VK_TAB, step.shift);
    EXPECT_EQ(FocusName(), step.focus) << (step.shift ? "Shift+Tab to " : "Tab to ") << step.focus;
  }
  EXPECT_TRUE(window_->log.empty()) << "moving the focus activates nothing";

  // A row shown later joins the order where the skin has it; another page
  // has an order of its own.
  Find(L"hiddenrow")->SetVisible(true);
  window_->PaintNow();
  Press(VK_TAB);
  Press(VK_TAB);
  EXPECT_EQ(FocusName(), L"hiddenbtn");
  ShowSecondPage();
  EXPECT_EQ(FocusName(), L"<none>") << "a control on a hidden page has no focus";
  Press(VK_TAB, true);
  EXPECT_EQ(FocusName(), L"finish");
  Press(VK_TAB);
  EXPECT_EQ(FocusName(), L"minbtn");
}

TEST_F(AccessTest, SpaceAndEnterActivateExactlyAsAMouseClick) {
  static constexpr struct {
    const wchar_t* control;
    WPARAM key;
  } kCases[] = {{L"agree", VK_SPACE}, {L"agree", VK_RETURN}, {L"go", VK_SPACE},
                {L"go", VK_RETURN},   {L"closebtn", VK_SPACE}, {L"minbtn", VK_RETURN}};
  auto* agree = static_cast<ui::CheckBox*>(Find(L"agree"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "control " << testing::PrintToString(std::wstring(c.control)) << " key "
                                    << (c.key == VK_SPACE ? "Space" : "Enter"));
    ui::Control* control = Find(c.control);
    agree->Selected(false);
    window_->log.clear();
    Click(control);
    std::vector<std::wstring> byMouse = window_->log;
    bool tickedByMouse = agree->IsSelected();
    ASSERT_FALSE(byMouse.empty());

    agree->Selected(false);
    window_->log.clear();
    Keys().SetFocus(control, true);
    Press(c.key);
    EXPECT_EQ(window_->log, byMouse);
    EXPECT_EQ(agree->IsSelected(), tickedByMouse);
    if (c.control == std::wstring(L"minbtn")) {
      EXPECT_TRUE(::IsIconic(hwnd_)) << "the toolkit's own reaction ran";
      ::ShowWindow(hwnd_, SW_RESTORE);
      ::SetFocus(hwnd_);
    }
  }

  // Space acts on release and shows the pressed look while held, as a mouse
  // button does; Tab while it is held cancels it.
  auto* go = static_cast<ui::Button*>(Find(L"go"));
  Keys().SetFocus(go, true);
  window_->log.clear();
  ::SendMessageW(hwnd_, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(go->GetState(), ui::Button::kStatePushed);
  EXPECT_TRUE(window_->log.empty());
  ::SendMessageW(hwnd_, WM_KEYDOWN, VK_SPACE, 1 | (1 << 30));  // auto-repeat
  ::SendMessageW(hwnd_, WM_KEYUP, VK_SPACE, 0xC0000001);
  EXPECT_EQ(window_->log, (std::vector<std::wstring>{L"click:go", L"root:go"}));
  EXPECT_EQ(go->GetState(), ui::Button::kStateNormal);
  window_->log.clear();
  ::SendMessageW(hwnd_, WM_KEYDOWN, VK_SPACE, 1);
  Press(VK_TAB);
  ::SendMessageW(hwnd_, WM_KEYUP, VK_SPACE, 0xC0000001);
  EXPECT_TRUE(window_->log.empty());
  EXPECT_EQ(go->GetState(), ui::Button::kStateNormal);
}

TEST_F(AccessTest, EnterWithoutFocusRunsTheShownDefaultAndEscTheCancelControl) {
  Press(VK_RETURN);
  Press(VK_ESCAPE);
  EXPECT_EQ(window_->log, (std::vector<std::wstring>{L"click:go", L"root:go", L"click:cancel", L"root:cancel"}));

  // A focused control that is hidden since counts as no focus: Enter goes to
  // the default of the page now shown; Esc finds no cancel control there.
  Keys().SetFocus(Find(L"more"), true);
  ShowSecondPage();
  window_->log.clear();
  Press(VK_RETURN);
  Press(VK_ESCAPE);
  EXPECT_EQ(window_->log, (std::vector<std::wstring>{L"click:finish", L"root:finish"}));

  // Disabled defaults are skipped; a page without one ignores Enter.
  Find(L"finish")->SetEnabled(false);
  window_->log.clear();
  Press(VK_RETURN);
  EXPECT_TRUE(window_->log.empty());
}

TEST_F(AccessTest, FocusRingIsPaintedAfterKeyboardUseWhileTheWindowHasTheFocus) {
  ui::Control* go = Find(L"go");
  RECT pos = go->GetPos();
  int line = ui::DpiManager::ScaleInt(2), halo = ui::DpiManager::ScaleInt(1);
  int y = (pos.top + pos.bottom) / 2;
  auto pixels = [&] {
    window_->PaintNow();
    std::vector<DWORD> frame;
    SIZE size;
    EXPECT_TRUE(window_->CopyFrame(&frame, &size));
    auto at = [&](int x, int yy) { return frame[static_cast<size_t>(yy) * size.cx + x]; };
    // On each side of the button: the dark line outside, the light one against it.
    return std::vector<DWORD>{at(pos.left - halo - line, y), at(pos.left - 1, y), at(pos.right, y),
                              at(pos.right + halo + line - 1, y)};
  };
  const std::vector<DWORD> plain = pixels();
  const std::vector<DWORD> ring = {0xFF111827, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF111827};
  ASSERT_NE(plain, ring);

  Click(go);  // the mouse moves the focus but shows no ring
  EXPECT_EQ(FocusName(), L"go");
  EXPECT_EQ(pixels(), plain);
  Press(VK_TAB, true);
  Press(VK_TAB);
  EXPECT_EQ(pixels(), ring);
  ::SetFocus(nullptr);  // the window loses the focus: the ring goes with it
  EXPECT_EQ(pixels(), plain);
  ::SetFocus(hwnd_);
  EXPECT_EQ(pixels(), ring);
  Press(VK_TAB);  // it moves on and leaves nothing behind
  EXPECT_EQ(pixels(), plain);
  go->SetEnabled(false);
  Press(VK_TAB, true);
  EXPECT_EQ(FocusName(), L"agree");
}

TEST_F(AccessTest, TreeListsTheShownControlsWithNamesRolesAndStates) {
  Held<IAccessible> client{Client()};
  ASSERT_TRUE(client.p);
  std::vector<std::wstring> lines;
  Walk(client.p, 0, &lines);
  const std::vector<std::wstring> expected = {
      L"client 'access sample' focused,focusable",
      L"  static text 'Access Sample' readonly",
      L"  push button 'Minimise' focusable",  // the skin's name wins over the tooltip
      L"  push button 'Close' focusable",     // no text: the tooltip
      L"  static text 'Choose what to do' readonly",
      L"  check box 'I agree to the terms' focusable",
      L"  push button 'Go' focusable,default",
      L"  push button 'Off' unavailable",
      L"  push button 'Cancel' focusable",
      L"  grouping 'Options' ",
      L"    push button 'More' focusable",
      L"    graphic 'Green square' ",
      L"  progress bar 'Progress' readonly",
  };
  EXPECT_EQ(lines, expected);

  // Keyboard use shows in the states; a disabled window makes all unavailable.
  Press(VK_TAB);
  Press(VK_TAB);
  Press(VK_TAB);
  Press(VK_SPACE);
  VARIANT agree;
  agree.vt = VT_I4;
  agree.lVal = 5;
  EXPECT_EQ(NameOf(client.p, agree), L"I agree to the terms");
  EXPECT_EQ(StateNames(StateOf(client.p, agree)), L"focused,focusable,checked");
  EXPECT_EQ(StateNames(StateOf(client.p)), L"focusable");
  ::EnableWindow(hwnd_, FALSE);
  EXPECT_EQ(StateNames(StateOf(client.p, agree)), L"focusable,checked,unavailable");
  EXPECT_EQ(StateNames(StateOf(client.p)), L"focusable,unavailable");
  ::EnableWindow(hwnd_, TRUE);
  ::SetFocus(hwnd_);

  // The focus, a value, a place, a hit, a parent, a child by its event id.
  VARIANT focus;
  ::VariantInit(&focus);
  ASSERT_EQ(client->get_accFocus(&focus), S_OK);
  ASSERT_EQ(focus.vt, VT_DISPATCH);
  {
    Held<IAccessible> focused;
    focus.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&focused.p));
    EXPECT_EQ(NameOf(focused.p), L"I agree to the terms");
  }
  ::VariantClear(&focus);

  VARIANT bar;
  bar.vt = VT_I4;
  bar.lVal = ui::AccessibleChildIdOf(*Find(L"bar"));
  BSTR value = nullptr;
  EXPECT_EQ(Text(client->get_accValue(bar, &value), &value), L"25%");
  static_cast<ui::Progress*>(Find(L"bar"))->SetValue(60);
  EXPECT_EQ(Text(client->get_accValue(bar, &value), &value), L"60%");

  VARIANT more;
  more.vt = VT_I4;
  more.lVal = ui::AccessibleChildIdOf(*Find(L"more"));
  EXPECT_EQ(NameOf(client.p, more), L"More");
  LONG left = 0, top = 0, width = 0, height = 0;
  ASSERT_EQ(client->accLocation(&left, &top, &width, &height, more), S_OK);
  RECT pos = Find(L"more")->GetPos();
  POINT origin = {0, 0};
  ::ClientToScreen(hwnd_, &origin);
  EXPECT_EQ(std::vector<LONG>({left, top, width, height}),
            std::vector<LONG>({origin.x + pos.left, origin.y + pos.top, pos.right - pos.left, pos.bottom - pos.top}));

  VARIANT hit;
  ::VariantInit(&hit);
  ASSERT_EQ(client->accHitTest(left + width / 2, top + height / 2, &hit), S_OK);
  ASSERT_EQ(hit.vt, VT_DISPATCH);
  Held<IAccessible> moreObject;
  hit.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&moreObject.p));
  ::VariantClear(&hit);
  ASSERT_TRUE(moreObject.p);
  EXPECT_EQ(NameOf(moreObject.p), L"More");
  Held<IDispatch> parent;
  ASSERT_EQ(moreObject->get_accParent(&parent.p), S_OK);
  Held<IAccessible> group;
  parent->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&group.p));
  EXPECT_EQ(NameOf(group.p), L"Options");
  Held<IDispatch> windowObject;
  ASSERT_EQ(client->get_accParent(&windowObject.p), S_OK);
  Held<IAccessible> windowAccessible;
  windowObject->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&windowAccessible.p));
  // The system's object of the window itself: Windows names its role
  // (ROLE_SYSTEM_WINDOW); Wine 8 answers every question of it with E_NOTIMPL.
  EXPECT_TRUE(windowAccessible.p);

  // The default action is the click, run once the request has returned.
  window_->log.clear();
  VARIANT go;
  go.vt = VT_I4;
  go.lVal = 6;
  BSTR action = nullptr;
  EXPECT_EQ(Text(client->get_accDefaultAction(go, &action), &action), L"Press");
  EXPECT_EQ(client->accDoDefaultAction(go), S_OK);
  EXPECT_TRUE(window_->log.empty());
  EXPECT_TRUE(PumpUntil([&] { return !window_->log.empty(); }, 2000));
  EXPECT_EQ(window_->log, (std::vector<std::wstring>{L"click:go", L"root:go"}));
  VARIANT off;
  off.vt = VT_I4;
  off.lVal = 7;
  EXPECT_EQ(NameOf(client.p, off), L"Off");
  EXPECT_EQ(client->accDoDefaultAction(off), E_FAIL);

  // Hidden controls leave the tree; objects of dead controls answer, safely.
  Find(L"options")->SetVisible(false);
  LONG count = 0;
  client->get_accChildCount(&count);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(StateNames(StateOf(moreObject.p)), L"invisible");
  ::DestroyWindow(hwnd_);
  BSTR name = nullptr;
  EXPECT_EQ(moreObject->get_accName(Self(), &name), RPC_E_DISCONNECTED);
  EXPECT_EQ(client->get_accChildCount(&count), RPC_E_DISCONNECTED);
}

// WinEvents as a screen reader's hook receives them: "focus <name>" and the
// like, each resolved to its object through the window.
std::vector<std::wstring>* seenEvents = nullptr;

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
  if (object != OBJID_CLIENT || !seenEvents) return;
  const wchar_t* kind = event == EVENT_OBJECT_FOCUS         ? L"focus "
                        : event == EVENT_OBJECT_STATECHANGE ? L"state "
                        : event == EVENT_OBJECT_VALUECHANGE ? L"value "
                                                            : nullptr;
  if (!kind) return;
  IAccessible* found = nullptr;
  VARIANT id;
  ::VariantInit(&id);
  std::wstring name = L"<unresolved>";
  if (SUCCEEDED(::AccessibleObjectFromEvent(hwnd, object, child, &found, &id)) && found) {
    name = NameOf(found, id);
    found->Release();
  }
  seenEvents->push_back(kind + name);
}

TEST_F(AccessTest, FocusStateAndValueChangesRaiseEventsThatNameTheirObject) {
  std::vector<std::wstring> got;
  seenEvents = &got;
  HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr, &OnWinEvent,
                                         ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  Press(VK_TAB);
  Press(VK_TAB);
  Press(VK_TAB);
  Press(VK_SPACE);
  static_cast<ui::Progress*>(Find(L"bar"))->SetValue(70);
  // The focused control's row is hidden: the focus falls back to the window.
  Keys().SetFocus(Find(L"more"), true);
  Find(L"options")->SetVisible(false);
  PumpUntil([&] { return got.size() >= 7; }, 2000);
  ::UnhookWinEvent(hook);
  seenEvents = nullptr;
  EXPECT_EQ(got, (std::vector<std::wstring>{L"focus Minimise", L"focus Close", L"focus I agree to the terms",
                                            L"state I agree to the terms", L"value Progress", L"focus More",
                                            L"focus access sample"}));
  EXPECT_EQ(FocusName(), L"<none>");
}

}  // namespace
