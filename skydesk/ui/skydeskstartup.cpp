#include "skydesk/ui/skydeskstartup.h"

#include <memory>

#include "platform/base/folders.h"
#include "platform/base/profile.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/messagebox.h"
#include "platform/win/namedmutex.h"
#include "platform/win/window.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/skydeskpaths.h"
#include "skydesk_archive.h"

namespace {

// One Skydesk per user: the second start finds this name taken.
constexpr const char* kInstanceMutexName = "{31c8110d-731d-fb82-52c3-3a31c800530e3a707ff}";
// The autostart entry's name.
constexpr const char* kAutostartName = "Skydesk";
// Start-up's boxes are topmost, with the information icon.
constexpr win::UINT kStartupBox = win::MB_TOPMOST | win::MB_ICONINFORMATION;

void Trace(const std::string& path) {
    DebugLogA("%s\n", path.c_str());
}

// False (after the box) when a folder of the data folder cannot be had.
bool MakeFolders() {
    const struct {
        std::string path;
        const wchar_t* failure;
    } folders[] = {
        {SkydeskPaths::DataFolder(), L"创建数据缓存目录失败！"},
        {SkydeskPaths::PictureCacheFolder(), L"创建图片缓存目录失败！"},
        {SkydeskPaths::IconCacheFolder(), L"创建图标缓存目录失败！"},
    };
    for (const auto& folder : folders) {
        if (platform::FolderExists(folder.path)) continue;
        if (!platform::CreateFolder(folder.path)) {
            win::MessageBox(nullptr, folder.failure, L"提示", kStartupBox);
            return false;
        }
    }
    return true;
}

bool HasSetting(const char* section, const char* key, const std::string& config) {
    // A missing key gives the default, whichever it is; a present key gives its value both times.
    return platform::GetPrivateProfileString(section, key, "0", config) != "0" ||
           platform::GetPrivateProfileString(section, key, "1", config) != "1";
}

// Each first setting is written on its own when it is missing: a first start that was ended
// between two writes has the rest written by the next start, not left to the readers' defaults
// (which differ for remember_pwd). A setting the user has is never changed.
void WriteFirstSettings(const std::string& config) {
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } firstSettings[] = {
        {"Login", "auto_login", "0"},
        {"Login", "remember_pwd", "1"},
        {"Login", "hide_inwin", "1"},
        {"User", "check_status", "0"},
    };
    for (const auto& setting : firstSettings) {
        if (!HasSetting(setting.section, setting.key, config))
            platform::WritePrivateProfileString(setting.section, setting.key, setting.value, config);
    }
}

// The entry is rewritten at every start with the program's current path; a failure to write it
// is no reason not to start.
void KeepAutostart(const std::string& config) {
    if (platform::GetPrivateProfileInt("Login", "auto_start", -1, config) == -1) {
        platform::WritePrivateProfileString("Login", "auto_start", "1", config);
        SetAutoStart(kAutostartName, true);
    }
    if (platform::GetPrivateProfileInt("Login", "auto_start", -1, config) == 1)
        SetAutoStart(kAutostartName, true);
}

}  // namespace

void RegisterSkydeskSkins() {
    dui::WindowImplBase::AddResourceZip(CMainWnd::kSkinResourceId, skydeskArchive());
}

int SkydeskMain() {
    bool existed = false;
    std::unique_ptr<win::NamedMutex> instance = win::NamedMutex::Create(kInstanceMutexName, &existed);
    if (existed) {
        instance.reset();
        win::MessageBox(nullptr, L"已经有一个程序实例在运行！", L"提示", kStartupBox);
        return 0;
    }

    Trace(SkydeskPaths::ProgramFolder());
    Trace(SkydeskPaths::ProgramFileName());
    Trace(SkydeskPaths::DataFolder());
    Trace(SkydeskPaths::ConfigFile());
    Trace(SkydeskPaths::DatabaseFile());
    Trace(SkydeskPaths::CookieFile());

    // A session never survives a restart.
    const std::string cookies = SkydeskPaths::CookieFile();
    if (platform::FileExists(cookies)) platform::DeleteFile(cookies);

    if (!MakeFolders()) return 0;
    const std::string config = SkydeskPaths::ConfigFile();
    WriteFirstSettings(config);
    KeepAutostart(config);

    dui::CPaintManagerUI::SetInstance(nullptr);
    RegisterSkydeskSkins();
    auto window = std::make_unique<CMainWnd>();
    window->Create(nullptr, CMainWnd::kWindowTitle, win::WS_VISIBLE | win::WS_OVERLAPPEDWINDOW,
                   win::WS_EX_ACCEPTFILES);
    window->CenterWindow();
    window->ShowModal();
    // A quit ends the loop with the window still there.
    if (win::IsWindow(window->GetHWND())) win::DestroyWindow(window->GetHWND());
    window->FinishJobs();
    return 0;
}
