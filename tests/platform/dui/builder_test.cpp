// Skins into trees: the archive and the folder, <Window> settings, fonts, default attributes,
// includes, custom controls, templates built from XML text, and the failures that give null.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "duifixture_archive.h"
#include "duitest.h"
#include "platform/dui/button.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/label.h"
#include "platform/dui/list.h"
#include "platform/dui/tilelayout.h"
#include "platform/dui/verticallayout.h"

namespace duitest {
namespace {

// SetResourceZip and SetResourcePath are static settings on CPaintManagerUI; TearDown resets them
// after each test so none leaks into the next.
class Resources : public ::testing::Test {
protected:
    void TearDown() override { CPaintManagerUI::ResetResources(); }
};

// Shared by the archive and folder tests, so both sources must build the same tree with the same
// window settings.
void ExpectMainSkin(Window& w) {
    ASSERT_NE(w.root, nullptr) << w.error;
    EXPECT_EQ(w.pm.GetInitSize(), (SIZE{400, 300}));
    EXPECT_EQ(w.pm.GetCaptionRect(), (RECT{0, 0, 0, 30}));
    EXPECT_EQ(w.pm.GetSizeBox(), (RECT{5, 5, 5, 5}));
    EXPECT_EQ(w.pm.GetMinInfo(), (SIZE{200, 150}));
    EXPECT_EQ(w.pm.GetRoundCorner(), (SIZE{3, 3}));
    EXPECT_TRUE(w.pm.GetShadow().show);
    EXPECT_EQ(w.pm.GetShadow().size, 5);
    EXPECT_EQ(w.pm.GetShadow().color, 0xFF0E0E0Eu);
    EXPECT_EQ(w.pm.GetShadow().darkness, 45);
    EXPECT_EQ(w.pm.GetFontInfo(1).sFontName, L"微软雅黑");
    EXPECT_EQ(w.pm.GetFontInfo(1).iSize, 20);
    EXPECT_TRUE(w.pm.GetFontInfo(1).bBold);
    EXPECT_EQ(w.pm.GetDefaultFontInfo().iSize, 12);
    // Default attributes of the Button tag, under each button's own.
    auto* close = w.As<CButtonUI>(L"closebtn");
    // Height and width come from the default attributes of the Button tag, and the text colour
    // from the same list.
    EXPECT_EQ(close->GetFixedHeight(), 24);
    EXPECT_EQ(close->GetFixedWidth(), 40);
    EXPECT_EQ(close->GetTextColor(), 0xFF112233u);
    // The included file sits where the <Include> was.
    EXPECT_EQ(w.Find(L"sub")->GetUserData(), L"SubTab");
    EXPECT_EQ(w.Find(L"sub")->GetParent(), w.Find(L"root"));
    // The included button is positioned in the including layout, which confirms that the include's
    // controls are laid out where the Include tag stood.
    EXPECT_EQ(Str(w.Pos(L"subbutton")), Str(RECT{0, 50, 80, 74}));
    EXPECT_EQ(w.Find(L"dup")->GetText(), L"first");
    EXPECT_EQ(w.Find(L"title")->GetText(), L"设备编号");
}

TEST_F(Resources, ASkinFromTheCompiledInArchive) {
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(duifixtureArchive()));
    Window w(L"main.xml", 400, 300);
    ExpectMainSkin(w);
}

TEST_F(Resources, ASkinFromAFolder) {
    CPaintManagerUI::SetResourcePath(SkinFolder());
    Window w(L"main.xml", 400, 300);
    ExpectMainSkin(w);
}

// Each case must give a null root and an error message containing the expected fragment. The
// fragment names the cause: a missing file, a broken file, a Window with no control, or malformed
// XML text.
TEST_F(Resources, FailuresGiveNullAndSayWhy) {
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(duifixtureArchive()));
    struct Case {
        const wchar_t* xml;
        const wchar_t* because;
    } cases[] = {
        {L"missing.xml", L"not found"},
        {L"broken.xml", L"broken.xml"},
        {L"<Window size='10,10'></Window>", L"no control"},
        {L"<VerticalLayout><Label></VerticalLayout>", L"XML text"},
    };
    for (const Case& c : cases) {
        CDialogBuilder builder;
        // Each case gets a fresh paint manager, so nothing from a failed build carries over.
        CPaintManagerUI pm;
        EXPECT_EQ(builder.Create(c.xml, nullptr, nullptr, &pm), nullptr) << ToUtf8(c.xml);
        EXPECT_NE(builder.GetLastErrorMessage().find(c.because), std::wstring::npos)
            << ToUtf8(builder.GetLastErrorMessage());
    }
}

