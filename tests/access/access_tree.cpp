// Lists the accessible tree of another program's window, as a screen reader
// reads it: AccessibleObjectFromWindow on the client area, then
// AccessibleChildren all the way down.
//
//   access_tree <window title> [wait ms]
//
// Prints JSON lines (UTF-8): first the window ({"window", "enabled",
// "foreground"}), then one object per line in tree order ({"depth", "role",
// "name", "states", "value", "location"}), last {"focus": name of the object
// get_accFocus names, or ""}. Exit code 2: no such window; 3: no tree.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &out[0], size, nullptr, nullptr);
  return out;
}

std::string Json(const std::wstring& text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The text a getter wrote to `*text` (read after the call), freed.
std::wstring Take(HRESULT hr, BSTR* text) {
  std::wstring out = SUCCEEDED(hr) && *text ? std::wstring(*text, ::SysStringLen(*text)) : L"";
  ::SysFreeString(*text);
  *text = nullptr;
  return out;
}

std::string RoleName(LONG role) {
  switch (role) {
    case ROLE_SYSTEM_CLIENT: return "client";
    case ROLE_SYSTEM_PUSHBUTTON: return "push button";
    case ROLE_SYSTEM_CHECKBUTTON: return "check box";
    case ROLE_SYSTEM_PROGRESSBAR: return "progress bar";
    case ROLE_SYSTEM_STATICTEXT: return "static text";
    case ROLE_SYSTEM_GROUPING: return "grouping";
    case ROLE_SYSTEM_GRAPHIC: return "graphic";
    default: return "role " + std::to_string(role);
  }
}

std::string States(LONG state) {
  static constexpr struct {
    LONG bit;
    const char* name;
  } kStates[] = {{STATE_SYSTEM_FOCUSED, "focused"},       {STATE_SYSTEM_FOCUSABLE, "focusable"},
                 {STATE_SYSTEM_CHECKED, "checked"},       {STATE_SYSTEM_PRESSED, "pressed"},
                 {STATE_SYSTEM_DEFAULT, "default"},       {STATE_SYSTEM_UNAVAILABLE, "unavailable"},
                 {STATE_SYSTEM_INVISIBLE, "invisible"},   {STATE_SYSTEM_READONLY, "readonly"}};
  std::string out = "[";
  for (const auto& s : kStates) {
    if (!(state & s.bit)) continue;
    if (out.size() > 1) out += ",";
    out += std::string("\"") + s.name + "\"";
  }
  return out + "]";
}

// One object, addressed as `child` of `object` (CHILDID_SELF: itself).
void Print(IAccessible* object, const VARIANT& child, int depth) {
  BSTR text = nullptr;
  std::wstring name = Take(object->get_accName(child, &text), &text);
  std::wstring value = Take(object->get_accValue(child, &text), &text);
  VARIANT role, state;
  ::VariantInit(&role);
  ::VariantInit(&state);
  object->get_accRole(child, &role);
  object->get_accState(child, &state);
  LONG x = 0, y = 0, w = 0, h = 0;
  object->accLocation(&x, &y, &w, &h, child);
  std::printf("{\"depth\": %d, \"role\": \"%s\", \"name\": %s, \"states\": %s, \"value\": %s, "
              "\"location\": [%ld, %ld, %ld, %ld]}\n",
              depth, role.vt == VT_I4 ? RoleName(role.lVal).c_str() : "none", Json(name).c_str(),
              States(state.vt == VT_I4 ? state.lVal : 0).c_str(), Json(value).c_str(), static_cast<long>(x),
              static_cast<long>(y), static_cast<long>(w), static_cast<long>(h));
  ::VariantClear(&role);
  ::VariantClear(&state);
}

void Walk(IAccessible* object, int depth) {
  VARIANT self;
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  Print(object, self, depth);
  LONG count = 0;
  if (FAILED(object->get_accChildCount(&count)) || count <= 0) return;
  std::vector<VARIANT> children(static_cast<size_t>(count));
  LONG got = 0;
  if (FAILED(::AccessibleChildren(object, 0, count, children.data(), &got))) return;
  for (LONG i = 0; i < got; ++i) {
    VARIANT& child = children[static_cast<size_t>(i)];
    IAccessible* inner = nullptr;
    if (child.vt == VT_DISPATCH && child.pdispVal &&
        SUCCEEDED(child.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&inner)))) {
      Walk(inner, depth + 1);
      inner->Release();
    } else if (child.vt == VT_I4) {
      Print(object, child, depth + 1);  // a simple element of its parent
    }
    ::VariantClear(&child);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: access_tree <window title> [wait ms]\n");
    return 1;
  }
  DWORD wait = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 5000;
  HWND hwnd = nullptr;
  for (DWORD start = ::GetTickCount(); !(hwnd = ::FindWindowW(nullptr, argv[1])) && ::GetTickCount() - start < wait;)
    ::Sleep(50);
  if (!hwnd) return 2;
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  int result = 3;
  IAccessible* client = nullptr;
  if (SUCCEEDED(::AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&client))) &&
      client) {
    std::printf("{\"window\": %s, \"enabled\": %s, \"foreground\": %s}\n", Json(argv[1]).c_str(),
                ::IsWindowEnabled(hwnd) ? "true" : "false", ::GetForegroundWindow() == hwnd ? "true" : "false");
    Walk(client, 0);
    std::wstring focusName;
    VARIANT focus;
    ::VariantInit(&focus);
    if (client->get_accFocus(&focus) == S_OK) {
      BSTR text = nullptr;
      IAccessible* focused = nullptr;
      if (focus.vt == VT_DISPATCH && focus.pdispVal &&
          SUCCEEDED(focus.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&focused)))) {
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        focusName = Take(focused->get_accName(self, &text), &text);
        focused->Release();
      } else if (focus.vt == VT_I4) {
        focusName = Take(client->get_accName(focus, &text), &text);
      }
    }
    ::VariantClear(&focus);
    std::printf("{\"focus\": %s}\n", Json(focusName).c_str());
    client->Release();
    result = 0;
  }
  std::fflush(stdout);
  ::CoUninitialize();
  return result;
}
