#include "kit/accessible.h"

#include <oleacc.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "base/string_util.h"
#include "base/system_function.h"
#include "kit/box.h"
#include "kit/global_manager.h"
#include "kit/keyboard_focus.h"
#include "kit/label.h"
#include "kit/window.h"

namespace ui {
namespace {

// Default actions requested by clients run later, as clicks, on the window's
// own thread: lParam is the control's unique id. Next to the kit's paint
// message (WM_APP + 0x101).
constexpr UINT kDefaultActionMessage = WM_APP + 0x102;

// ---- oleacc.dll ----------------------------------------------------------------------
// Loaded by its full path in the system folder when a client first asks, not
// imported: no import names it, so no file of that name beside the program
// is ever loaded in its place, and start-up does not wait for it.

struct Oleacc {
  decltype(&::LresultFromObject) lresultFromObject = nullptr;
  decltype(&::AccessibleObjectFromWindow) objectFromWindow = nullptr;
};

const Oleacc& GetOleacc() {
  static const Oleacc functions = [] {
    Oleacc f;
    // Kept loaded for the life of the process, as GetSystemFunction keeps
    // what it loads: marshalled objects use it.
    f.lresultFromObject = nbase::GetSystemFunction<decltype(&::LresultFromObject)>(L"oleacc.dll", "LresultFromObject");
    f.objectFromWindow =
        nbase::GetSystemFunction<decltype(&::AccessibleObjectFromWindow)>(L"oleacc.dll", "AccessibleObjectFromWindow");
    if (!f.lresultFromObject || !f.objectFromWindow)
      GlobalManager::Report(L"oleacc.dll cannot be loaded: screen readers get the system's default answers");
    return f;
  }();
  return functions;
}

// ---- Unique ids ------------------------------------------------------------------------
// Controls get an id on first use, kept while they live. The weak flag tells
// a dead control from a new one built at the same address. Like the rest of
// the toolkit's shared state, used on the user-interface thread only.

struct IdEntry {
  LONG id = 0;
  Control* control = nullptr;
  std::weak_ptr<bool> alive;
};

struct IdTable {
  std::unordered_map<const Control*, IdEntry> byControl;
  std::unordered_map<LONG, IdEntry> byId;
  LONG next = 1;
  size_t purgeAt = 256;
};

IdTable& Ids() {
  static IdTable table;
  return table;
}

bool SameFlag(const std::weak_ptr<bool>& a, const std::weak_ptr<bool>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

void PurgeDeadIds(IdTable& table) {
  for (auto it = table.byControl.begin(); it != table.byControl.end();) {
    if (it->second.alive.expired()) {
      table.byId.erase(it->second.id);
      it = table.byControl.erase(it);
    } else {
      ++it;
    }
  }
  table.purgeAt = std::max<size_t>(256, table.byControl.size() * 2);
}

LONG UniqueId(const Control& control) {
  IdTable& table = Ids();
  std::weak_ptr<bool> alive = control.GetWeakFlag();
  auto it = table.byControl.find(&control);
  if (it != table.byControl.end() && !it->second.alive.expired() && SameFlag(it->second.alive, alive))
    return it->second.id;
  if (it != table.byControl.end()) table.byId.erase(it->second.id);
  if (table.byControl.size() >= table.purgeAt) PurgeDeadIds(table);
  if (table.next <= 0) table.next = 1;  // ids stay positive; child ids are their negatives
  IdEntry entry{table.next++, const_cast<Control*>(&control), alive};
  table.byControl[&control] = entry;
  table.byId[entry.id] = entry;
  return entry.id;
}

Control* ControlById(LONG id) {
  IdTable& table = Ids();
  auto it = table.byId.find(id);
  if (it == table.byId.end() || it->second.alive.expired()) return nullptr;
  return it->second.control;
}

// ---- The tree ----------------------------------------------------------------------------

bool IsInside(const Control* control, const Control* ancestor) {
  for (const Control* c = control; c; c = c->GetParent())
    if (c == ancestor) return true;
  return false;
}

bool IsShownWithParents(const Control& control) {
  for (const Control* c = &control; c; c = c->GetParent())
    if (!c->IsVisible()) return false;
  return true;
}

bool IsEnabledWithParents(const Control& control) {
  for (const Control* c = &control; c; c = c->GetParent())
    if (!c->IsEnabled()) return false;
  return true;
}

bool TakesClicks(const Control& control) { return control.IsClickable() && control.IsMouseEnabled(); }

void CollectChildren(Control* container, std::vector<Control*>* out) {
  auto* box = dynamic_cast<Box*>(container);
  if (!box) return;
  for (size_t i = 0; i < box->GetCount(); ++i) {
    Control* item = box->GetItemAt(i);
    if (!item || !item->IsVisible()) continue;
    if (IsAccessibleObject(*item)) out->push_back(item);
    else CollectChildren(item, out);
  }
}

// The object above `control`: the nearest named box, or null for the client.
Control* ContainerOf(const Control& control, const Control* root) {
  for (Control* c = control.GetParent(); c && c != root; c = c->GetParent()) {
    if (IsAccessibleObject(*c)) return c;
  }
  return nullptr;
}

// The deepest object under `container` at `pt` (client coordinates).
Control* ObjectAt(Control* container, POINT pt) {
  std::vector<Control*> children = GetAccessibleChildren(container);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {  // later children lie on top
    RECT pos = (*it)->GetPos();
    if (!::PtInRect(&pos, pt)) continue;
    if (Control* deeper = ObjectAt(*it, pt)) return deeper;
    return *it;
  }
  return nullptr;
}

BSTR ToBstr(const std::wstring& text) { return ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

HRESULT ReturnText(const std::wstring& text, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  *out = ToBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

RECT ToScreen(HWND hwnd, RECT rect) {
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  ::MapWindowPoints(hwnd, nullptr, corners, 2);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// ---- The COM object -------------------------------------------------------------------------

// One object of the tree: a control, or the client area (the root control).
class AccessibleObject final : public IAccessible {
 public:
  AccessibleObject(Control* control, bool client)
      : control_(control), alive_(control->GetWeakFlag()), client_(client) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch: clients use the interface's own methods (no type information).
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (!parent) return E_INVALIDARG;
    *parent = nullptr;
    if (!Alive()) return RPC_E_DISCONNECTED;
    if (client_) {
      // The client area's parent is the window itself, as the system sees it.
      const Oleacc& oleacc = GetOleacc();
      if (!oleacc.objectFromWindow) return E_FAIL;
      return oleacc.objectFromWindow(Hwnd(), static_cast<DWORD>(OBJID_WINDOW), __uuidof(IDispatch),
                                     reinterpret_cast<void**>(parent));
    }
    Control* container = ContainerOf(*control_, Root());
    *parent = container ? New(container, false) : New(Root(), true);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    if (!Alive()) return RPC_E_DISCONNECTED;
    *count = static_cast<LONG>(GetAccessibleChildren(control_).size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    if (!target) return E_INVALIDARG;  // CHILDID_SELF is no child
    *out = New(target, false);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (name) *name = nullptr;
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    if (!target) {
      wchar_t title[256] = {};
      ::GetWindowTextW(Hwnd(), title, 256);
      return ReturnText(title, name);
    }
    return ReturnText(AccessibleNameOf(*target), name);
  }

  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (value) *value = nullptr;
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    if (!target || !dynamic_cast<Progress*>(target)) return DISP_E_MEMBERNOTFOUND;
    return ReturnText(AccessibleValueOf(*target), value);
  }

  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (description) *description = nullptr;
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    // A tooltip that is not already the name says more about the control.
    if (!target || target->GetToolTipText() == AccessibleNameOf(*target)) return ReturnText(L"", description);
    return ReturnText(target->GetToolTipText(), description);
  }

  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!role) return E_INVALIDARG;
    ::VariantInit(role);
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    role->vt = VT_I4;
    role->lVal = target ? AccessibleRoleOf(*target) : ROLE_SYSTEM_CLIENT;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (!state) return E_INVALIDARG;
    ::VariantInit(state);
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    state->vt = VT_I4;
    state->lVal = target ? AccessibleStateOf(*target) : ClientState();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
    if (help) *help = nullptr;
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override {
    if (shortcut) *shortcut = nullptr;
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (!focus) return E_INVALIDARG;
    ::VariantInit(focus);
    if (!Alive()) return RPC_E_DISCONNECTED;
    if (::GetFocus() != Hwnd()) return S_FALSE;
    Control* focused = FocusedControl();
    if (focused == control_ && !client_) {
      focus->vt = VT_I4;
      focus->lVal = CHILDID_SELF;
    } else if (focused && IsInside(focused, control_) && focused != control_) {
      focus->vt = VT_DISPATCH;
      focus->pdispVal = New(focused, false);
    } else if (client_) {
      focus->vt = VT_I4;  // the window has the focus, none of its controls
      focus->lVal = CHILDID_SELF;
    } else {
      return S_FALSE;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection) ::VariantInit(selection);
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (action) *action = nullptr;
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    if (!target || !TakesClicks(*target)) return DISP_E_MEMBERNOTFOUND;
    if (auto* box = dynamic_cast<CheckBox*>(target))
      return ReturnText(box->IsSelected() ? L"Uncheck" : L"Check", action);
    return ReturnText(L"Press", action);
  }

  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    if (flags != SELFLAG_TAKEFOCUS || !target) return DISP_E_MEMBERNOTFOUND;
    FocusManager* keyboard = Keyboard();
    if (!keyboard || !IsFocusable(*target)) return E_FAIL;
    keyboard->SetFocus(target, false);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
    if (!left || !top || !width || !height) return E_INVALIDARG;
    *left = *top = *width = *height = 0;
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    RECT area = {0, 0, 0, 0};
    if (target) area = target->GetPos();
    else ::GetClientRect(Hwnd(), &area);
    RECT screen = ToScreen(Hwnd(), area);
    *left = screen.left;
    *top = screen.top;
    *width = screen.right - screen.left;
    *height = screen.bottom - screen.top;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    if (!end) return E_INVALIDARG;
    ::VariantInit(end);
    Control* from = nullptr;
    HRESULT hr = Resolve(start, &from);
    if (FAILED(hr)) return hr;
    Control* self = from ? from : control_;
    Control* found = nullptr;
    if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
      if (from) return S_FALSE;  // only objects have children here
      std::vector<Control*> children = GetAccessibleChildren(control_);
      if (!children.empty()) found = direction == NAVDIR_FIRSTCHILD ? children.front() : children.back();
    } else if (direction == NAVDIR_NEXT || direction == NAVDIR_PREVIOUS) {
      if (client_ && !from) return S_FALSE;  // the window's siblings are the system's
      Control* container = ContainerOf(*self, Root());
      std::vector<Control*> siblings = GetAccessibleChildren(container ? container : Root());
      for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] != self) continue;
        if (direction == NAVDIR_NEXT && i + 1 < siblings.size()) found = siblings[i + 1];
        if (direction == NAVDIR_PREVIOUS && i > 0) found = siblings[i - 1];
      }
    } else {
      return DISP_E_MEMBERNOTFOUND;
    }
    if (!found) return S_FALSE;
    end->vt = VT_DISPATCH;
    end->pdispVal = New(found, false);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override {
    if (!hit) return E_INVALIDARG;
    ::VariantInit(hit);
    if (!Alive()) return RPC_E_DISCONNECTED;
    POINT pt = {x, y};
    ::ScreenToClient(Hwnd(), &pt);
    RECT area = control_->GetPos();
    if (client_) ::GetClientRect(Hwnd(), &area);
    if (!::PtInRect(&area, pt)) return S_FALSE;
    Control* found = ObjectAt(control_, pt);
    if (found) {
      hit->vt = VT_DISPATCH;
      hit->pdispVal = New(found, false);
    } else {
      hit->vt = VT_I4;
      hit->lVal = CHILDID_SELF;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    Control* target = nullptr;
    HRESULT hr = Resolve(child, &target);
    if (FAILED(hr)) return hr;
    if (!target || !TakesClicks(*target)) return DISP_E_MEMBERNOTFOUND;
    if (!IsFocusable(*target) || !::IsWindowEnabled(Hwnd())) return E_FAIL;
    // Handlers may open modal windows or close this one: they run after the
    // client's request has been answered.
    return ::PostMessageW(Hwnd(), kDefaultActionMessage, 0, UniqueId(*target)) ? S_OK : E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }

 private:
  ~AccessibleObject() = default;

  static IAccessible* New(Control* control, bool client) { return new AccessibleObject(control, client); }

  // The control while it lives and still belongs to a created window.
  Control* Alive() const {
    if (alive_.expired() || !control_->GetWindow() || !control_->GetWindow()->GetHWND()) return nullptr;
    return control_;
  }
  HWND Hwnd() const { return control_->GetWindow()->GetHWND(); }
  Control* Root() const { return control_->GetWindow()->GetRoot(); }
  FocusManager* Keyboard() const { return control_->GetWindow()->GetFocusManager(); }
  Control* FocusedControl() const {
    FocusManager* keyboard = Keyboard();
    return keyboard ? keyboard->GetFocus() : nullptr;
  }

  LONG ClientState() const {
    HWND hwnd = Hwnd();
    LONG state = STATE_SYSTEM_FOCUSABLE;
    if (::GetFocus() == hwnd && !FocusedControl()) state |= STATE_SYSTEM_FOCUSED;
    if (!::IsWindowVisible(hwnd) || control_->GetWindow()->IsClosing()) state |= STATE_SYSTEM_INVISIBLE;
    if (!::IsWindowEnabled(hwnd)) state |= STATE_SYSTEM_UNAVAILABLE;
    return state;
  }

  // `*target` becomes the control that `child` names, or null for this
  // object itself.
  HRESULT Resolve(const VARIANT& child, Control** target) {
    *target = nullptr;
    if (!Alive()) return RPC_E_DISCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    LONG id = child.lVal;
    if (id == CHILDID_SELF) {
      if (!client_) *target = control_;
      return S_OK;
    }
    if (id > 0) {
      std::vector<Control*> children = GetAccessibleChildren(control_);
      if (static_cast<size_t>(id) > children.size()) return E_INVALIDARG;
      *target = children[static_cast<size_t>(id) - 1];
      return S_OK;
    }
    // A unique id, as events name objects: any object inside this one.
    Control* named = id == LONG_MIN ? nullptr : ControlById(-id);
    if (!named || named == control_ || !IsInside(named, control_) || !IsAccessibleObject(*named)) return E_INVALIDARG;
    *target = named;
    return S_OK;
  }

  Control* control_;
  std::weak_ptr<bool> alive_;
  bool client_;
  LONG refs_ = 1;
};

}  // namespace

