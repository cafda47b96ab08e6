/*
 * Keeps one process-wide map from class name to creator; a registration replaces any earlier one
 * of the same name, and CreateControl tries the name as given before the wrapped form.
 */
#include "platform/dui/controlfactory.h"

namespace dui {

CControlFactory* CControlFactory::GetInstance() {
    static CControlFactory factory;
    return &factory;
}

void CControlFactory::RegistControl(std::wstring_view className, CreateClass create) {
    m_classes[std::wstring(className)] = std::move(create);
}

void CControlFactory::UnregistControl(std::wstring_view className) {
    auto it = m_classes.find(className);
    if (it != m_classes.end()) m_classes.erase(it);
}

CControlUI* CControlFactory::CreateControl(std::wstring_view name) const {
    auto it = m_classes.find(name);
    // A skin tag such as "VideoControl" is retried as "CVideoControlUI".
    if (it == m_classes.end()) it = m_classes.find(L"C" + std::wstring(name) + L"UI");
    if (it == m_classes.end() || !it->second) return nullptr;
    return it->second();
}

}  // namespace dui
