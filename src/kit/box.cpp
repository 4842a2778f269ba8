#include "kit/box.h"

#include <algorithm>

#include "kit/attributes.h"
#include "kit/render.h"
#include "kit/window.h"

namespace ui {

bool Box::Add(std::unique_ptr<Control> control) { return AddAt(std::move(control), items_.size()); }

bool Box::AddAt(std::unique_ptr<Control> control, size_t index) {
  if (!control) return false;
  if (control->GetParent() || control.get() == this) {
    // Someone else owns it; deleting it here would leave them a dangling pointer.
    control.release();
    return false;
  }
  index = std::min(index, items_.size());
  Control* child = control.get();
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(control));
  child->SetWindow(GetWindow(), this);
  if (Box* box = dynamic_cast<Box*>(child)) box->AttachChildrenTo(GetWindow());
  Arrange();
  return true;
}

bool Box::Remove(Control* control) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() == control) {
      Arrange();
      items_.erase(it);
      return true;
    }
  }
  return false;
}

void Box::RemoveAll() {
  Arrange();
  items_.clear();
}

Control* Box::GetItemAt(size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }

int Box::GetItemIndex(const Control* control) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == control) return static_cast<int>(i);
  return -1;
}

void Box::AttachChildrenTo(Window* window) {
  for (auto& item : items_) {
    item->SetWindow(window, this);
    if (Box* box = dynamic_cast<Box*>(item.get())) box->AttachChildrenTo(window);
  }
}

void Box::SetPos(const RECT& rect) {
  Control::SetPos(rect);
  RECT padding = GetPadding();
  RECT area = {rect.left + padding.left, rect.top + padding.top, rect.right - padding.right,
               rect.bottom - padding.bottom};
  if (area.right < area.left) area.right = area.left;
  if (area.bottom < area.top) area.bottom = area.top;
  ArrangeChildren(area);
  PlaceFloating(rect);
}

RECT Box::FitInCell(const Control& child, const RECT& cell) {
  RECT margin = child.GetMargin();
  RECT inner = {cell.left + margin.left, cell.top + margin.top, cell.right - margin.right, cell.bottom - margin.bottom};
  int availW = std::max<int>(0, inner.right - inner.left), availH = std::max<int>(0, inner.bottom - inner.top);
  int w = child.GetFixedWidth() == Control::kAuto ? availW : child.GetFixedWidth();
  int h = child.GetFixedHeight() == Control::kAuto ? availH : child.GetFixedHeight();
  w = std::max(child.GetMinWidth(), std::min(w, child.GetMaxWidth()));
  h = std::max(child.GetMinHeight(), std::min(h, child.GetMaxHeight()));
  int x = inner.left, y = inner.top;
  if (child.GetHorAlign() == HorAlign::kCenter) x += (availW - w) / 2;
  else if (child.GetHorAlign() == HorAlign::kRight) x = inner.right - w;
  if (child.GetVerAlign() == VerAlign::kCenter) y += (availH - h) / 2;
  else if (child.GetVerAlign() == VerAlign::kBottom) y = inner.bottom - h;
  return RECT{x, y, x + w, y + h};
}

void Box::ArrangeChildren(const RECT& area) {
  for (auto& item : items_) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    item->SetPos(FitInCell(*item, area));
  }
}

void Box::PlaceFloating(const RECT& area) {
  for (auto& item : items_) {
    if (!item->IsFloat()) continue;
    RECT p = item->GetFloatPos();
    int w = item->GetFixedWidth() != kAuto ? item->GetFixedWidth() : p.right - p.left;
    int h = item->GetFixedHeight() != kAuto ? item->GetFixedHeight() : p.bottom - p.top;
    item->SetPos(RECT{area.left + p.left, area.top + p.top, area.left + p.left + w, area.top + p.top + h});
  }
}

