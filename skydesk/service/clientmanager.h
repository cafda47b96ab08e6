#pragma once
// CClientManager holds everything the service has told the client and runs the jobs that talk
// to it. Each job is a member operation run on a thread of its own (StartMemberThread); it writes
// its records, then reports to the main window with one result message sent synchronously, so
// the window reads the records while the job waits in SendMessage.
//
// Jobs that fill the same list never run at the same time: a job started with a JobList waits
// for the ones of that list started before it, and they run in the order they were started (the
// window may still start at most one where its pages
// say so). A job about one device keeps the device's id, not its index, across its waits.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/win/filemapping.h"
#include "platform/win/thread.h"
#include "platform/win/types.h"
#include "skydesk/service/appinfo.h"
#include "skydesk/service/cloudfile.h"
#include "skydesk/service/deviceinfo.h"
#include "skydesk/service/notifyinfo.h"
#include "skydesk/service/orderinfo.h"
#include "skydesk/service/rechargeoption.h"
#include "skydesk/service/signupinfo.h"
#include "skydesk/service/userinfo.h"

class ConnectionShare;
class SQLiteDatabase;

// The lists that jobs fill. Jobs of one list are run one after the other.
enum class JobList {
    None,
    Devices,
    Groups,
    Shop,
    Orders,
    AppCatalogue,
    InstallList,
    Notices,
    CloudFiles,
    Count,
};

class CClientManager {
public:
    explicit CClientManager(win::HWND hWnd);
    ~CClientManager();
    CClientManager(const CClientManager&) = delete;
    CClientManager& operator=(const CClientManager&) = delete;

    // --- Jobs -----------------------------------------------------------------------------------
    // Run once when the main window initialises: the update check, the catalogue, the user
    // record; reports WM_API_STARTUP. Its argument is ignored.
    void StartupWorker(intptr_t unused);
    // Opens "data.db" in the data folder and gives it every table: 0, or -1 when it cannot.
    int InitDatabase();
    // The update check (reports WM_API_STARTUP with its own codes); returns the code it reported
    // last, so that the start-up job ends when the installer has taken over.
    win::WPARAM CheckUpgrade();

    // --- Sign-up, user profile, self-update (signup.cpp, userprofile.cpp, upgrade.cpp) ----------
    // Sign-up jobs; they read and write m_signup and send no session cookie. Arguments ignored.
    void VerifySignupName(intptr_t unused);  // WM_API_NAME_CHECKED, m_bNameOk
    void VerifyPhoneNum(intptr_t unused);    // WM_API_PHONE_CHECKED, m_bPhoneOk
    void SendSignupSms(intptr_t unused);     // WM_API_SMS_SENT, m_sSmsMessage
    void UserRegister(intptr_t unused);      // WM_API_REGISTER
    // Profile jobs of the signed-in user; they read and write m_userInfo.
    void GetUserInfo(intptr_t unused);      // WM_API_USER_INFO
    void RetrieveAvatars(intptr_t unused);  // WM_API_USER_INFO: <data folder><m_sId>.png
    // Saves m_sNewNickName and the chosen avatar picture. The argument is a heap std::wstring
    // holding the picture's path (the job takes it over and deletes it), or 0 for none.
    void SetUserInfo(intptr_t avatarPath);  // WM_API_USER_UPDATED (none when nothing changed)
    void ChangePassword(intptr_t unused);   // WM_API_USER_UPDATED: m_sPassword -> m_sNewPassword
    // Downloads the installer from `url` into the data folder and starts the hand-over script
    // that runs it once this program has ended; false when either step failed.
    bool DownloadUpgrade(const std::string& url);
    // --- end of sign-up, user profile, self-update ----------------------------------------------

