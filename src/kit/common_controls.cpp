// The common controls, started once when the first tooltip needs them.
#include <windows.h>
#include <commctrl.h>

#include "kit/global_manager.h"
#include "kit/resources.h"

namespace ui {
namespace {

bool commonControlsTried = false;

}  // namespace

void EnsureCommonControls() {
  if (commonControlsTried) return;
  commonControlsTried = true;
  // Loaded when first needed so that programs which never show a tooltip do
  // not pay for the library at start; it stays loaded, like every system
  // library. By name, not through GetSystemFunction: only a load by name is
  // redirected to the version 6 library the manifest asks for, where a full
  // path in the system folder would give the older one.
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  HMODULE library = ::LoadLibraryW(L"comctl32.dll");
  auto init = library ? reinterpret_cast<InitFn>(::GetProcAddress(library, "InitCommonControlsEx")) : nullptr;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  if (!init || !init(&controls)) GlobalManager::Report(L"the common controls could not be initialised");
}

}  // namespace ui
