#include "kit/skin_builder.h"

#include "base/string_util.h"
#include "kit/attributes.h"
#include "kit/box.h"
#include "kit/global_manager.h"
#include "kit/image_description.h"
#include "kit/label.h"
#include "kit/xml_document.h"

namespace ui {

bool ApplyResourceElement(const XmlElement& element);  // global_manager.cpp

namespace {

struct ControlFactory {
  const wchar_t* element;
  Control* (*create)();
};

const ControlFactory kFactories[] = {
    {L"Control", [] { return new Control(); }},
    {L"Box", []() -> Control* { return new Box(); }},
    {L"VBox", []() -> Control* { return new VBox(); }},
    {L"HBox", []() -> Control* { return new HBox(); }},
    {L"Label", []() -> Control* { return new Label(); }},
    {L"Button", []() -> Control* { return new Button(); }},
    {L"CheckBox", []() -> Control* { return new CheckBox(); }},
    {L"Progress", []() -> Control* { return new Progress(); }},
};

void AddProblem(std::vector<std::wstring>* problems, const std::wstring& problem) {
  GlobalManager::Report(problem);
  if (problems) problems->push_back(problem);
}

void ApplyAttribute(Control* control, const std::wstring& element, int line, const std::wstring& name,
                    const std::wstring& value, std::vector<std::wstring>* problems) {
  if (!control->SetAttribute(name, value)) {
    AddProblem(problems, nbase::FormatString(L"line %d: <%ls> unknown attribute or bad value: %ls=\"%ls\"", line,
                                             element.c_str(), name.c_str(), value.c_str()));
  }
}

std::unique_ptr<Control> BuildControl(const XmlElement& element, std::vector<std::wstring>* problems) {
  std::unique_ptr<Control> owned(SkinBuilder::CreateControl(element.name));
  Control* control = owned.get();
  if (!control) {
    AddProblem(problems, nbase::FormatString(L"line %d: unknown element <%ls> skipped", element.line,
                                             element.name.c_str()));
    return nullptr;
  }
  std::wstring defaults = GlobalManager::GetDefaultAttributes(element.name);
  if (!defaults.empty()) SkinBuilder::ApplyAttributeList(control, defaults, problems);
  if (const std::wstring* className = element.Find(L"class")) {
    std::wstring attributes = GlobalManager::GetClassAttributes(*className);
    if (attributes.empty()) {
      AddProblem(problems, nbase::FormatString(L"line %d: unknown class \"%ls\"", element.line, className->c_str()));
    } else {
      SkinBuilder::ApplyAttributeList(control, attributes, problems);
    }
  }
  for (const auto& [name, value] : element.attributes) {
    if (name == L"class") continue;
    ApplyAttribute(control, element.name, element.line, name, value, problems);
  }
  Box* box = dynamic_cast<Box*>(control);
  for (const XmlElement& child : element.children) {
    if (!box) {
      AddProblem(problems, nbase::FormatString(L"line %d: <%ls> cannot hold <%ls>", child.line, element.name.c_str(),
                                               child.name.c_str()));
      continue;
    }
    if (std::unique_ptr<Control> built = BuildControl(child, problems)) box->Add(std::move(built));
  }
  return owned;
}

bool BuildFromElement(const XmlElement& root, SkinDocument* document) {
  document->root.reset();
  document->windowAttributes.clear();
  if (root.name != L"Window") {
    AddProblem(&document->problems, L"the document element is <" + root.name + L">, not <Window>");
    return false;
  }
  bool scaled = true;
  for (const auto& attribute : root.attributes) {
    if (attribute.first == L"scaled") {
      if (!ParseBoolValue(attribute.second, &scaled))
        AddProblem(&document->problems, L"<Window> bad value: scaled=\"" + attribute.second + L"\"");
    } else {
      document->windowAttributes.push_back(attribute);
    }
  }
  bool previous = ScaleSkinLengths();
  SetScaleSkinLengths(scaled);
  for (const XmlElement& child : root.children) {
    if (ApplyResourceElement(child)) continue;
    std::unique_ptr<Control> control = BuildControl(child, &document->problems);
    if (!control) continue;
    if (document->root) {
      AddProblem(&document->problems,
                 nbase::FormatString(L"line %d: a second root control is ignored", child.line));
      continue;
    }
    document->root = std::move(control);
  }
  SetScaleSkinLengths(previous);
  return true;
}

}  // namespace

Control* SkinBuilder::CreateControl(const std::wstring& elementName) {
  for (const ControlFactory& factory : kFactories) {
    if (elementName == factory.element) return factory.create();
  }
  const GlobalManager::CreateControlCallback& callback = GlobalManager::GetCreateControlCallback();
  return callback ? callback(elementName) : nullptr;
}

void SkinBuilder::ApplyAttributeList(Control* control, const std::wstring& attributes,
                                     std::vector<std::wstring>* problems) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  if (!ParseAttributeList(attributes, &pairs)) AddProblem(problems, L"broken attribute list: " + attributes);
  for (const auto& [name, value] : pairs) ApplyAttribute(control, control->GetType(), 0, name, value, problems);
}

bool SkinBuilder::BuildFromFile(const std::wstring& path, SkinDocument* document) {
  XmlElement root;
  std::wstring error;
  if (!ParseXmlFile(path, &root, &error)) {
    AddProblem(&document->problems, error);
    return false;
  }
  return BuildFromElement(root, document);
}

bool SkinBuilder::BuildFromText(const std::string& utf8, SkinDocument* document) {
  XmlElement root;
  std::wstring error;
  if (!ParseXmlText(utf8, &root, &error)) {
    AddProblem(&document->problems, error);
    return false;
  }
  return BuildFromElement(root, document);
}

}  // namespace ui
