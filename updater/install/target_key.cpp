#include "updater/install/target_key.h"

std::string TargetKey(const std::string& name) {
  std::string key;
  std::string component;
  auto endComponent = [&] {
    while (!component.empty() && (component.back() == '.' || component.back() == ' '))
      component.pop_back();
    if (component.empty()) return;
    if (!key.empty()) key += '\\';
    key += component;
    component.clear();
  };
  for (char c : name) {
    if (c == '\\' || c == '/') {
      endComponent();
    } else {
      component += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  endComponent();
  return key;
}
