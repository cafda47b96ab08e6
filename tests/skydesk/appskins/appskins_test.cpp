// The app market's and the cloud disk's skins as the program packs them: each file builds, holds
// every control the main window looks up, gives every control that reports to a page that page's
// userdata, and every picture it or the page code names is in the archive and decodes.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/dui/container.h"
#include "platform/dui/dialogbuilder.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/uiparse.h"
#include "skydesk_archive.h"

namespace {

using namespace dui;

// One skin file, the page whose userdata its reporting controls must carry, and the control names
// the test requires the built tree to hold.
struct SkinFile {
    const wchar_t* file;
    const wchar_t* page;  // the userdata of every control that reports to the page
    // Names that must each appear somewhere in the tree; they are checked against a set, so their
    // order does not matter.
    std::vector<const wchar_t*> names;
};

// Built once on first use as a function-local static, so both tests read the same list; the
// element files carry AppTab or FileTab as their page.
const std::vector<SkinFile>& Skins() {
    static const std::vector<SkinFile> skins = {
        {L"AppTab.xml",
         L"AppTab",
         {L"OptOfHot",
          L"OptOfApp",
          L"OptOfGame",
          L"OptOfLocal",
          L"OptOfSearch",
          L"ProOfAppRefresh",
          L"TabOfAppList",
          L"TabOfSubTypeAppList",
          L"TileOfGame",
          L"TileOfLetterTag",
          L"ListOfGameTile",
          L"ListOfSelectedDevice",
          L"ListOfSelectedApp",
          L"ProOfUploadLocalApp",
          L"HorLayoutOfAppSearch",
          L"EditOfAppSearch",
          L"BtnOfAppRefresh",
          L"BtnOfDelLocalApp",
          L"BtnOfDeviceTab",
          L"BtnOfDelAllInstallListDeviceElement",
          L"BtnOfDelAllInstallListAppElement",
          L"BtnOfConfirmInstall",
          L"BtnOfUploadLocalApp"}},
        {L"FileTab.xml",
         L"FileTab",
         {L"ListOfFile", L"ProOfAllFileSize", L"LabOfAllFileSize", L"ListOfSelectedDeviceFile",
          L"TabOfFileList", L"ProOfUploadLocalFile", L"LabOfDevSelCount", L"ListOfFileUpload",
          L"OptOfMyFiles", L"OptOfFilesUpload", L"CboxOfFileSelALL", L"BtnOfFileRefresh",
          L"CboxOfFileSelAllDevices", L"BtnOfUploadFileTest", L"BtnOfDelFile", L"BtnOfInstallAPK",
          L"BtnOfPushFile"}},
        {L"GameIconElement.xml", L"AppTab", {L"CBoxOfGame", L"LabOfAppVersion"}},
        {L"GameTileElement.xml", L"AppTab", {L"ListElementOfGame", L"OptOfTag", L"TileOfGame"}},
        {L"PlatformTagElement.xml", L"AppTab", {L"OptOfLetterTag"}},
        {L"InstallListElement.xml",
         L"AppTab",
         {L"ListElementOfInstallListElement", L"BtnOfInstallListElement",
          L"BtnOfDelInstallListDeviceElement"}},
        {L"InstallListAppElement.xml",
         L"AppTab",
         {L"ListElementOfInstallListAppElement", L"BtnOfInstallListAppElement",
          L"BtnOfDelInstallListAppElement"}},
        {L"FileElement.xml",
         L"FileTab",
         {L"ListElementOfFileListElement", L"CboxOfFileElm", L"LabOfFileElmName", L"LabOfFileElmSize",
          L"LabOfFileElmTime", L"BtnOfDelFileListElement"}},
        {L"FileUploadElement.xml",
         L"FileTab",
         {L"ListElementOfFileUploadElement", L"LabOfFileUploadElmName", L"LabOfFileUploadProcess",
          L"ProOfFileUpload"}},
        {L"FileDeviceElement.xml",
         L"FileTab",
         {L"ListElementOfFileListDeviceElement", L"CBoxOfFileDevElm", L"LabOfFileDeviceName"}},
    };
    return skins;
}

// Every control of a tree, the root first.
void Walk(CControlUI* control, std::vector<CControlUI*>& out) {
    out.push_back(control);
    // GetInterface gives null for a control that is not a container, which ends the recursion at
    // leaves; the static_cast takes the pointer returned for L"Container" as the container itself.
    if (auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"))) {
        for (int i = 0; i < container->GetCount(); ++i) Walk(container->GetItemAt(i), out);
    }
}

// Matches by interface name, not by class, so any control exposing one of these four interfaces
// counts as reporting to the page.
bool ReportsToPage(CControlUI* control) {
    for (const wchar_t* kind : {L"Button", L"Edit", L"RichEdit", L"ListContainerElement"}) {
        if (control->GetInterface(kind) != nullptr) return true;
    }
    return false;
}

class AppPageSkins : public ::testing::Test {
protected:
    // Every skin and picture lookup here reads from the packed archive, so a failed load stops the
    // test before any file is built; TearDown drops the resources again for the next test.
    void SetUp() override { ASSERT_TRUE(CPaintManagerUI::SetResourceZip(skydeskArchive())); }
    void TearDown() override { CPaintManagerUI::ResetResources(); }
};

TEST_F(AppPageSkins, EveryFileBuildsWithItsNamesAndItsPagesUserdata) {
    for (const SkinFile& skin : Skins()) {
        SCOPED_TRACE(ToUtf8(skin.file));
        // A new paint manager and builder for each file, so one file's error message cannot show
        // up in the next file's check.
        CPaintManagerUI pm;
        CDialogBuilder builder;
        CControlUI* root = builder.Create(skin.file, nullptr, nullptr, &pm);
        ASSERT_NE(root, nullptr) << ToUtf8(builder.GetLastErrorMessage());
        // A non-null root can still come with a parse error, so the message must also be empty.
        EXPECT_EQ(builder.GetLastErrorMessage(), L"");
        std::vector<CControlUI*> all;
        Walk(root, all);
        std::set<std::wstring> names;
        // Names go into a set: duplicate names pass, and only the presence of each required name
        // is checked.
        for (CControlUI* control : all) names.insert(control->GetName());
        for (const wchar_t* name : skin.names) EXPECT_TRUE(names.count(name)) << "missing " << ToUtf8(name);
        for (CControlUI* control : all) {
            // The root must carry the page's userdata even when it is not one of the reporting
            // kinds.
            if (control == root || ReportsToPage(control)) {
                EXPECT_EQ(control->GetUserData(), skin.page) << ToUtf8(control->GetName());
            }
        }
        // The test owns the built tree and deletes its root before pm is destroyed at the end of
        // the loop body.
        delete root;
    }
}

// The pictures the page code names besides the skins': the spinner's 18 frames, written as the
// code writes them (with backslashes).
TEST_F(AppPageSkins, EveryPictureNamedIsInTheArchiveAndDecodes) {
    std::set<std::wstring> pictures;
    for (int frame = 0; frame < 18; ++frame)
        pictures.insert(L"img\\sinchronize\\sinchronize_30_white_" + std::to_wstring(frame) + L".png");
    // Captures the value of each file='...' attribute in single quotes only; a value written in
    // double quotes would not be collected.
    const std::wregex file(L"file='([^']+)'");
    for (const SkinFile& skin : Skins()) {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(CPaintManagerUI::LoadResourceFile(skin.file, bytes));
        // The archive bytes are read as UTF-8 so the wide regex can run over the text.
        std::wstring text = FromUtf8(std::string(bytes.begin(), bytes.end()));
        for (std::wsregex_iterator it(text.begin(), text.end(), file), end; it != end; ++it)
            pictures.insert((*it)[1].str());
    }
    // More than the 18 spinner frames shows that the regex found at least one picture in the
    // skins.
    EXPECT_GT(pictures.size(), 18u);
    CPaintManagerUI pm;
    for (const std::wstring& picture : pictures) {
        // The name is looked up through pm from the archive; a null result means the picture is
        // missing or did not load.
        const TImageInfo* image = pm.GetImage(picture);
        ASSERT_NE(image, nullptr) << ToUtf8(picture);
        EXPECT_GT(image->nX, 0);
        // A picture that is all transparent shows nothing: each has some drawn pixel.
        bool drawn = false;
        for (int y = 0; y < image->nY && !drawn; ++y)
            for (int x = 0; x < image->nX && !drawn; ++x) drawn = (image->bitmap.PixelAt(x, y) >> 24) != 0;
        EXPECT_TRUE(drawn) << ToUtf8(picture);
    }
}

}  // namespace
