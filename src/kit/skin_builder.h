// Builds a control tree from a skin document (XML, read with XmlLite).
// Elements map to control factories and attributes to setters through
// tables; see kit/README.md for the format. Problems (unknown elements and
// attributes, bad values) are collected and reported, never fatal.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/control.h"

namespace ui {

struct SkinDocument {
  std::unique_ptr<Control> root;  // null when the document has no control
  std::vector<std::pair<std::wstring, std::wstring>> windowAttributes;  // of <Window>
  std::vector<std::wstring> problems;
};

class SkinBuilder {
 public:
  // False when the file cannot be opened or is not well-formed XML.
  static bool BuildFromFile(const std::wstring& path, SkinDocument* document);
  static bool BuildFromText(const std::string& utf8, SkinDocument* document);
  // Creates an empty control of the element kind; null when unknown.
  static Control* CreateControl(const std::wstring& elementName);
  // Applies an attribute list (as class and default texts hold them) to `control`.
  static void ApplyAttributeList(Control* control, const std::wstring& attributes,
                                 std::vector<std::wstring>* problems);
};

}  // namespace ui