TEST_F(Resources, AnIncludeCycleEndsWithAnError) {
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(duifixtureArchive()));
    CDialogBuilder builder;
    CPaintManagerUI pm;
    // loop.xml includes itself. The build stops at a depth limit with an error, but still returns
    // the part it built.
    CControlUI* root = builder.Create(L"loop.xml", nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    // The root is handed to pm as a window would do, and the error from the nesting must stay in
    // the builder.
    pm.AttachDialog(root);
    EXPECT_NE(builder.GetLastErrorMessage().find(L"nest too deep"), std::wstring::npos);
}

// A skin named by a folder (or anything else that is not a file) fails like a missing one, with
// an error, instead of throwing out of the stream that tried to read it.
TEST_F(Resources, ASkinNameThatIsNotAFileFailsWithAnError) {
    CPaintManagerUI::SetResourcePath(SkinFolder());
    // A relative folder, the same with a trailing slash, the skin folder itself, and an absolute
    // subfolder: each names a directory rather than a file.
    const std::wstring cases[] = {L"img", L"img/", SkinFolder(), SkinFolder() + L"/img"};
    for (const std::wstring& name : cases) {
        SCOPED_TRACE(ToUtf8(name));
        CDialogBuilder builder;
        CPaintManagerUI pm;
        CControlUI* root = nullptr;
        // EXPECT_NO_THROW checks that opening a directory reports failure instead of raising an
        // exception.
        EXPECT_NO_THROW(root = builder.Create(name, nullptr, nullptr, &pm));
        EXPECT_EQ(root, nullptr);
        EXPECT_NE(builder.GetLastErrorMessage().find(L"not readable"), std::wstring::npos)
            << ToUtf8(builder.GetLastErrorMessage());
        // bytes starts non-empty so the test can check that LoadResourceFile clears it when it
        // fails.
        std::vector<unsigned char> bytes{1, 2, 3};
        EXPECT_FALSE(CPaintManagerUI::LoadResourceFile(name, bytes));
        EXPECT_TRUE(bytes.empty());
    }
}

