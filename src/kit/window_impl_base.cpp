// WindowImplBase (kit/window.h): a window built from a skin file, read
// before the native window exists so its first frame's pictures decode
// while the system makes it.
#include "kit/window.h"

#include "base/string_util.h"
#include "kit/global_manager.h"
#include "kit/resources.h"
#include "kit/skin_builder.h"
#include "kit/window_parts.h"

namespace ui {
namespace {

// Has the pictures the next paint of `root` draws decoded ahead of it.
void PrefetchPaintedImages(const Control& root, const std::wstring& skinPath) {
  PrefetchImages(window_parts::PaintedImageFiles(root), skinPath);
}

}  // namespace

WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() { InvalidateWeakCallbacks(); }

void WindowImplBase::ReadSkin() {
  std::wstring folder = GetSkinFolder();
  std::wstring skinDir = GlobalManager::GetThemeDir() + folder;
  if (!skinDir.empty() && skinDir.back() != L'\\') skinDir += L'\\';
  skinFile_ = skinDir + GetSkinFile();
  SetSkinPath(skinDir);
  skin_ = std::make_unique<SkinDocument>();
  skinRead_ = SkinBuilder::BuildFromFile(skinFile_, skin_.get()) && skin_->root;
}

void WindowImplBase::OnBeforeCreate() {
  ReadSkin();
  if (skinRead_) PrefetchPaintedImages(*skin_->root, GetSkinPath());
}

bool WindowImplBase::OnCreate() {
  if (!skin_) ReadSkin();
  std::unique_ptr<SkinDocument> skin = std::move(skin_);
  if (!skinRead_) {
    GlobalManager::ShowMessageBox(nbase::FormatString(L"Failed to load xml file %s", skinFile_.c_str()), L"Duilib");
    return false;
  }
  SkinDocument& document = *skin;
  for (const auto& [name, value] : document.windowAttributes) {
    if (!SetAttribute(name, value)) {
      GlobalManager::Report(L"<Window> unknown attribute or bad value: " + name + L"=\"" + value + L"\"");
    }
  }
  AttachRoot(std::move(document.root));
  InitWindow();
  // The set-up may have changed pictures; those no longer shown are dropped
  // from the queue.
  PrefetchFirstFrame();
  return true;
}

void WindowImplBase::PrefetchFirstFrame() {
  if (Control* root = GetRoot()) PrefetchPaintedImages(*root, GetSkinPath());
}

LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return Window::HandleMessage(message, wParam, lParam);
}

void WindowImplBase::OnRootClick(EventArgs* args) {
  const std::wstring& name = args->pSender->GetName();
  if (name == L"closebtn") Close(IDOK);
  else if (name == L"minbtn") ::SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == L"maxbtn") ::SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == L"restorebtn") ::SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_RESTORE, 0);
}

}  // namespace ui
