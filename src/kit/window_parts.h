// What the window's own files share (window.cpp, window_paint.cpp,
// window_mouse.cpp, window_impl_base.cpp): its private message and timers,
// and the pictures a paint draws. Internal to the toolkit.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kit/control.h"

namespace ui {
namespace window_parts {

constexpr UINT kPaintMessage = WM_APP + 0x101;
constexpr UINT_PTR kCloseTimer = 0x4B01;
constexpr UINT_PTR kAnimationTimer = 0x4B02;
constexpr UINT kCloseDelayMs = 300;
constexpr UINT kAnimationStepMs = 16;

// The picture files the next paint of `root` draws.
std::vector<std::wstring> PaintedImageFiles(const Control& root);

}  // namespace window_parts
}  // namespace ui
