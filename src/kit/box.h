// Containers: Box stacks its children on top of each other (each fills the
// box less its margins), VBox arranges them top to bottom and HBox left to
// right, in skin order. Hidden children take no space. Children with a fixed
// size keep it; the others share the space left over equally, within their
// minimum and maximum sizes.
#pragma once

#include <memory>
#include <vector>

#include "kit/control.h"

namespace ui {

class Box : public Control {
 public:
  std::wstring GetType() const override { return L"Box"; }

  // Takes ownership; false when null, when it is this box or when it is
  // already placed elsewhere (then its parent keeps it: it is not deleted).
  bool Add(std::unique_ptr<Control> control);
  bool AddAt(std::unique_ptr<Control> control, size_t index);
  // Deletes the child.
  bool Remove(Control* control);
  void RemoveAll();
  size_t GetCount() const { return items_.size(); }
  Control* GetItemAt(size_t index) const;
  int GetItemIndex(const Control* control) const;

  void SetPos(const RECT& rect) override;
  Control* FindControlAt(POINT pt) override;
  Control* FindSubControl(const std::wstring& name) override;
  void SetEnabled(bool enabled) override;
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // Hands the window to every child (the skin parser builds trees first).
  void AttachChildrenTo(Window* window);

 protected:
  // Places the non-floating, visible children inside `area`.
  virtual void ArrangeChildren(const RECT& area);
  void PlaceFloating(const RECT& area);
  void PaintChildren(Gdiplus::Graphics& graphics, const RECT& dirty) override;
  void ListPaintedImages(std::vector<std::wstring>* descriptions) const override;
  // The child's rectangle inside `cell` after margins, size limits, alignment.
  static RECT FitInCell(const Control& child, const RECT& cell);
  // Lays the children out one after another (VBox, HBox).
  enum class Flow { kTopToBottom, kLeftToRight };
  void ArrangeAlong(Flow flow, const RECT& area);

  std::vector<std::unique_ptr<Control>> items_;
};

class VBox : public Box {
 public:
  std::wstring GetType() const override { return L"VBox"; }

 protected:
  void ArrangeChildren(const RECT& area) override;
};

class HBox : public Box {
 public:
  std::wstring GetType() const override { return L"HBox"; }

 protected:
  void ArrangeChildren(const RECT& area) override;
};

}  // namespace ui