    // --- Shop, order records and service messages (jobs; the argument is not used unless said) --
    // Recharge offers: WM_API_RECHARGE_ARGS. Device plans on sale (asked without the session
    // cookie): WM_API_BUY_LIST. Start both on JobList::Shop.
    void GetRechargeArgs(intptr_t unused);
    void GetBuyList(intptr_t unused);
    // Places the order that m_order describes (for a renewal: the checked devices) and reports
    // WM_API_ORDER (a points order: see kOrderPaidByPoints). QueryOrder asks
    // once for the state of m_order. Start both on JobList::Orders, so that a query never reads
    // the order while a new one is written.
    void CreateOrder(intptr_t unused);
    void QueryOrder(intptr_t unused);
    // The points records / the payment orders, all pages, into m_vecOrders: WM_API_RECORDS.
    // Start them on JobList::Orders too: they share m_vecOrders.
    void GetMoneyChangeList(intptr_t unused);
    void GetOrderList(intptr_t unused);
    // The three message lists one after the other, then WM_API_MESSAGES. Start it without a job
    // list: a refresh started while another runs is skipped, not queued.
    void RefreshMessages(intptr_t unused);
    // One kind of messages (1, 2 or 3), all pages (at most 11), swapped in for its list once read,
    // its newest id with it; true when every page was read, otherwise false with the failure text
    // and the list and newest id as they were.
    bool GetMessageList(intptr_t type, std::wstring* failure = nullptr);
    // Tells the service that the user has seen the messages of a kind up to its newest id.
    void SetMessagesRead(intptr_t type);

    // --- App catalogue (appcatalogue.cpp, appqueries.cpp) -----------------------------------------
    // The sync: categories, apps (every page), icons; then posts WM_API_APPS 1259. Argument ignored.
    // Its rows are written in one transaction, its requests share their connections.
    void SyncAppCatalogue(intptr_t unused);
    // Its steps, each usable alone; `share`: the connections of the job that runs them, or null;
    // `goesOn`, when given, is asked before each page and each icon: false stops the step there.
    void SyncAppCategories(ConnectionShare* share = nullptr);
    // The app list's step answers why the list could not be read (empty when it was, or when it
    // was stopped).
    std::wstring SyncAppList(ConnectionShare* share = nullptr, const std::function<bool()>& goesOn = {});
    void SyncAppIcons(ConnectionShare* share = nullptr, const std::function<bool()>& goesOn = {});
    // The jobs that fill categoryList, appList or installList. Start them with JobList::AppCatalogue:
    // they then run one after another in the order they were started, so the list ends as the
    // last one asked leaves it.
    void QueryAppSubTypes(intptr_t mainCategory);  // WM_API_APPS 1257 (lParam the id) or 1258
    void QueryHotApps(intptr_t unused);            // WM_API_APPS 1256 or 1258, as RunAppQuery
    void QueryAppsBySource(intptr_t unused);       // the signed-in user's uploaded apps
    void QueryAppsByType(intptr_t category);       // a main category (1, 112) or a sub-category
    // The argument is a heap std::wstring that the job takes over and deletes.
    void SearchApps(intptr_t text);
    void RequeryApps(intptr_t unused);  // lastAppQuery again
    void AddToInstallList(intptr_t appId);
    void RemoveFromInstallList(intptr_t appId);  // -1: every app
    void LoadInstallList(intptr_t unused);       // WM_API_INSTALL_LIST 1295, then lastAppQuery again
    // Remembers the query as lastAppQuery, refills appList and reports it; runs inside its job.
    void RunAppQuery(const AppQuery& query);
    // How many apps of the catalogue the signed-in user has uploaded. Not a job and no list: the
    // window asks it on its own thread, whatever list it shows (0 without a catalogue).
    int64_t CountUploadedApps();
    // --- App installs, APK uploads, app deletes (appinstall.cpp) ----------------------------------
    // Installs the apps of installList on the selected devices: WM_API_INSTALL 1265 or 1266 with
    // the text. Start it with JobList::AppCatalogue, so that it sends the install list that the
    // jobs started before it have left.
    void InstallApps(intptr_t unused);
    // Uploads an APK for the selected devices. The argument is a heap std::wstring holding the
    // file's full path, which the job takes over and deletes. WM_API_APK_UPLOAD: the progress
    // (1275), then 1276 or 1277; a failure has been shown in a box before 1277.
    void UploadApk(intptr_t path);
    // Deletes the ticked apps of appList at the service, then from the catalogue, and lists the
    // user's apps and the install list again (their messages). A failure is shown in a box. Start
    // it with JobList::AppCatalogue: it rewrites appList and installList.
    void DeleteApps(intptr_t unused);
    // --- end of app catalogue ---------------------------------------------------------------------