bool IsAccessibleObject(const Control& control) {
  if (!control.IsVisible()) return false;
  if (dynamic_cast<const CheckBox*>(&control) || dynamic_cast<const Progress*>(&control)) return true;
  if (TakesClicks(control)) return true;
  if (dynamic_cast<const Box*>(&control)) return !control.GetAccessibleName().empty();
  return !AccessibleNameOf(control).empty();
}

std::vector<Control*> GetAccessibleChildren(Control* container) {
  std::vector<Control*> children;
  if (container && container->IsVisible()) CollectChildren(container, &children);
  return children;
}

std::wstring AccessibleNameOf(const Control& control) {
  if (!control.GetAccessibleName().empty()) return control.GetAccessibleName();
  if (auto* label = dynamic_cast<const Label*>(&control)) {
    if (!label->GetText().empty()) return label->GetText();
  }
  return control.GetToolTipText();
}

LONG AccessibleRoleOf(const Control& control) {
  if (dynamic_cast<const CheckBox*>(&control)) return ROLE_SYSTEM_CHECKBUTTON;
  if (dynamic_cast<const Progress*>(&control)) return ROLE_SYSTEM_PROGRESSBAR;
  if (TakesClicks(control)) return ROLE_SYSTEM_PUSHBUTTON;
  if (dynamic_cast<const Box*>(&control)) return ROLE_SYSTEM_GROUPING;
  auto* label = dynamic_cast<const Label*>(&control);
  if (label && !label->GetText().empty()) return ROLE_SYSTEM_STATICTEXT;
  return ROLE_SYSTEM_GRAPHIC;
}

