// The builder: skin.xml (read with pugixml) to a control tree, and the window's attributes to
// its paint manager.
//
// skin.xml, in brief:
//   <Window size="cx,cy" minsize="cx,cy" caption="l,t,r,b" sizebox="l,t,r,b" roundcorner="cx,cy">
//     <Font id="N" name="family" size="px" bold="true|false" underline=".." default="true"/>
//     one root control, its children nested inside it
//   </Window>
// Classes: Control, Container, VerticalLayout, HorizontalLayout, Text (Label), Button, Option,
// Progress. Every control: name, text, width, height, maxwidth, maxheight, padding, visible,
// enabled, float + pos, bkcolor, hotbkcolor, pushedbkcolor, bordercolor, bordersize, borderround,
// textcolor, hottextcolor, pushedtextcolor, disabledbkcolor, disabledtextcolor, focuscolor, font,
// align (left|center|right), valign (top|vcenter|bottom), wordbreak, endellipsis, textpadding.
// Containers: inset, childpadding. Text: link, linkcolor, linkhovercolor, vscroll, scrollcolor,
// scrolltrackcolor. Button: glyph (close|min|max|restore), glyphcolor, disabledglyphcolor, shortcut
// (esc|enter). Option: group, selected, selectedbkcolor, selectedtextcolor. Progress: min, max,
// value, forecolor. Colours are #AARRGGBB or #RRGGBB.
#include <pugixml.hpp>

#include <cstring>

#include "platform/uikit/attributes.h"
#include "platform/uikit/resources.h"
#include "platform/uikit/text_encoding.h"
#include "platform/uikit/uikit.h"

namespace {

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

void ApplyWindowAttributes(const pugi::xml_node& window, CPaintManagerUI& manager) {
  RECT rc;
  SIZE size;
  if (uikit::ParseSize(window.attribute("size").value(), size))
    manager.SetInitSize(size.cx, size.cy);
  if (uikit::ParseSize(window.attribute("minsize").value(), size))
    manager.SetMinSize(size.cx, size.cy);
  if (uikit::ParseRect(window.attribute("caption").value(), rc)) manager.SetCaptionRect(rc);
  if (uikit::ParseRect(window.attribute("sizebox").value(), rc)) manager.SetSizeBox(rc);
  if (uikit::ParseSize(window.attribute("roundcorner").value(), size))
    manager.SetRoundCorner(size.cx, size.cy);
  DWORD focus = 0;
  if (uikit::ParseColor(window.attribute("focuscolor").value(), focus))
    manager.SetFocusColor(focus);
  for (pugi::xml_node font : window.children("Font")) {
    UIFont f;
    int id = 0;
    uikit::ParseInt(font.attribute("id").value(), id);
    f.family = font.attribute("name").value();
    uikit::ParseInt(font.attribute("size").value(), f.size);
    uikit::ParseBool(font.attribute("bold").value(), f.bold);
    uikit::ParseBool(font.attribute("underline").value(), f.underline);
    bool isDefault = false;
    uikit::ParseBool(font.attribute("default").value(), isDefault);
    manager.AddFont(id, f, isDefault);
  }
}

bool IsControlElement(const pugi::xml_node& node) {
  return node.type() == pugi::node_element && !Is(node.name(), "Font") &&
         !Is(node.name(), "Default");
}

CControlUI* Build(const pugi::xml_node& node, IDialogBuilderCallback* callback,
                  std::string& error) {
  CControlUI* control = callback ? callback->CreateControl(node.name()) : nullptr;
  if (!control) control = CDialogBuilder::CreateControlOfClass(node.name());
  if (!control) {
    error = std::string("unknown control class ") + node.name();
    return nullptr;
  }
  // skin.xml is UTF-8; controls hold their texts in the ANSI code page, as the program does.
  for (pugi::xml_attribute a : node.attributes())
    control->SetAttribute(a.name(), uikit::Utf8ToAnsi(a.value()).c_str());
  auto* container = dynamic_cast<CContainerUI*>(control);
  for (pugi::xml_node child : node.children()) {
    if (!IsControlElement(child)) continue;
    CControlUI* c = Build(child, callback, error);
    if (!c) {
      delete control;
      return nullptr;
    }
    if (container) {
      container->Add(c);
    } else {
      delete c;
    }
  }
  return control;
}

}  // namespace

CControlUI* CDialogBuilder::CreateControlOfClass(LPCSTR className) {
  if (!className) return nullptr;
  if (Is(className, "Control")) return new CControlUI;
  if (Is(className, "Container")) return new CContainerUI;
  if (Is(className, "VerticalLayout")) return new CVerticalLayoutUI;
  if (Is(className, "HorizontalLayout")) return new CHorizontalLayoutUI;
  if (Is(className, "Text") || Is(className, "Label")) return new CTextUI;
  if (Is(className, "Button")) return new CButtonUI;
  if (Is(className, "Option")) return new COptionUI;
  if (Is(className, "Progress")) return new CProgressUI;
  return nullptr;
}

CControlUI* CDialogBuilder::Create(STRINGorID xml, STRINGorID /*type*/,
                                   IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
  error_.clear();
  if (xml.IsId() || !xml.m_lpstr) {
    error_ = "layouts are named by file, not by resource number";
    return nullptr;
  }
  std::string text;
  if (xml.m_lpstr[0] == '<') {
    text = xml.m_lpstr;
  } else if (!uikit::ReadResource(xml.m_lpstr, text, error_)) {
    return nullptr;
  }
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) {
    error_ = std::string("bad layout: ") + parsed.description() + " at offset " +
             std::to_string(parsed.offset);
    return nullptr;
  }
  pugi::xml_node top = doc.document_element();
  pugi::xml_node rootNode = top;
  if (Is(top.name(), "Window")) {
    if (manager) ApplyWindowAttributes(top, *manager);
    rootNode = pugi::xml_node();
    for (pugi::xml_node child : top.children()) {
      if (IsControlElement(child)) {
        rootNode = child;
        break;
      }
    }
    if (!rootNode) {
      error_ = "the window has no control";
      return nullptr;
    }
  }
  CControlUI* root = Build(rootNode, callback, error_);
  if (!root) return nullptr;
  if (auto* container = dynamic_cast<CContainerUI*>(parent)) {
    container->Add(root);
  } else if (manager) {
    root->SetManager(manager, nullptr);
  }
  return root;
}
