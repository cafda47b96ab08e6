#pragma once
// CDialogBuilder: makes a control tree from a skin: a file of the skin resources (the compiled-in
// archive or the skin folder) or XML text. The <Window> tag's attributes, its <Font> and <Default>
// entries go to the paint manager; <Include source="file.xml"/> inserts another skin file in
// place. Tags name the toolkit's classes ("Button", "TabLayout", ...); others are asked of the
// control factory, then of the callback. Controls are built detached (no notifications while the
// skin loads) and get the manager when the tree is attached. Null when the skin is missing, not
// well-formed XML, or holds no control. Without a parent the result is the first top-level control;
// any further one is freed with a log line, since nothing else would own it.

#include <memory>
#include <string>
#include <string_view>

#include "platform/dui/control.h"
#include "platform/dui/uievents.h"

namespace pugi {
class xml_node;
class xml_document;
}  // namespace pugi

namespace dui {

class CPaintManagerUI;

class CDialogBuilder {
public:
    // xml: a skin file name, or XML text when it starts with '<'.
    CControlUI* Create(std::wstring_view xml, const wchar_t* type = nullptr,
                       IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    // Builds again from the skin the last Create above read, without reading or parsing it again:
    // for a template made many times (a row of a long list). Includes are read as they come.
    CControlUI* Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    // Why the last Create returned null ("" after a success).
    const std::wstring& GetLastErrorMessage() const { return m_sError; }

private:
    CControlUI* Parse(const pugi::xml_node& node, CControlUI* pParent, CPaintManagerUI* pManager, int depth);
    CControlUI* CreateByTag(std::wstring_view tag);
    bool ParseDocument(std::wstring_view xml, CControlUI* pParent, CPaintManagerUI* pManager, int depth,
                       CControlUI** root);
    bool BuildDocument(const pugi::xml_document& doc, CControlUI* pParent, CPaintManagerUI* pManager,
                       int depth, CControlUI** root);
    // Takes a control built at the top of a document (or of an include): the first becomes the
    // root; later ones belong to the parent, or are freed when there is none to hold them.
    void KeepTopLevel(CControlUI* control, CControlUI* pParent, CControlUI** root);
    void ApplyWindow(const pugi::xml_node& window, CPaintManagerUI* pManager);

    // A node's tag and attributes as wide text.
    struct WideNode;
    // A document read by Create, with its nodes' wide texts as they are first built: a template
    // built a thousand times converts its texts once.
    struct Document;
    // The node's wide texts: those kept with the last document read, or made into `scratch` for a
    // node of any other (an include).
    const WideNode& WideOf(const pugi::xml_node& node, WideNode& scratch);

    IDialogBuilderCallback* m_pCallback = nullptr;
    std::wstring m_sError;
    // The last document a Create read from its first argument.
    std::shared_ptr<Document> m_pDocument;
};

}  // namespace dui