LONG AccessibleStateOf(const Control& control) {
  LONG state = 0;
  Window* window = control.GetWindow();
  HWND hwnd = window ? window->GetHWND() : nullptr;
  RECT pos = control.GetPos();
  if (!IsShownWithParents(control) || pos.right <= pos.left || pos.bottom <= pos.top || !hwnd ||
      !::IsWindowVisible(hwnd) || window->IsClosing())
    state |= STATE_SYSTEM_INVISIBLE;
  if (!IsEnabledWithParents(control) || !hwnd || !::IsWindowEnabled(hwnd)) state |= STATE_SYSTEM_UNAVAILABLE;
  if (TakesClicks(control)) {
    if (IsFocusable(control)) state |= STATE_SYSTEM_FOCUSABLE;
    FocusManager* keyboard = window ? window->GetFocusManager() : nullptr;
    if (keyboard && keyboard->GetFocus() == &control && ::GetFocus() == hwnd) state |= STATE_SYSTEM_FOCUSED;
    if (control.IsDefault()) state |= STATE_SYSTEM_DEFAULT;
  }
  LONG role = AccessibleRoleOf(control);
  if (role == ROLE_SYSTEM_STATICTEXT || role == ROLE_SYSTEM_PROGRESSBAR) state |= STATE_SYSTEM_READONLY;
  if (auto* button = dynamic_cast<const Button*>(&control)) {
    if (button->GetState() == Button::kStatePushed) state |= STATE_SYSTEM_PRESSED;
  }
  if (auto* box = dynamic_cast<const CheckBox*>(&control)) {
    if (box->IsSelected()) state |= STATE_SYSTEM_CHECKED;
  }
  return state;
}

