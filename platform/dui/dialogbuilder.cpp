/*
 * Turns a skin into a control tree. ParseDocument reads a file of the skin resources or XML text
 * with pugixml, and BuildDocument walks its top-level elements. Parse then recurses through each
 * element: it makes a control by tag, sets the manager's default attributes and then the element's
 * own, builds the children into it and adds it to the parent's container. Includes re-enter
 * ParseDocument one level deeper. The outermost document of the last Create(xml) is kept in
 * m_pDocument, so the second Create can build it again while WideOf caches each node's wide texts.
 * m_sError holds the last problem met, even when a root is still returned.
 */
#include "platform/dui/dialogbuilder.h"

#include <functional>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/debugoutput.h"
#include "platform/dui/button.h"
#include "platform/dui/container.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/edit.h"
#include "platform/dui/gifanim.h"
#include "platform/dui/horizontallayout.h"
#include "platform/dui/label.h"
#include "platform/dui/list.h"
#include "platform/dui/option.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/progress.h"
#include "platform/dui/tablayout.h"
#include "platform/dui/text.h"
#include "platform/dui/tilelayout.h"
#include "platform/dui/treeview.h"
#include "platform/dui/uiparse.h"
#include "platform/dui/verticallayout.h"

namespace dui {

// Attributes are kept as pairs in document order, so SetAttribute sees them in the order the skin
// writes them.
struct CDialogBuilder::WideNode {
    std::wstring tag;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
};

struct CDialogBuilder::Document {
    pugi::xml_document xml;
    // Keyed by pugixml's internal node pointer, which identifies a node for as long as xml lives.
    std::unordered_map<const void*, WideNode> wide;
};

namespace {

// Includes deeper than this are taken for a cycle.
constexpr int kMaxIncludeDepth = 16;

// Tags the toolkit makes itself; they are looked up before the control factory, so a factory
// registration never takes over one of these tags.
const std::map<std::wstring, std::function<CControlUI*()>, std::less<>>& BuiltinClasses() {
    static const std::map<std::wstring, std::function<CControlUI*()>, std::less<>> classes = {
        {L"Control", [] { return new CControlUI; }},
        {L"Container", [] { return new CContainerUI; }},
        {L"VerticalLayout", [] { return new CVerticalLayoutUI; }},
        {L"HorizontalLayout", [] { return new CHorizontalLayoutUI; }},
        {L"TabLayout", [] { return new CTabLayoutUI; }},
        {L"TileLayout", [] { return new CTileLayoutUI; }},
        {L"Label", [] { return new CLabelUI; }},
        {L"Text", [] { return new CTextUI; }},
        {L"Button", [] { return new CButtonUI; }},
        {L"Option", [] { return new COptionUI; }},
        {L"CheckBox", [] { return new CCheckBoxUI; }},
        {L"Edit", [] { return new CEditUI; }},
        {L"RichEdit", [] { return new CRichEditUI; }},
        {L"Progress", [] { return new CProgressUI; }},
        {L"GifAnim", [] { return new CGifAnimUI; }},
        {L"List", [] { return new CListUI; }},
        {L"ListHeader", [] { return new CListHeaderUI; }},
        {L"ListHeaderItem", [] { return new CListHeaderItemUI; }},
        {L"ListLabelElement", [] { return new CListLabelElementUI; }},
        {L"ListTextElement", [] { return new CListTextElementUI; }},
        {L"ListContainerElement", [] { return new CListContainerElementUI; }},
        {L"TreeView", [] { return new CTreeViewUI; }},
        {L"TreeNode", [] { return new CTreeNodeUI; }},
    };
    return classes;
}

bool IsXmlText(std::wstring_view xml) {
    size_t i = 0;
    while (i < xml.size() &&
           (xml[i] == L' ' || xml[i] == L'\t' || xml[i] == L'\r' || xml[i] == L'\n' || xml[i] == 0xFEFF))
        ++i;
    return i < xml.size() && xml[i] == L'<';
}

// An include names a file of the skin itself: a relative name that stays inside the skin's
// resources. The skin's text must not choose what else on the machine is read.
bool IsSkinFileName(std::wstring_view name) {
    if (name.empty() || name.front() == L'/' || name.front() == L'\\' || IsXmlText(name)) return false;
    size_t start = 0;
    // Splits on either slash and rejects any part that is exactly "..": "sub/../x.xml" fails,
    // "a..b.xml" passes; a trailing separator yields a last empty part, and start = size + 1 ends
    // the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of(L"/\\", start);
        if (end == std::wstring_view::npos) end = name.size();
        const std::wstring_view part = name.substr(start, end - start);
        if (part == L"..") return false;
        start = end + 1;
    }
    return true;
}

std::wstring Name(const pugi::xml_node& node) {
    return FromUtf8(node.name());
}
std::wstring Value(const pugi::xml_attribute& attr) {
    return FromUtf8(attr.value());
}

}  // namespace