namespace {

// Shares `total` among stretching children along one axis: each gets an
// equal share within its limits; what limits leave over goes to the rest.
// `fixed[i]` >= 0 marks a fixed length, `lo`/`hi` are the limits.
std::vector<int> Distribute(int total, const std::vector<int>& fixed, const std::vector<int>& lo,
                            const std::vector<int>& hi) {
  size_t n = fixed.size();
  std::vector<int> size(n, 0);
  std::vector<bool> settled(n, false);
  int left = total;
  size_t open = 0;
  for (size_t i = 0; i < n; ++i) {
    if (fixed[i] >= 0) {
      size[i] = std::max(lo[i], std::min(fixed[i], hi[i]));
      settled[i] = true;
      left -= size[i];
    } else {
      ++open;
    }
  }
  // Children that hit a limit take it; the others share again.
  bool changed = true;
  while (open > 0 && changed) {
    changed = false;
    int share = std::max(0, left) / static_cast<int>(open);
    for (size_t i = 0; i < n; ++i) {
      if (settled[i]) continue;
      int clamped = std::max(lo[i], std::min(share, hi[i]));
      if (clamped != share) {
        size[i] = clamped;
        settled[i] = true;
        left -= clamped;
        --open;
        changed = true;
      }
    }
  }
  if (open > 0) {
    int share = std::max(0, left) / static_cast<int>(open);
    int extra = std::max(0, left) - share * static_cast<int>(open);
    for (size_t i = 0; i < n; ++i) {
      if (settled[i]) continue;
      size[i] = share + (extra > 0 ? 1 : 0);
      if (extra > 0) --extra;
    }
  }
  return size;
}

// One arrangement serves both boxes: `axis` names the rectangle's sides and
// the child's sizes along the direction children follow each other.
struct Axis {
  LONG RECT::*begin;
  LONG RECT::*end;
  int (Control::*fixed)() const;
  int (Control::*min)() const;
  int (Control::*max)() const;
};

const Axis kVertical = {&RECT::top, &RECT::bottom, &Control::GetFixedHeight, &Control::GetMinHeight,
                        &Control::GetMaxHeight};
const Axis kHorizontal = {&RECT::left, &RECT::right, &Control::GetFixedWidth, &Control::GetMinWidth,
                          &Control::GetMaxWidth};

}  // namespace

void Box::ArrangeAlong(Flow direction, const RECT& area) {
  const Axis& axis = direction == Flow::kTopToBottom ? kVertical : kHorizontal;
  std::vector<Control*> flow;
  for (auto& item : items_)
    if (item->IsVisible() && !item->IsFloat()) flow.push_back(item.get());
  std::vector<int> fixed, lo, hi;
  int margins = 0;
  for (Control* c : flow) {
    RECT m = c->GetMargin();
    margins += m.*axis.begin + m.*axis.end;
    fixed.push_back((c->*axis.fixed)());
    lo.push_back((c->*axis.min)());
    hi.push_back((c->*axis.max)());
  }
  std::vector<int> lengths = Distribute(area.*axis.end - area.*axis.begin - margins, fixed, lo, hi);
  LONG at = area.*axis.begin;
  for (size_t i = 0; i < flow.size(); ++i) {
    RECT m = flow[i]->GetMargin();
    RECT cell = area;
    cell.*axis.begin = at;
    cell.*axis.end = at + m.*axis.begin + lengths[i] + m.*axis.end;
    RECT placed = FitInCell(*flow[i], cell);
    placed.*axis.begin = at + m.*axis.begin;
    placed.*axis.end = placed.*axis.begin + lengths[i];
    flow[i]->SetPos(placed);
    at = cell.*axis.end;
  }
}

void VBox::ArrangeChildren(const RECT& area) { ArrangeAlong(Flow::kTopToBottom, area); }

void HBox::ArrangeChildren(const RECT& area) { ArrangeAlong(Flow::kLeftToRight, area); }

Control* Box::FindControlAt(POINT pt) {
  RECT pos = GetPos();
  if (!IsVisible() || !::PtInRect(&pos, pt)) return nullptr;
  // Later children paint on top, so they are hit first.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (Control* hit = (*it)->FindControlAt(pt)) return hit;
  }
  return IsMouseEnabled() ? this : nullptr;
}

Control* Box::FindSubControl(const std::wstring& name) {
  if (GetName() == name) return this;
  for (auto& item : items_) {
    if (Control* found = item->FindSubControl(name)) return found;
  }
  return nullptr;
}

void Box::SetEnabled(bool enabled) {
  Control::SetEnabled(enabled);
  for (auto& item : items_) item->SetEnabled(enabled);
}

bool Box::SetAttribute(const std::wstring& name, const std::wstring& value) {
  return Control::SetAttribute(name, value);
}

void Box::ListPaintedImages(std::vector<std::wstring>* descriptions) const {
  if (!IsPainted()) return;
  Control::ListPaintedImages(descriptions);
  for (const auto& item : items_) item->ListPaintedImages(descriptions);
}

void Box::PaintChildren(Gdiplus::Graphics& graphics, const RECT& dirty) {
  for (auto& item : items_) item->Paint(graphics, dirty);
}

}  // namespace ui