// An include reads a file of the skin and nothing else: names that leave the skin's folder (an
// absolute path, a step up) are refused with an error, and the rest of the skin still shows.
TEST_F(Resources, AnIncludeReadsOnlyFilesOfTheSkin) {
    // The skins folder's "img" as the skin: sub.xml lies one step up, readable if followed.
    const std::wstring folder = SkinFolder() + L"/img";
    struct Case {
        const char* what;
        std::wstring source;
    } cases[] = {
        {"an absolute path", SkinFolder() + L"/sub.xml"},
        {"a step up", L"../sub.xml"},
        {"a step up written with backslashes", L"..\\sub.xml"},
        {"a step up inside the name", L"sub/../../sub.xml"},
        {"an empty name", L""},
        {"text instead of a name", L"&lt;VerticalLayout name=&quot;sub&quot;/&gt;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPaintManagerUI::SetResourcePath(folder);
        // The label after the Include shows that a refused include leaves the rest of the skin to
        // build.
        Window w(L"<VerticalLayout name='root'><Include source='" + c.source +
                     L"'/><Label name='after'/></VerticalLayout>",
                 200, 200);
        ASSERT_NE(w.root, nullptr) << ToUtf8(w.error);
        EXPECT_EQ(w.pm.FindControl(L"sub"), nullptr);
        EXPECT_NE(w.pm.FindControl(L"after"), nullptr);
        // Each refused name adds this error, while the build still succeeds overall.
        EXPECT_NE(w.error.find(L"not a file of the skin"), std::wstring::npos) << ToUtf8(w.error);
    }
    // The same include, named as a file of the skin's own folder, is read.
    CPaintManagerUI::SetResourcePath(SkinFolder());
    Window w(L"<VerticalLayout name='root'><Include source='sub.xml'/><Label name='after'/></VerticalLayout>",
             200, 200);
    // From the skin folder itself, the plain name sub.xml is read, and its root carries its user
    // data.
    ASSERT_NE(w.pm.FindControl(L"sub"), nullptr) << ToUtf8(w.error);
    EXPECT_EQ(w.pm.FindControl(L"sub")->GetUserData(), L"SubTab");
}

// The custom control handles its own attribute "shade" and passes every other name to CControlUI,
// so common attributes such as height and name still apply.
class CSwatchUI : public CControlUI {
public:
    std::wstring GetClass() const override { return L"SwatchUI"; }
    void SetAttribute(std::wstring_view name, std::wstring_view value) override {
        if (name == L"shade")
            shade = std::wstring(value);
        else
            CControlUI::SetAttribute(name, value);
    }
    std::wstring shade;
};

TEST(Builder, ACustomControlRegisteredByClassNameIsMadeForItsTag) {
    // The factory entry is keyed by the class name CSwatchUI, yet the skin uses the tag Swatch;
    // the test expects the tag to resolve to that entry.
    CControlFactory::GetInstance()->RegistControl(L"CSwatchUI", [] { return new CSwatchUI; });
    Window w(
        L"<VerticalLayout><Swatch name='s' shade='teal' height='10'/><Unknown name='u'><Label "
        L"name='lost'/></Unknown>"
        L"<Label name='after'/></VerticalLayout>",
        100, 100);
    // Unregistered straight after the build, so the factory's registry, which persists across
    // tests, does not keep the entry.
    CControlFactory::GetInstance()->UnregistControl(L"CSwatchUI");
    auto* swatch = dynamic_cast<CSwatchUI*>(w.pm.FindControl(L"s"));
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->shade, L"teal");
    // Fixed height 10, and the full 100 width of the vertical layout.
    EXPECT_EQ(Str(w.Pos(L"s")), Str(RECT{0, 0, 100, 10}));
    // An unknown tag is left out with its subtree; the rest of the skin is there.
    EXPECT_EQ(w.pm.FindControl(L"u"), nullptr);
    EXPECT_EQ(w.pm.FindControl(L"lost"), nullptr);
    EXPECT_NE(w.pm.FindControl(L"after"), nullptr);
    // The tag Unknown appears in the builder's error, while its subtree, including lost, is
    // dropped.
    EXPECT_NE(w.error.find(L"Unknown"), std::wstring::npos);
}

// Records every tag it is asked about, and makes a label only for "Special"; returning null for
// any other tag leaves it unbuilt.
class Callback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(const wchar_t* pstrClass) override {
        asked.push_back(pstrClass);
        if (std::wstring_view(pstrClass) == L"Special") return new CLabelUI;
        return nullptr;
    }
    std::vector<std::wstring> asked;
};

TEST(Builder, TheCallbackIsAskedForTagsNeitherTheToolkitNorTheFactoryKnow) {
    Callback callback;
    Window w(
        L"<HorizontalLayout><Special name='sp' text='made by the window'/><Button "
        L"name='b'/></HorizontalLayout>",
        100, 30, &callback);
    // Only Special reaches the callback, because HorizontalLayout and Button are known to the
    // toolkit.
    EXPECT_EQ(callback.asked, (std::vector<std::wstring>{L"Special"}));
    EXPECT_EQ(w.Find(L"sp")->GetText(), L"made by the window");
}

// Counts the controls alive, so that a control nothing owns shows.
class CTallyUI : public CControlUI {
public:
    CTallyUI() { ++alive; }
    ~CTallyUI() override { --alive; }
    std::wstring GetClass() const override { return L"TallyUI"; }
    // A single counter across all instances; it returns to zero only when every CTallyUI has been
    // destroyed.
    static inline int alive = 0;
};

