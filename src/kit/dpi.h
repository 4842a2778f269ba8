// The display scale: fixed once per process at toolkit start-up.
#pragma once

#include <functional>

namespace ui {

// How the process became DPI-aware, as the start-up probes it. Each probe
// answers whether its request succeeded; missing exports answer false.
struct DpiProbes {
  bool olderThanVista = false;
  std::function<bool()> requestPerMonitorAwareness;  // SetProcessDpiAwarenessInternal(2)
  std::function<bool()> setProcessDpiAware;          // SetProcessDPIAware
  std::function<int()> queryDpi;                     // horizontal DPI at screen point (1, 1)
};

struct DisplayScaleDecision {
  bool adapting = false;
  int scale = 100;  // percent
};

// Adapting when older than Vista or when one awareness request succeeds (the
// per-monitor request first, then SetProcessDPIAware even if the first one
// failed because the manifest already made the process aware). The scale is
// then dpi × 100 / 96 with MulDiv rounding; 100 when not adapting.
DisplayScaleDecision DecideDisplayScale(const DpiProbes& probes);

// MulDiv(number, numerator, denominator): the 64-bit product divided with
// rounding half away from zero; -1 when the denominator is 0 (as Windows).
int MulDivRound(int number, int numerator, int denominator);

class DpiManager {
 public:
  // Probes the system once (SetProcessDpiAwarenessInternal, SetProcessDPIAware,
  // GetDpiForMonitorInternal or GetDeviceCaps). Later calls keep the first result.
  static void Init();
  // For tests: fixes the decision as if the probes had answered so.
  static void InitForTest(bool adapting, int scale);

  static bool IsAdaptDpi();
  // The scale in percent; 100 when not adapting.
  static int GetScale();
  // `length` given for 100 %, as device pixels: length × scale / 100
  // rounded to nearest, unchanged when not adapting or at 100 %.
  static int ScaleInt(int length);
};

}  // namespace ui
