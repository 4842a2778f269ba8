// The sample window of the toolkit's tests: built from tests/kit/skin.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace kit_test {

class SampleWindow : public ui::WindowImplBase {
 public:
  explicit SampleWindow(std::wstring skinFile = L"sample.xml", std::wstring className = L"kit_sample")
      : skinFile_(std::move(skinFile)), className_(std::move(className)) {}

  // Filled while the window lives; the object is deleted by the toolkit.
  std::function<void(const std::wstring& sender)> onClick;
  std::function<void(WPARAM result)> onCloseMessage;
  std::function<void()> onFinal;
  bool initWindowRan = false;

 protected:
  std::wstring GetWindowClassName() const override { return className_; }
  std::wstring GetSkinFolder() override { return L"sample"; }
  std::wstring GetSkinFile() override { return skinFile_; }
  void InitWindow() override {
    initWindowRan = FindControl<ui::Button>(L"ok") != nullptr;
    AttachBubbledClick(ToWeakCallback([this](ui::EventArgs* args) {
      if (onClick) onClick(args->pSender->GetName());
      return false;
    }));
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CLOSE && onCloseMessage) onCloseMessage(wParam);
    return ui::WindowImplBase::HandleMessage(message, wParam, lParam);
  }
  void OnFinalMessage(HWND hwnd) override {
    if (onFinal) onFinal();
    ui::WindowImplBase::OnFinalMessage(hwnd);
  }

 private:
  std::wstring skinFile_, className_;
};

}  // namespace kit_test