// Every control built has one owner. With a parent, all top-level controls of the skin become its
// children; without one, the caller owns the first, and the others are freed with an error instead
// of being left to nobody.
TEST_F(Resources, EveryTopLevelControlHasOneOwner) {
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(duifixtureArchive()));
    CControlFactory::GetInstance()->RegistControl(L"CTallyUI", [] { return new CTallyUI; });
    struct Case {
        const char* what;
        const wchar_t* xml;
        // The number of Tally controls the skin yields at top level; count='3' repeats the
        // two-control include three times, giving 6.
        int made;  // top-level controls in the skin
    } cases[] = {
        {"two controls side by side", L"<Tally name='a'/><Tally name='b'/>", 2},
        {"two controls in a window", L"<Window size='10,10'><Tally name='a'/><Tally name='b'/></Window>", 2},
        {"an included file with two", L"<Include source='pair.xml'/>", 2},
        {"that file included three times", L"<Include source='pair.xml' count='3'/>", 6},
        {"a window with the include and one more",
         L"<Window><Include source='pair.xml'/><Tally name='c'/></Window>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must begin with no CTallyUI alive, so a leak in the previous case fails here.
        ASSERT_EQ(CTallyUI::alive, 0);
        {
            CPaintManagerUI pm;
            CDialogBuilder builder;
            // Without a parent, the caller owns only the first control, a. The others are
            // destroyed at once, hence exactly one alive, and an error naming the dropped class.
            CControlUI* root = builder.Create(c.xml, nullptr, nullptr, &pm);
            ASSERT_NE(root, nullptr) << ToUtf8(builder.GetLastErrorMessage());
            EXPECT_EQ(root->GetName(), L"a");
            EXPECT_EQ(CTallyUI::alive, 1);
            EXPECT_NE(builder.GetLastErrorMessage().find(L"dropped a second: TallyUI"), std::wstring::npos)
                << ToUtf8(builder.GetLastErrorMessage());
            delete root;
            EXPECT_EQ(CTallyUI::alive, 0);
        }
        {
            CPaintManagerUI pm;
            auto* parent = new CVerticalLayoutUI;
            CDialogBuilder builder;
            // With a parent, every top-level control becomes its child. All c.made stay alive, and
            // no error is reported.
            CControlUI* root = builder.Create(c.xml, nullptr, nullptr, &pm, parent);
            ASSERT_NE(root, nullptr) << ToUtf8(builder.GetLastErrorMessage());
            EXPECT_EQ(root->GetName(), L"a");
            EXPECT_EQ(root->GetParent(), parent);
            EXPECT_EQ(parent->GetCount(), c.made);
            EXPECT_EQ(CTallyUI::alive, c.made);
            EXPECT_EQ(builder.GetLastErrorMessage(), L"");
            // Deleting the parent frees every child, bringing the count back to zero.
            delete parent;
            EXPECT_EQ(CTallyUI::alive, 0);
        }
    }
    CControlFactory::GetInstance()->UnregistControl(L"CTallyUI");
}

