// Shared drawing resources of the toolkit: pictures and fonts, cached for
// the life of the toolkit, the picture thread and the common controls.
// Pictures and the picture thread are in resources.cpp, fonts in fonts.cpp,
// the scaled copies' resampling in resample.cpp, the common controls in
// common_controls.cpp. Internal; user-interface thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/global_manager.h"

#include "kit/render.h"

namespace ui {

// The picture `file`, looked up in `skinFolder` (ending with a backslash)
// first, then in the theme folder, as premultiplied ARGB. Null when missing
// (reported once per file).
Gdiplus::Bitmap* GetImage(const std::wstring& file, const std::wstring& skinFolder);

// `part` of `source` scaled to `width` x `height` with the toolkit's quality
// settings and clamped edges, premultiplied, made at the first call and kept
// while the toolkit runs: GDI+ resamples a whole picture at every draw,
// however small the part repainted. Null when it cannot be made. Keeps the
// most recently used few dozen copies (a growing bar asks for many sizes).
Gdiplus::Bitmap* GetScaledImage(Gdiplus::Bitmap* source, const Gdiplus::Rect& part, int width, int height);

// Starts decoding these pictures (looked up as GetImage does) on the
// toolkit's picture thread, in this order, so that a paint soon after finds
// them ready. Replaces the pictures still waiting from an earlier call.
void PrefetchImages(const std::vector<std::wstring>& files, const std::wstring& skinFolder);

// Whether `file` (looked up as GetImage does) is decoded and large.
bool HoldsLargeImage(const std::wstring& file, const std::wstring& skinFolder);

// Frees the large decoded pictures (page backgrounds) that none of `files`
// names, with their scaled copies, and returns how many; GetImage decodes
// them again when asked. Pointers from GetImage and GetScaledImage do not
// outlive a paint, so this runs between paints.
size_t ReleaseImagesExcept(const std::vector<std::wstring>& files, const std::wstring& skinFolder);

// The font for a font id (see GlobalManager::GetFont), scaled by the display
// scale; a face the system lacks is replaced by a present one. Never null
// after start-up; `bold` tells whether it is bold.
Gdiplus::Font* GetGdiFont(const std::wstring& fontId, bool* bold);

// Frees every cached picture, scaled copy and font (and waits for fonts
// still being made ahead).
void FreeResources();

// Runs `task` on the picture thread, ahead of its pictures, where the
// process has more than one processor. False (and nothing runs) on a single
// processor or without a thread: the caller then does the work itself.
bool RunAhead(std::function<void()> task);
// Waits for every task given to RunAhead.
void WaitForWorkAhead();

// Loads and initialises the common controls once (tooltips need them).
void EnsureCommonControls();

// ---- For GlobalManager's start-up and shutdown -----------------------------------

// Makes the picture thread ready (GDI+ must be running) and ends it (before
// GDI+ shuts down).
void StartPictureThread();
void StopPictureThread();
// Has the fonts of `fonts` (global.xml's) made on the picture thread where
// another processor is free; GetGdiFont takes them.
void PrepareFontsAhead(const std::map<std::wstring, FontInfo>& fonts);
// Drops the fonts made by GetGdiFont: a font description changed.
void ForgetGdiFonts();
// Frees the fonts (part of FreeResources).
void FreeFonts();

}  // namespace ui
