// Shared drawing resources of the toolkit: pictures and fonts, cached for
// the life of the toolkit. Internal; user-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "kit/render.h"

namespace ui {

// The picture `file`, looked up in `skinFolder` (ending with a backslash)
// first, then in the theme folder, as premultiplied ARGB. Null when missing
// (reported once per file).
Gdiplus::Bitmap* GetImage(const std::wstring& file, const std::wstring& skinFolder);

// Starts decoding these pictures (looked up as GetImage does) on the
// toolkit's picture thread, in this order, so that a paint soon after finds
// them ready. Replaces the pictures still waiting from an earlier call.
void PrefetchImages(const std::vector<std::wstring>& files, const std::wstring& skinFolder);

// The font for a font id (see GlobalManager::GetFont), scaled by the display
// scale; a face the system lacks is replaced by a present one. Never null
// after start-up; `bold` tells whether it is bold.
Gdiplus::Font* GetGdiFont(const std::wstring& fontId, bool* bold);

void FreeResources();

// Loads and initialises the common controls once (tooltips need them).
void EnsureCommonControls();

}  // namespace ui