TEST(Builder, ATemplateListBuiltFromXmlText) {
    Window w(L"<VerticalLayout><List name='files' header='hidden' vscrollbar='true'/></VerticalLayout>", 200,
             100);
    auto* list = w.As<CListUI>(L"files");
    const wchar_t* rowXml =
        L"<ListContainerElement name='FileRow' height='30'><Label name='FileName' width='120'/>"
        L"<Button name='FileDelete' width='30' visible='false'/></ListContainerElement>";
    // Each row is built by a fresh builder from the same text, so every row carries the names
    // FileRow, FileName and FileDelete.
    for (int i = 0; i < 5; ++i) {
        CDialogBuilder builder;
        CControlUI* row = builder.Create(rowXml, nullptr, nullptr, &w.pm);
        ASSERT_NE(row, nullptr) << builder.GetLastErrorMessage();
        ASSERT_TRUE(list->Add(row));
        w.pm.FindSubControlByName(row, L"FileName")->SetText(L"file " + std::to_wstring(i));
        // The tag records each row's index on its delete button.
        w.pm.FindSubControlByName(row, L"FileDelete")->SetTag(static_cast<uintptr_t>(i));
    }
    EXPECT_EQ(list->GetCount(), 5);
    // Every row has the same names; the first row's come first, each row finds its own.
    EXPECT_EQ(w.Find(L"FileName")->GetText(), L"file 0");
    EXPECT_EQ(w.pm.FindSubControlByName(list->GetItemAt(3), L"FileName")->GetText(), L"file 3");
    // The vertical scrollbar takes kScrollBarWidth from the 200-wide list, so rows are that much
    // narrower.
    EXPECT_EQ(Str(w.Pos(L"FileRow")), Str(RECT{0, 0, 200 - CContainerUI::kScrollBarWidth, 30}));
    // Rows are 30 high, so the third row spans y 60..90.
    EXPECT_EQ(Str(list->GetItemAt(2)->GetPos()), Str(RECT{0, 60, 200 - CContainerUI::kScrollBarWidth, 90}));
    // A press on the third row's name: that row is clicked and selected.
    w.Click(10, 75);
    EXPECT_EQ(w.rec.Lines().back(), L"itemselect:files");
    EXPECT_EQ(list->GetCurSel(), 2);
    // The row raising mouseenter is the sender, so its own delete button is the one found and
    // shown.
    w.rec.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"mouseenter")
            w.pm.FindSubControlByName(msg.pSender, L"FileDelete")->SetVisible(true);
    };
    w.Move(10, 15);
    EXPECT_TRUE(w.pm.FindSubControlByName(list->GetItemAt(0), L"FileDelete")->IsVisible());
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    // RemoveAll clears the selection to -1 as well as the rows, and the names vanish from lookup.
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_EQ(w.pm.FindControl(L"FileName"), nullptr);
}