CControlUI* CDialogBuilder::Create(std::wstring_view xml, const wchar_t*, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
    // Kept for CreateByTag through the whole build, includes included.
    m_pCallback = pCallback;
    m_sError.clear();
    CControlUI* root = nullptr;
    // False means the skin could not be read or parsed, and m_sError already says why.
    if (!ParseDocument(xml, pParent, pManager, 0, &root)) return nullptr;
    if (root == nullptr && m_sError.empty()) m_sError = L"the skin holds no control";
    return root;
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
    m_pCallback = pCallback;
    m_sError.clear();
    if (!m_pDocument) {
        m_sError = L"no skin was read before";
        return nullptr;
    }
    // The document stays alive for the build even if a callback builds with this builder again.
    const std::shared_ptr<Document> document = m_pDocument;
    CControlUI* root = nullptr;
    // BuildDocument always returns true, so only a missing root counts as failure here.
    BuildDocument(document->xml, pParent, pManager, 0, &root);
    if (root == nullptr && m_sError.empty()) m_sError = L"the skin holds no control";
    return root;
}

CControlUI* CDialogBuilder::CreateByTag(std::wstring_view tag) {
    const auto& builtins = BuiltinClasses();
    auto it = builtins.find(tag);
    if (it != builtins.end()) return it->second();
    if (CControlUI* control = CControlFactory::GetInstance()->CreateControl(tag)) return control;
    // The callback gets a null-terminated copy, since the view need not end in a terminator.
    if (m_pCallback != nullptr) return m_pCallback->CreateControl(std::wstring(tag).c_str());
    return nullptr;
}

bool CDialogBuilder::ParseDocument(std::wstring_view xml, CControlUI* pParent, CPaintManagerUI* pManager,
                                   int depth, CControlUI** root) {
    // depth counts includes, not element nesting: a file that includes itself fails at depth 17,
    // and the message shows the first 64 characters of its name.
    if (depth > kMaxIncludeDepth) {
        m_sError = L"includes nest too deep: " + std::wstring(xml.substr(0, 64));
        return false;
    }
    auto document = std::make_shared<Document>();
    pugi::xml_document& doc = document->xml;
    pugi::xml_parse_result parsed;
    std::wstring source;
    // XML text goes to pugixml as UTF-8; a file's bytes go as read, and encoding_auto lets pugixml
    // detect their encoding.
    if (IsXmlText(xml)) {
        std::string utf8 = ToUtf8(xml);
        parsed = doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
        source = L"XML text";
    } else {
        std::vector<unsigned char> bytes;
        if (!CPaintManagerUI::LoadResourceFile(xml, bytes)) {
            m_sError = L"skin file not found or not readable: " + std::wstring(xml);
            return false;
        }
        parsed = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
        source = std::wstring(xml);
    }
    if (!parsed) {
        m_sError =
            source + L": " + FromUtf8(parsed.description()) + L" at offset " + std::to_wstring(parsed.offset);
        return false;
    }
    // Only the outermost document replaces m_pDocument, and it does so before the build, so WideOf
    // caches its nodes but not included ones; a failed read leaves the earlier document in place.
    if (depth == 0) m_pDocument = document;
    return BuildDocument(doc, pParent, pManager, depth, root);
}

bool CDialogBuilder::BuildDocument(const pugi::xml_document& doc, CControlUI* pParent,
                                   CPaintManagerUI* pManager, int depth, CControlUI** root) {
    // Comments, declarations and other non-element nodes are skipped; the element children of a
    // Window are built as top-level controls.
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        if (Name(node) == L"Window") {
            ApplyWindow(node, pManager);
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                if (child.type() != pugi::node_element) continue;
                KeepTopLevel(Parse(child, pParent, pManager, depth), pParent, root);
            }
        } else {
            KeepTopLevel(Parse(node, pParent, pManager, depth), pParent, root);
        }
    }
    return true;
}

void CDialogBuilder::KeepTopLevel(CControlUI* control, CControlUI* pParent, CControlUI** root) {
    // A tag that made nothing (Font, Default, Image, an unknown or refused one) is passed over.
    if (control == nullptr) return;
    if (*root == nullptr) {
        *root = control;
        return;
    }
    // With a parent, every top-level control is the parent's child. Without one, the caller gets
    // the first control only, and nothing would ever free the others: they are dropped here.
    if (pParent != nullptr) return;
    m_sError =
        L"a skin without a parent holds one top-level control; dropped a second: " + control->GetClass();
    platform::OutputDebugString(L"CDialogBuilder: " + m_sError + L"\n");
    delete control;
}

void CDialogBuilder::ApplyWindow(const pugi::xml_node& window, CPaintManagerUI* pManager) {
    // Without a manager the window's attributes are ignored; otherwise each is passed on in
    // document order.
    if (pManager == nullptr) return;
    for (pugi::xml_attribute attr = window.first_attribute(); attr; attr = attr.next_attribute()) {
        pManager->SetWindowAttribute(FromUtf8(attr.name()), Value(attr));
    }
}