    // --- Cloud disk (clouddisk.cpp) ---------------------------------------------------------------
    // Each sends one WM_API_FILES with its code and text. Start them with JobList::CloudFiles: the
    // list and the delete rewrite cloudFileList, the push reads its ticks.
    // 1305 (cloudFileList replaced) or 1306 (the list as it was).
    void GetCloudFileList(intptr_t unused);
    // The argument is a heap std::wstring that the job takes over and deletes: one file's name, or
    // an empty text for the ticked files. A name holding a comma is refused (1308 naming it)
    // before anything is sent. 1307 or 1308.
    void DeleteCloudFiles(intptr_t name);
    // Pushes every ticked file to the selected devices, one request per file. The argument is a
    // heap std::wstring, "1" to install the files as APKs or "0" to store them, which the job
    // takes over and deletes. 1309 / 1311 when every file was taken; 1310 / 1312 otherwise, with one
    // text naming the files that were not, each with its reason (or "-1000" when the session has
    // ended); nothing is shown per file.
    void PushFileToDevices(intptr_t install);
    // --- end of cloud disk ------------------------------------------------------------------------

    // --- Reporting to the window ----------------------------------------------------------------
    // Sends a result message whose lParam points to `text`; the text lives on the caller's stack
    // and stays valid until the window has handled the message.
    win::LRESULT Report(win::UINT message, win::WPARAM code, const std::wstring& text);
    // Sends a result message carrying a number (an index, a percentage).
    win::LRESULT Report(win::UINT message, win::WPARAM code, win::LPARAM value);
    // Whether `text` is the result text of a report being handled now that refuses a session the
    // window has left since the job started (signed out of, or signed in again after): that
    // refusal is not about the session the window holds. For the window, while it handles the
    // report.
    bool RefusesALeftSession(const wchar_t* text) const;