std::wstring AccessibleValueOf(const Control& control) {
  auto* bar = dynamic_cast<const Progress*>(&control);
  if (!bar) return std::wstring();
  double span = bar->GetMaxValue() - bar->GetMinValue();
  double fraction = span > 0 ? (bar->GetValue() - bar->GetMinValue()) / span : 0;
  return nbase::FormatString(L"%d%%", static_cast<int>(fraction * 100 + 0.5));
}

LONG AccessibleChildIdOf(const Control& control) { return -UniqueId(control); }

bool HandleAccessibleMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_GETOBJECT) {
    // The object id is a DWORD, whatever the width of lParam.
    if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT || !window.GetRoot()) return false;
    const Oleacc& oleacc = GetOleacc();
    if (!oleacc.lresultFromObject) return false;
    IAccessible* client = new AccessibleObject(window.GetRoot(), true);
    LRESULT answer = oleacc.lresultFromObject(__uuidof(IAccessible), wParam, client);
    client->Release();  // the answer holds its own reference
    if (answer <= 0) return false;  // not marshalled: the system's default answer instead
    *result = answer;
    return true;
  }
  if (message == kDefaultActionMessage) {
    Control* target = ControlById(static_cast<LONG>(lParam));
    *result = 0;
    if (target && target->GetWindow() == &window && IsInside(target, window.GetRoot()) && IsFocusable(*target) &&
        !window.IsClosing()) {
      RECT pos = target->GetPos();
      window.ActivateControl(target, POINT{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2});
    }
    return true;
  }
  return false;
}

void NotifyAccessibleEvent(DWORD event, const Control& control) {
  Window* window = control.GetWindow();
  if (!window || !window->GetHWND()) return;
  ::NotifyWinEvent(event, window->GetHWND(), OBJID_CLIENT, AccessibleChildIdOf(control));
}

}  // namespace ui
