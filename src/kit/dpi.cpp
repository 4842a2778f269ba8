/*
 * Fixes one display scale for the whole process and converts lengths with it. Init gathers the
 * Windows calls as probes, DecideDisplayScale turns their answers into a decision, and that
 * decision stays in a file-level variable which the getters read. Until Init or InitForTest has
 * run, the defaults apply and ScaleInt returns lengths unchanged, so initialisation has to come
 * before anything is sized.
 */
#include "kit/dpi.h"

#include <windows.h>

#include <cstdint>

#include "base/os_version.h"
#include "base/system_function.h"

namespace ui {
namespace {

bool initialized = false;
DisplayScaleDecision decision;

// An unreadable version answers false here and in IsWindows8OrLater, so the system then counts as
// Vista or Windows 7.
bool IsOlderThanVista() {
  DWORD major, minor;
  return nbase::GetWindowsVersion(&major, &minor) && major < 6;
}

bool IsWindows8OrLater() {
  DWORD major, minor;
  return nbase::GetWindowsVersion(&major, &minor) && (major > 6 || (major == 6 && minor >= 2));
}

int QuerySystemDpi() {
  POINT pt = {1, 1};
  HMONITOR monitor = ::MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST);
  if (IsWindows8OrLater()) {
    using GetDpiForMonitorFn = BOOL(WINAPI*)(HMONITOR, UINT, UINT*, UINT*);
    auto fn = nbase::GetSystemFunction<GetDpiForMonitorFn>(L"user32.dll", "GetDpiForMonitorInternal");
    UINT x = 0, y = 0;
    // 96 is the DPI of 100 %, so a failed query ends in an unscaled display.
    if (!fn) return 96;
    if (!fn(monitor, 0 /* effective DPI */, &x, &y) || x == 0) return 96;
    return static_cast<int>(x);
  }
  HDC screen = ::GetDC(nullptr);
  int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

// Works on magnitudes and restores the sign last: 10 × 125 / 100 becomes (1250 + 50) / 100 = 13,
// and -10 gives -13. A quotient beyond the int range also returns -1.
int MulDivRound(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  int64_t product = static_cast<int64_t>(number) * numerator;
  bool negative = (product < 0) != (denominator < 0);
  uint64_t magnitude = static_cast<uint64_t>(product < 0 ? -product : product);
  uint64_t divisor = static_cast<uint64_t>(denominator < 0 ? -static_cast<int64_t>(denominator) : denominator);
  uint64_t rounded = (magnitude + divisor / 2) / divisor;
  if (rounded > 0x7FFFFFFFu) return -1;
  return negative ? -static_cast<int>(rounded) : static_cast<int>(rounded);
}

DisplayScaleDecision DecideDisplayScale(const DpiProbes& probes) {
  DisplayScaleDecision result;
  bool adapting = probes.olderThanVista;
  if (!adapting && probes.requestPerMonitorAwareness) adapting = probes.requestPerMonitorAwareness();
  // The manifest may already have made the process aware, in which case the
  // per-monitor request is refused; SetProcessDPIAware still succeeds then.
  if (!adapting && probes.setProcessDpiAware) adapting = probes.setProcessDpiAware();
  result.adapting = adapting;
  if (adapting) {
    // A DPI of 120 gives (12000 + 48) / 96 = 125; a zero or negative result falls back to 100.
    int dpi = probes.queryDpi ? probes.queryDpi() : 96;
    result.scale = MulDivRound(dpi, 100, 96);
    if (result.scale <= 0) result.scale = 100;
  }
  return result;
}

void DpiManager::Init() {
  if (initialized) return;
  DpiProbes probes;
  probes.olderThanVista = IsOlderThanVista();
  probes.requestPerMonitorAwareness = [] {
    using Fn = HRESULT(WINAPI*)(int);
    auto fn = nbase::GetSystemFunction<Fn>(L"user32.dll", "SetProcessDpiAwarenessInternal");
    return fn && SUCCEEDED(fn(2));
  };
  probes.setProcessDpiAware = [] {
    using Fn = BOOL(WINAPI*)();
    auto fn = nbase::GetSystemFunction<Fn>(L"user32.dll", "SetProcessDPIAware");
    return fn && fn() != FALSE;
  };
  probes.queryDpi = &QuerySystemDpi;
  decision = DecideDisplayScale(probes);
  initialized = true;
}

// Overwrites an earlier decision and turns a later Init into a no-op.
void DpiManager::InitForTest(bool adapting, int scale) {
  decision.adapting = adapting;
  decision.scale = adapting ? scale : 100;
  initialized = true;
}

bool DpiManager::IsAdaptDpi() { return decision.adapting; }

int DpiManager::GetScale() { return decision.adapting ? decision.scale : 100; }

int DpiManager::ScaleInt(int length) {
  int scale = GetScale();
  if (scale == 100) return length;
  return MulDivRound(length, scale, 100);
}

}  // namespace ui