    // --- Groups ----------------------------------------------------------------------------------
    // m_vecGroups is replaced by the groups job and emptied by the sign-out's job while the window
    // reads and edits it: both jobs change it only under this lock, and the window holds it while
    // it works on the list. Recursive: the group editor's move up or down holds it while it builds
    // the editor's rows again (BuildGroupEditor), which takes it too.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> LockGroups() const {
        return std::unique_lock(m_groupsMutex);
    }

    // --- Message lists and cloud files --------------------------------------------------------
    // The three message lists and cloudFileList are replaced by their jobs while the window may
    // read them (a notice tab clicked during the poll, the quota test of an upload during a list
    // refresh): a job reads into a list of its own and swaps it in under the lock, and the window
    // reads and ticks them under it, never across a box or a dialog. Each holder only copies, swaps
    // or ticks the list and calls nothing that takes the lock again.
    [[nodiscard]] std::unique_lock<std::mutex> LockNotices() const {
        return std::unique_lock(m_noticesMutex);
    }
    [[nodiscard]] std::unique_lock<std::mutex> LockCloudFiles() const {
        return std::unique_lock(m_cloudFilesMutex);
    }

    // --- Devices by id --------------------------------------------------------------------------
    // m_vecDevices is shared by the jobs: the device-list job replaces it while others look a
    // device up or write to its record. Every job reads and writes it under this lock and works on
    // copies across its waits (never holding the lock while it asks the service or reports). The
    // window takes it too whenever it reads or writes the list, in short stretches that show no
    // box and wait for nothing, so that a job never waits for the user; across a box it works on
    // copies and looks the device up again after. Not recursive: a holder calls none of the
    // functions below that take it (DeviceAt and FindDevice are for holders).
    [[nodiscard]] std::unique_lock<std::mutex> LockDevices() const {
        return std::unique_lock(m_devicesMutex);
    }
    // The index of the device with this id, -1 when the list no longer holds it. Under the lock.
    int FindDevice(const std::wstring& deviceId) const;
    // The device at an index from a message or a control, or null when the index is out of range.
    // The record is only valid while the caller holds LockDevices().
    DeviceInfo* DeviceAt(intptr_t index);
    // Runs `edit` on the record of the device at an index under the lock; false when the list
    // holds no device there.
    template <class Edit>
    bool EditDevice(intptr_t index, Edit&& edit) {
        auto lock = LockDevices();
        DeviceInfo* device = DeviceAt(index);
        if (device == nullptr) return false;
        edit(*device);
        return true;
    }
    // A copy of the device at an index, taken under the lock; none when the index is out of range.
    std::optional<DeviceInfo> DeviceCopy(intptr_t index) const;
    // Copies of the selected devices, in list order, taken under the lock.
    std::vector<DeviceInfo> SelectedDevices() const;
    // Whether the list holds a device at this index, under the lock.
    bool HasDevice(intptr_t index) const;
    // Whether a viewer is open, and the windows of those that are, under the lock.
    bool AnyViewerOpen() const;
    std::vector<win::HWND> OpenViewers() const;
    // Writes a play address read into a copy of a device back to the record with the device's id
    // (the list may have been refilled meanwhile; a device no longer listed is left alone).
    void StorePlayAddress(const DeviceInfo& device);

    // The sign-out's emptying of every list (groups, devices, recharge offers with their minimum,
    // plans, coupons, order records, categories, the last catalogue query, both app lists and the
    // install-list marks of the catalogue, the three message lists with their counters). Each list is emptied
    // in its turn, after the jobs of its JobList started before; run it as a job, since those jobs report to
    // the window meanwhile.
    void ClearLists(intptr_t unused);

    // --- Job lists ------------------------------------------------------------------------------
    // Held by a job of that list for its whole run.
    std::mutex& ListGate(JobList list) { return m_listGates[static_cast<size_t>(list)]; }
    // Jobs started for a list that wait for an earlier one of it.
    int JobsWaiting(JobList list) const { return m_listWaiting[static_cast<size_t>(list)].load(); }
    void NoteWaiting(JobList list, int delta) { m_listWaiting[static_cast<size_t>(list)] += delta; }
    // The turns of a list, in the order its jobs were started: a job takes its turn when it is
    // started, waits for it on its thread, and ends it when done; a turn whose thread never
    // started is dropped, so the ones after it do not wait for it.
    uint64_t TakeTurn(JobList list);
    void WaitTurn(JobList list, uint64_t turn);
    void EndTurn(JobList list, uint64_t turn);

    win::HWND m_hWnd;
    std::unique_ptr<SQLiteDatabase> m_pDb;
    int64_t syncTime = 0;
    UserInfo m_userInfo;
    SignupInfo m_signup;
    // The running Tilewall window: written by its launch job while the window reads it.
    std::atomic<win::HWND> m_hTilewall{nullptr};
    std::vector<DeviceGroup> m_vecGroups;
    // m_vecGroups holds the service's groups: the last read of them succeeded. Until then the
    // groups must not be saved, as a save replaces the service's groups with these. Changed with
    // m_vecGroups, under the groups' lock.
    bool m_bGroupsRead = false;
    std::vector<DeviceInfo> m_vecDevices;
    std::vector<AppCategory> categoryList;
    AppQuery lastAppQuery;
    std::vector<AppInfo> appList;
    std::vector<AppInfo> installList;
    std::vector<CloudFile> cloudFileList;

    // --- Shop, order records and service messages ------------------------------------------------
    std::vector<RechargeOption> m_vecRecharge;
    int32_t m_nRechargeMin = 0;
    std::vector<RechargeOption> m_vecPlans;
    std::vector<CouponInfo> m_vecCoupons;
    OrderInfo m_order;
    std::vector<OrderInfo> m_vecOrders;
    // For each kind T of message: its list, the service's read mark as last known (the
    // "last_read_id" a page reported, or the id of a read mark sent since), the highest id of the
    // lists read since sign-in (never lowered; it changes with the list) and whether the user has
    // unread messages.
    // The newest id and the flag are read by other jobs and the window while a refresh runs.
    std::vector<NotifyInfo> m_vecNotify1;
    int32_t m_nLastReadId1 = 0;
    std::atomic<int32_t> m_nNewestId1{0};
    std::atomic<bool> m_bUnread1{false};
    std::vector<NotifyInfo> m_vecNotify2;
    int32_t m_nLastReadId2 = 0;
    std::atomic<int32_t> m_nNewestId2{0};
    std::atomic<bool> m_bUnread2{false};
    std::vector<NotifyInfo> m_vecNotify3;
    int32_t m_nLastReadId3 = 0;
    std::atomic<int32_t> m_nNewestId3{0};
    std::atomic<bool> m_bUnread3{false};

    // --- Session, device list and viewers (usersession.cpp, devicelist.cpp, viewerlaunch.cpp) ---
    // Sign-in with m_sLoginName and m_sPassword, or with the agent credentials: WM_API_LOGIN, the
    // outcome in m_nLoginState (1 signed in, 2 not).
    void UserLogin(intptr_t unused);
    void AgentUserLogin(intptr_t unused);
    // Sign-out: WM_API_LOGOUT; the session ends on this side whatever the service answers (the
    // cookie file is gone and the "wallfeed" block cleared).
    void UserLogout(intptr_t unused);
    // The service's picture captcha into <data folder><stem>.png: WM_API_CAPTCHA.
    void RetrieveCaptcha(intptr_t unused);
    // Replaces m_vecDevices with the service's list, read page by page, once every page was read:
    // WM_API_DEVICES; a failure leaves the list as it was. Start it with JobList::Devices.
    void GetDeviceList(intptr_t unused);
    // Asks the service for this one device (by its id): whether its system is up. Not a job; the
    // reboot and reset jobs call it on their own threads.
    bool QueryDeviceRunning(intptr_t index);
    // Starts Player for the device at the index and waits for it to end: WM_API_PLAY.
    void PlayDevice(intptr_t index);
    // Starts Tilewall for the selected devices (the device at the index first, -1: list order)
    // through the "wallfeed" block and waits for it to end: WM_API_PLAY.
    void PlayDevices(intptr_t index);
    // True while a Tilewall is known or its launch runs: PlayDevices then returns at once and
    // reports nothing.
    bool TilewallBusy() const { return m_hTilewall.load() != nullptr || m_bTilewallLaunch.load(); }
    // Zeroes the "wallfeed" block, which holds the session: when Tilewall has read it and ended,
    // and at sign-out.
    void ClearWallfeed();
    // The folder Player and Tilewall are started from (with its trailing "/"): the program's own.
    std::string m_sViewerFolder;
    // Counts the sign-outs, so that a job that polls for a device stops when its session ends.
    std::atomic<uint64_t> m_nSignOuts{0};
    // The result texts of the reports being handled that refuse a session the window has left.
    mutable std::mutex m_leftRefusalsMutex;
    std::vector<const wchar_t*> m_leftRefusals;
    // Counts the device lists the list job has put in place of the one before.
    std::atomic<uint64_t> m_nDeviceListsRead{0};

    // --- Device actions (devicecontrol.cpp, screenshot.cpp, devicegroups.cpp) ------------------
    // Reboot or reset the device, then ask until it runs again (at most 10 minutes):
    // WM_API_REBOOT with the device index; nothing when the user signs out meanwhile.
    void RebootDevice(intptr_t index);
    void ResetDevice(intptr_t index);
    // Whether the service lists the device with this id as running.
    bool QueryDeviceRunningById(const std::wstring& deviceId);
    // A fresh capture of the device into its screenshot file: posts WM_API_DEVICES with
    // kScreenshotSaved or kScreenshotFailed and the device index.
    void RequestScreenshot(intptr_t index);
    // True when the capture was received and its file written.
    bool RetrieveScreenshot(intptr_t index);
    // Replaces m_vecGroups with the service's groups: WM_API_DEVICES with kGroupsRead.
    void GetDeviceGroups(intptr_t unused);
    // Saves the groups as m_vecGroups holds them when this is called (on the thread that changes
    // them): saves run one at a time in the order they were started, so an earlier one never
    // overwrites a later one. WM_API_GROUPS_SAVED.
    win::ThreadHandle StartSaveDeviceGroups();
    // The job behind it; its argument is the snapshot StartSaveDeviceGroups made (0: take one now).
    void SaveDeviceGroups(intptr_t snapshot);
    // Moves one device (to its m_sGroupId) or the selected devices (to the group given: a heap
    // std::wstring holding its id, which the job takes over and deletes), and renames a device (to
    // its m_sDeviceName); each shows its outcome in a box.
    void MoveDeviceToGroup(intptr_t index);
    void MoveDevicesToGroup(intptr_t groupId);
    // Moves the devices of a deleted group to no group, in one request with one box. The
    // argument is a heap std::wstring of their ids, each followed by ",", which the job takes
    // over and deletes.
    void MoveDevicesOutOfGroup(intptr_t ids);
    void RenameDevice(intptr_t index);
    // Uploads a file to the device at the index (its m_sUploadPath), or to the selected devices
    // (the argument: a heap std::string with the file's path in UTF-8, which the job frees):
    // progress, then WM_API_DEVICE_UPLOAD with lParam the index, or kSelectedDevicesUpload (-1)
    // for the selected devices, so the window never guesses which kind of upload ended.
    // A batch with no device selected is refused without a request.
    void UploadFileToDevice(intptr_t index);
    void UploadFileToDevices(intptr_t path);
    // Uploads the file of a cloud disk upload row (a dui::CControlUI* whose userdata is the full
    // path) to the cloud disk: progress for the row, then the row's end (kUploadRowDone), then
    // WM_API_CLOUD_UPLOAD with lParam the row.
    void UploadCloudFile(intptr_t row);

    // --- Device direct connect (adbjobs.cpp) ------------------------------------------------------
    // The device page's connect action, on the UI thread: starts AdbConnectDevice when the account
    // and the device have direct connect, otherwise tells the user so and marks the device's adb
    // port "0". The started job, or an invalid handle when none was started.
    win::ThreadHandle StartAdbConnect(intptr_t index);
    // Asks the service for the device's play address, then attaches its host and adb port to the
    // local adb; the outcome is a box owned by the main window.
    void AdbConnectDevice(intptr_t index);
    // The ADB menu's commands (argument not used): the attached devices in a box, detach all, stop
    // the adb server.
    void AdbListDevices(intptr_t unused);
    void AdbDisconnect(intptr_t unused);
    void AdbKillServer(intptr_t unused);
    // The sign-out's stop of the adb server, on a thread of its own so that the window never waits
    // for adb. The thread uses nothing of the manager.
    static win::ThreadHandle StartAdbKillServer();

