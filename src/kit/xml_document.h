// A small element tree read with XmlLite (loaded at run time: the cross tool
// chain has its header but no import library). Internal to the toolkit.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ui {

struct XmlElement {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  std::vector<XmlElement> children;
  int line = 0;

  const std::wstring* Find(const std::wstring& attribute) const {
    for (const auto& a : attributes)
      if (a.first == attribute) return &a.second;
    return nullptr;
  }
};

// False when the source cannot be read or is not well-formed; `error` then
// says why.
bool ParseXmlFile(const std::wstring& path, XmlElement* root, std::wstring* error);
bool ParseXmlText(const std::string& bytes, XmlElement* root, std::wstring* error);

}  // namespace ui