// Every build of a template read once carries the skin's texts, colours, pictures and sizes, and
// the defaults the window holds for its tags, as the first build does.
TEST(Builder, EveryBuildOfATemplateHasItsAttributesAndTheDefaults) {
    Window w(L"<VerticalLayout name='rows'/>", 300, 200);
    // The defaults are set on the window before any build, so every row's buttons inherit them.
    w.pm.AddDefaultAttributeList(L"Button", L"height=\"24\" textcolor=\"#FF112233\"");
    const wchar_t* rowXml =
        L"<HorizontalLayout name='row' height='30' bkcolor='#FF2D3A4B' inset='6,2,4,2'>"
        L"<Button name='shot' width='25' text='设备' tooltip='更新截屏' "
        L"normalimage=\"file='img/a.png' dest='0,0,25,25'\"/>"
        L"<Label name='title' textcolor='#FFFFE08A' text='第一 &lt;x&gt;'/></HorizontalLayout>";
    CDialogBuilder builder;
    auto* rows = w.As<CContainerUI>(L"rows");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CControlUI* row =
            i == 0 ? builder.Create(rowXml, nullptr, nullptr, &w.pm) : builder.Create(nullptr, &w.pm);
        ASSERT_NE(row, nullptr) << builder.GetLastErrorMessage();
        ASSERT_TRUE(rows->Add(row));
        EXPECT_EQ(row->GetBkColor(), 0xFF2D3A4Bu);
        EXPECT_EQ(Str(static_cast<CContainerUI*>(row)->GetInset()), Str(RECT{6, 2, 4, 2}));
        auto* shot = dynamic_cast<CButtonUI*>(w.pm.FindSubControlByName(row, L"shot"));
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(shot->GetFixedWidth(), 25);
        // The width comes from the button's own attribute (25); the height comes from the window's
        // Button defaults (24).
        EXPECT_EQ(shot->GetFixedHeight(), 24);
        EXPECT_EQ(shot->GetTextColor(), 0xFF112233u);
        EXPECT_EQ(shot->GetText(), L"设备");
        EXPECT_EQ(shot->GetToolTip(), L"更新截屏");
        EXPECT_EQ(shot->GetNormalImage(), L"file='img/a.png' dest='0,0,25,25'");
        auto* title = dynamic_cast<CLabelUI*>(w.pm.FindSubControlByName(row, L"title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->GetTextColor(), 0xFFFFE08Au);
        // The entities &lt; and &gt; in the skin become real angle brackets in the text.
        EXPECT_EQ(title->GetText(), L"第一 <x>");
    }
    ASSERT_EQ(rows->GetCount(), 3);
    w.pm.UpdateLayout();
    // Rows are 30 high, so the third starts at 60.
    EXPECT_EQ(Str(rows->GetItemAt(2)->GetPos()), Str(RECT{0, 60, 300, 90}));
    // The inset left 6 and top 2 place the button at 6,62; its 25 width and default 24 height take
    // it to 31,86.
    EXPECT_EQ(Str(w.pm.FindSubControlByName(rows->GetItemAt(2), L"shot")->GetPos()),
              Str(RECT{6, 62, 31, 86}));
}

// A window's callback may build XML of its own with the builder that is in the middle of building
// a template: the template's build stays whole, and the builder builds again from what it read last.
TEST(Builder, ACallbackMayBuildWithTheBuilderThatIsBuilding) {
    class Nesting : public IDialogBuilderCallback {
    public:
        explicit Nesting(CDialogBuilder& b) : builder(b) {}
        CControlUI* CreateControl(const wchar_t* tag) override {
            if (std::wstring_view(tag) != L"Special") return nullptr;
            // The callback calls the builder that is in the middle of building the row; the row's
            // build must still finish intact.
            return builder.Create(L"<Label name='inner' text='inner' textcolor='#FF00FF00'/>");
        }
        CDialogBuilder& builder;
    };
    Window w(L"<VerticalLayout name='rows'/>", 300, 200);
    CDialogBuilder builder;
    Nesting callback(builder);
    CControlUI* row = builder.Create(
        L"<HorizontalLayout name='row' bkcolor='#FF010203'><Label name='before' text='前'/>"
        L"<Special name='special' text='由窗口做'/><Label name='after' text='后' textcolor='#FF445566'/>"
        L"</HorizontalLayout>",
        nullptr, &callback, &w.pm);
    ASSERT_NE(row, nullptr) << builder.GetLastErrorMessage();
    ASSERT_TRUE(w.As<CContainerUI>(L"rows")->Add(row));
    EXPECT_EQ(row->GetBkColor(), 0xFF010203u);
    EXPECT_EQ(w.pm.FindSubControlByName(row, L"before")->GetText(), L"前");
    auto* special = dynamic_cast<CLabelUI*>(w.pm.FindSubControlByName(row, L"special"));
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->GetText(), L"由窗口做");
    EXPECT_EQ(special->GetTextColor(), 0xFF00FF00u);
    auto* after = dynamic_cast<CLabelUI*>(w.pm.FindSubControlByName(row, L"after"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetText(), L"后");
    EXPECT_EQ(after->GetTextColor(), 0xFF445566u);
    // Building from what was read last yields the nested label's XML, not the row template.
    CControlUI* again = builder.Create(nullptr, &w.pm);
    ASSERT_NE(again, nullptr) << builder.GetLastErrorMessage();
    EXPECT_EQ(again->GetName(), L"inner");
    EXPECT_EQ(again->GetText(), L"inner");
    // again was never added to a container, so the test frees it.
    delete again;
}

// A template made many times is read and parsed once: later builds come from what was read,
// each a tree of its own, even when the file has changed since.
TEST_F(Resources, ABuilderBuildsAgainFromTheSkinItRead) {
    // The random seed and the address of the folder variable make the path unlikely to collide
    // with another run.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("dui_builder_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
         std::to_string(reinterpret_cast<uintptr_t>(&folder)));
    std::filesystem::create_directories(folder);
    // Each call overwrites tmpl.xml in full; the test rewrites it after the first read.
    auto write = [&](const char* text) {
        std::FILE* f = std::fopen((folder / "tmpl.xml").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    write(
        "<HorizontalLayout name='row' height='20'><Label name='name' text='read once'/></HorizontalLayout>");
    // The resource path gets a trailing slash, with the template file name appended on lookup.
    CPaintManagerUI::SetResourcePath(FromUtf8(folder.string() + "/"));
    Window w(L"<VerticalLayout name='rows'/>", 200, 100);
    auto* rows = w.As<CContainerUI>(L"rows");

    // A builder that has read nothing has no template to rebuild from: it returns null and reports
    // an error.
    CDialogBuilder never;
    EXPECT_EQ(never.Create(nullptr, &w.pm), nullptr);
    EXPECT_FALSE(never.GetLastErrorMessage().empty());

    CDialogBuilder builder;
    CControlUI* first = builder.Create(L"tmpl.xml", nullptr, nullptr, &w.pm);
    ASSERT_NE(first, nullptr) << builder.GetLastErrorMessage();
    ASSERT_TRUE(rows->Add(first));
    // Changing the file here must not affect the rebuilds below, which come from the text already
    // read.
    write("<HorizontalLayout name='row' height='20'><Label name='name' text='changed'/></HorizontalLayout>");
    for (int i = 1; i < 3; ++i) {
        CControlUI* again = builder.Create(nullptr, &w.pm);
        ASSERT_NE(again, nullptr) << builder.GetLastErrorMessage();
        ASSERT_TRUE(rows->Add(again));
        // Each rebuild is a new tree holding the text first read; changing one row's label leaves
        // the others alone.
        EXPECT_EQ(w.pm.FindSubControlByName(again, L"name")->GetText(), L"read once");
        w.pm.FindSubControlByName(again, L"name")->SetText(L"row " + std::to_wstring(i));
    }
    ASSERT_EQ(rows->GetCount(), 3);
    EXPECT_EQ(w.pm.FindSubControlByName(rows->GetItemAt(0), L"name")->GetText(), L"read once");
    EXPECT_EQ(w.pm.FindSubControlByName(rows->GetItemAt(2), L"name")->GetText(), L"row 2");
    w.pm.UpdateLayout();
    // Three 20-high rows put the third at y 40..60.
    EXPECT_EQ(Str(rows->GetItemAt(2)->GetPos()), Str(RECT{0, 40, 200, 60}));
    // Reading the file again takes what it holds now.
    CControlUI* fresh = builder.Create(L"tmpl.xml", nullptr, nullptr, &w.pm);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(w.pm.FindSubControlByName(fresh, L"name")->GetText(), L"changed");
    delete fresh;
    // The temporary folder is removed once the rebuilt trees no longer need the file.
    std::filesystem::remove_all(folder);
}

TEST(Builder, ListTextRowsTakeTheirColumnsFromTheHeader) {
    Window w(
        L"<List name='orders'><ListHeader height='20'><ListHeaderItem text='日期' width='150'/>"
        L"<ListHeaderItem text='套餐' width='220'/><ListHeaderItem text='金额'/></ListHeader></List>",
        500, 200);
    auto* list = w.As<CListUI>(L"orders");
    // A text row created in code takes its column layout from the list header once it is added.
    auto* row = new CListTextElementUI;
    row->SetName(L"ListElementOfOrder");
    list->Add(row);
    row->SetText(0, L"2026-12-14");
    // Column 1 is skipped, to show that an unset column reads as empty.
    row->SetText(2, L"30");
    w.pm.UpdateLayout();
    TListInfoUI* info = list->GetListInfo();
    ASSERT_EQ(info->nColumns, 3);
    // Column 1 starts where the 150-wide first column ends and spans 220, giving 150..370.
    EXPECT_EQ(Str(info->rcColumn[1]), Str(RECT{150, 0, 370, 20}));
    // The third header item has no width, so it takes what remains of the 500-wide list: 370..500.
    EXPECT_EQ(Str(info->rcColumn[2]), Str(RECT{370, 0, 500, 20}));
    EXPECT_EQ(row->GetText(2), L"30");
    EXPECT_EQ(row->GetText(1), L"");
    // The 20-high header sits above the rows, so the first row starts at y 20.
    EXPECT_EQ(row->GetPos().top, 20);
}

TEST(Builder, TreeNodesAreParsedAndFound) {
    Window w(
        L"<TreeView name='tree'><TreeNode name='rootnode' height='20'><TreeNode name='leaf' height='20'/>"
        L"</TreeNode></TreeView>",
        100, 100);
    // A nested TreeNode becomes the child of its enclosing node, and the TreeView tag builds a
    // control of class TreeViewUI.
    EXPECT_EQ(w.Find(L"leaf")->GetParent(), w.Find(L"rootnode"));
    EXPECT_EQ(w.Find(L"tree")->GetClass(), L"TreeViewUI");
}

}  // namespace
}  // namespace duitest