private:
    // The members of one kind of message; null for a kind that does not exist.
    struct NotifyKind {
        std::vector<NotifyInfo>& list;
        int32_t& lastReadId;
        std::atomic<int32_t>& newestId;
        std::atomic<bool>& unread;
        uint64_t& lastReadSent;
    };
    std::optional<NotifyKind> NotifyOf(intptr_t type);
    // The service's read mark of a kind as last known comes from a list page's "last_read_id" or
    // from a read mark sent (the service moves its mark to the id sent), and goes with the place
    // of that request in the order the notice requests were sent: a reply to a request sent
    // before it tells of the service as it was before, and is not taken. Under m_readMarkMutex.
    std::mutex m_readMarkMutex;
    uint64_t m_nNoticeRequestsSent = 0;
    uint64_t m_lastReadSent[3] = {};
    uint64_t NoteNoticeRequest();
    void TakeReadMark(NotifyKind& kind, uint64_t sent, int32_t id);
    // Both record jobs: every page of one list into m_vecOrders, then one WM_API_RECORDS.
    void GetRecords(const char* path, const char* name, bool orders);
    std::atomic<bool> m_bRefreshingMessages{false};
    // The profile reads in the order they were sent: a reply overtaken on its way by that of a
    // read sent after it would bring back what the newer one replaced (a nickname just saved).
    std::mutex m_userInfoReadMutex;
    uint64_t m_nUserInfoReadsSent = 0;
    uint64_t m_nUserInfoReadTaken = 0;
    // The "wallfeed" block, made at the first multi-device launch and kept for the program's run.
    std::mutex m_wallfeedMutex;
    std::unique_ptr<win::FileMapping> m_pWallfeed;
    win::MappedView m_wallfeedView;
    // Held from the start of a multi-device launch to the end of its Tilewall: one at a time.
    std::atomic<bool> m_bTilewallLaunch{false};
    // Group saves in the order they were started.
    std::mutex m_groupSaveMutex;
    std::condition_variable m_groupSaveTurn;
    uint64_t m_nGroupSavesStarted = 0;
    uint64_t m_nGroupSavesDone = 0;
    std::vector<uint64_t> m_abandonedGroupSaves;  // started, but their thread never ran

    mutable std::mutex m_devicesMutex;           // guards m_vecDevices, see LockDevices
    mutable std::recursive_mutex m_groupsMutex;  // guards m_vecGroups, see LockGroups
    mutable std::mutex m_noticesMutex;           // guards m_vecNotify1..3, see LockNotices
    mutable std::mutex m_cloudFilesMutex;        // guards cloudFileList, see LockCloudFiles
    std::mutex m_listGates[static_cast<size_t>(JobList::Count)];
    std::atomic<int> m_listWaiting[static_cast<size_t>(JobList::Count)] = {};
    struct ListTurns {
        std::mutex mutex;
        std::condition_variable changed;
        uint64_t next = 0;         // the turn the next started job takes
        uint64_t serving = 0;      // the turn that may run now
        std::set<uint64_t> ended;  // turns ended out of order (dropped before their time)
    };
    ListTurns m_listTurns[static_cast<size_t>(JobList::Count)];
};

// The one manager of the program, for libcurl's progress callbacks; set by the constructor.
extern CClientManager* g_pClientManager;

// The share of a transfer done, in whole percent; 0 while the total is not known.
int TransferPercent(double done, double total);