CControlUI* CDialogBuilder::Parse(const pugi::xml_node& node, CControlUI* pParent, CPaintManagerUI* pManager,
                                  int depth) {
    // scratch lives in this frame, so the reference WideOf returns stays valid for the whole call
    // even for an included node.
    WideNode scratch;
    const WideNode& wide = WideOf(node, scratch);
    const std::wstring& tag = wide.tag;
    // Builds the file count times into the same parent and returns the first control made; without
    // a parent, KeepTopLevel frees every further copy, and a count of zero or less builds nothing.
    if (tag == L"Include") {
        std::wstring file = Value(node.attribute("source"));
        if (!IsSkinFileName(file)) {
            m_sError = L"include source is not a file of the skin: " + file;
            return nullptr;
        }
        int count = node.attribute("count") ? ParseInt(Value(node.attribute("count"))) : 1;
        CControlUI* first = nullptr;
        for (int i = 0; i < count; ++i) {
            CControlUI* made = nullptr;
            // A failed read stops the repeats but keeps what was already built, with m_sError
            // telling why.
            if (!ParseDocument(file, pParent, pManager, depth + 1, &made)) return first;
            KeepTopLevel(made, pParent, &first);
        }
        return first;
    }
    if (tag == L"Font") {
        if (pManager == nullptr) return nullptr;
        // Without an id the font takes the next index, GetFontCount(); without a size it is 12,
        // and a default font is also made the manager's default.
        int id = node.attribute("id") ? ParseInt(Value(node.attribute("id"))) : pManager->GetFontCount();
        std::wstring name = Value(node.attribute("name"));
        int size = node.attribute("size") ? ParseInt(Value(node.attribute("size"))) : 12;
        bool bold = ParseBool(Value(node.attribute("bold")));
        bool underline = ParseBool(Value(node.attribute("underline")));
        bool italic = ParseBool(Value(node.attribute("italic")));
        pManager->AddFont(id, name, size, bold, underline, italic);
        if (ParseBool(Value(node.attribute("default"))))
            pManager->SetDefaultFont(name, size, bold, underline, italic);
        return nullptr;
    }
    if (tag == L"Default") {
        if (pManager != nullptr) {
            // Stored by tag in the manager, so each control of that tag made later starts from
            // this list.
            pManager->AddDefaultAttributeList(Value(node.attribute("name")), Value(node.attribute("value")));
        }
        return nullptr;
    }
    // Image entries make no control and are not read here.
    if (tag == L"Image") return nullptr;

    CControlUI* control = CreateByTag(tag);
    if (control == nullptr) {
        // An unknown tag and its subtree are left out; the rest of the skin still shows.
        m_sError = L"unknown control class: " + tag;
        return nullptr;
    }
    if (pManager != nullptr) {
        // Defaults go first, so an element's own attribute, set after, has the last word for any
        // name both give.
        if (const auto* defaults = pManager->GetDefaultAttributes(tag))
            for (const auto& [name, value] : *defaults) control->SetAttribute(name, value);
    }
    for (const auto& [name, value] : wide.attributes) control->SetAttribute(name, value);
    // Children are built into this control before it joins its parent; a child the control cannot
    // hold is freed with an error by the child's own Parse.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        Parse(child, control, pManager, depth);
    }
    if (pParent != nullptr) {
        // The cast relies on GetInterface giving the CContainerUI part for "Container"; a parent
        // that is no container gives null, and the control is freed.
        auto* container = static_cast<CContainerUI*>(pParent->GetInterface(L"Container"));
        if (container == nullptr || !container->Add(control)) {
            m_sError = L"a " + Name(node.parent()) + L" cannot hold a " + tag;
            delete control;
            return nullptr;
        }
    }
    return control;
}

const CDialogBuilder::WideNode& CDialogBuilder::WideOf(const pugi::xml_node& node, WideNode& scratch) {
    auto convert = [&node](WideNode& out) {
        out.tag = Name(node);
        for (pugi::xml_attribute attr = node.first_attribute(); attr; attr = attr.next_attribute())
            out.attributes.emplace_back(FromUtf8(attr.name()), Value(attr));
    };
    // Nodes of any other document, such as an include or a document a nested Create has since put
    // in m_pDocument, are converted afresh into scratch on every visit.
    if (!m_pDocument || node.root() != m_pDocument->xml) {
        convert(scratch);
        return scratch;
    }
    // try_emplace adds an empty entry once per node and the first visit fills it; unordered_map
    // keeps element addresses through rehashing, so the returned reference holds while the
    // document lives.
    auto [it, added] = m_pDocument->wide.try_emplace(node.internal_object());
    if (added) convert(it->second);
    return it->second;
}

}  // namespace dui
