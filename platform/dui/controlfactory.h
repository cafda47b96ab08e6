#pragma once
// CControlFactory: the process-wide table of control classes that programs add to the toolkit.
// A program registers its custom controls by class name ("CVideoControlUI") before it loads a
// skin; a skin tag names the class without the leading "C" and the trailing "UI"
// ("VideoControl").

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace dui {

class CControlUI;

class CControlFactory {
public:
    using CreateClass = std::function<CControlUI*()>;

    static CControlFactory* GetInstance();

    // Replaces an earlier registration of the same name.
    void RegistControl(std::wstring_view className, CreateClass create);
    void UnregistControl(std::wstring_view className);
    // A new control of the registered class, or null. Takes the class name or the skin tag.
    CControlUI* CreateControl(std::wstring_view name) const;

private:
    std::map<std::wstring, CreateClass, std::less<>> m_classes;
};

}  // namespace dui
