#pragma once
// Result messages of the service jobs to the main window (WM_USER + n) with their outcome codes,
// and the texts the jobs report when a request fails. The window's dispatch indexes them all.

#include "platform/win/messages.h"

// Start-up: the update check, the catalogue and the user record.
inline constexpr win::UINT WM_API_STARTUP = win::WM_USER + 10;  // 1034
inline constexpr win::WPARAM kStartupDone = 1035;
inline constexpr win::WPARAM kStartupDatabaseFailed = 1036;
inline constexpr win::WPARAM kStartupUpToDate = 1044;
inline constexpr win::WPARAM kStartupUpdateFound = 1045;
inline constexpr win::WPARAM kStartupUpdateProgress = 1046;
inline constexpr win::WPARAM kStartupInstallerStarted = 1047;
inline constexpr win::WPARAM kStartupUpdateFailed = 1048;

// --- Shop, order records and service messages ------------------------------------------------
// Recharge offers (GetRechargeArgs): m_vecRecharge and m_nRechargeMin are filled on 1205.
inline constexpr win::UINT WM_API_RECHARGE_ARGS = win::WM_USER + 180;  // 1204
inline constexpr win::WPARAM kRechargeArgsRead = 1205;
inline constexpr win::WPARAM kRechargeArgsFailed = 1206;
// Device plans on sale (GetBuyList): m_vecPlans is filled on 1208.
inline constexpr win::UINT WM_API_BUY_LIST = win::WM_USER + 183;  // 1207
inline constexpr win::WPARAM kBuyListRead = 1208;
inline constexpr win::WPARAM kBuyListFailed = 1209;
// Points records (GetMoneyChangeList) and payment orders (GetOrderList) in m_vecOrders. 1225 has
// a null text: the list is complete. 1226 carries the failure text (the service's message, which
// may be the expired-session "-1000", or a request failure text): a page that failed is not
// shown as an empty list. A service that claims more pages than the job reads gets 1226 with
// kTextRecordsIncomplete: what was read is not the whole list.
inline constexpr win::UINT WM_API_RECORDS = win::WM_USER + 200;  // 1224
inline constexpr win::WPARAM kRecordsRead = 1225;
inline constexpr win::WPARAM kRecordsFailed = 1226;
// Orders (CreateOrder, QueryOrder); the text is the service's message unless said otherwise.
inline constexpr win::UINT WM_API_ORDER = win::WM_USER + 210;  // 1234
// Paid from the account's points. The job has read the user record again first (its
// WM_API_USER_INFO comes before this), but does not refresh the device list: on 1235 the page
// starts the device-list refresh itself, so that it runs the way every refresh of the page runs
// (its list gate, its disabled button).
inline constexpr win::WPARAM kOrderPaidByPoints = 1235;
// QR payment: m_order.m_sQrPath names the bitmap, which exists; the page starts QueryOrder.
inline constexpr win::WPARAM kOrderQrCode = 1236;
// Web payment: m_order.m_sPayUrl holds an http or https address; the page opens it and starts
// QueryOrder.
inline constexpr win::WPARAM kOrderWebPage = 1237;
// Refused or failed. Also when the reply was ok but gave nothing to pay with (no payload, an
// order id that is no plain name, a pay address that is not http or https, a QR code that
// cannot be made): the page ends its wait cursor on this code as on every other.
inline constexpr win::WPARAM kOrderFailed = 1238;
inline constexpr win::WPARAM kOrderCompleted = 1239;    // text "订单已完成！"
inline constexpr win::WPARAM kOrderQueryFailed = 1240;  // the failure text or the message
inline constexpr win::WPARAM kOrderNotCompleted = 0;    // any other state; the page shows nothing
// Service messages (RefreshMessages): 1245 (null text) when the three lists and their unread
// flags are fresh; 1246 with the failure text of the first kind that could not be read (the
// session rule applies). A refresh started while one runs is skipped and sends nothing.
inline constexpr win::UINT WM_API_MESSAGES = win::WM_USER + 220;  // 1244
inline constexpr win::WPARAM kMessagesRead = 1245;
inline constexpr win::WPARAM kMessagesFailed = 1246;

// The records list stopped at the job's page cap.
inline constexpr const wchar_t* kTextRecordsIncomplete = L"记录过多，列表不完整！";
// A reply that was ok but whose payload cannot be used.
inline constexpr const wchar_t* kTextParseFailed = L"错误：Parser Json Failed!";
// QueryOrder: the order has been paid.
inline constexpr const wchar_t* kTextOrderCompleted = L"订单已完成！";

// A request that could not be set up (no client object, no handle).
inline constexpr const wchar_t* kTextRequestInitFailed = L"请求初始化错误，请检查网络连接或尝试重启软件。";
// A transfer that failed, or a refusal without a message.
inline constexpr const wchar_t* kTextRequestFailed = L"请求错误，请检查网络连接或尝试重启软件。";
// What the window shows instead of the expired-session code "-1000".
inline constexpr const wchar_t* kTextSignInAgain = L"请重新登陆！";
// A job whose request found the session ended and whose own result cannot say so (the uploads):
// the text is "-1000", and the window applies its session rule (the box, the sign-in page).
inline constexpr win::UINT WM_API_SESSION_ENDED = win::WM_USER + 101;  // 1125

// --- Sign-up, user profile --------------------------------------------------------------------
// Sign-up: the two uniqueness checks, the SMS code, the registration.
inline constexpr win::UINT WM_API_REGISTER = win::WM_USER + 90;       // 1114
inline constexpr win::UINT WM_API_NAME_CHECKED = win::WM_USER + 91;   // 1115
inline constexpr win::UINT WM_API_PHONE_CHECKED = win::WM_USER + 92;  // 1116
inline constexpr win::UINT WM_API_SMS_SENT = win::WM_USER + 94;       // 1118
inline constexpr win::WPARAM kRegisterDone = 1119;
inline constexpr win::WPARAM kRegisterFailed = 1120;
// User profile: reading it, the avatar picture, saving nickname and avatar, the password.
inline constexpr win::UINT WM_API_USER_INFO = win::WM_USER + 120;  // 1144
inline constexpr win::WPARAM kUserInfoRead = 1145;
inline constexpr win::WPARAM kUserInfoFailed = 1146;
inline constexpr win::WPARAM kAvatarWritten = 1158;
inline constexpr win::WPARAM kAvatarFailed = 1159;
inline constexpr win::UINT WM_API_USER_UPDATED = win::WM_USER + 140;  // 1164
inline constexpr win::WPARAM kUserInfoSaved = 1165;
inline constexpr win::WPARAM kUserUpdateFailed = 1166;
inline constexpr win::WPARAM kPasswordChanged = 1168;
// The chosen avatar file could not be read: nothing was sent.
inline constexpr const wchar_t* kTextAvatarUnreadable = L"头像文件读取失败，请重新选择！";
// --- end of sign-up, user profile -------------------------------------------------------------

// --- Session, device list and viewers -----------------------------------------------------------
// Picture captcha from the service: saved, or failed with the failure text.
inline constexpr win::UINT WM_API_CAPTCHA = win::WM_USER + 60;  // 1084
inline constexpr win::WPARAM kCaptchaSaved = 1085;
inline constexpr win::WPARAM kCaptchaFailed = 1086;
// Sign-in (also with agent credentials): the code is always 0; the window reads the login state.
inline constexpr win::UINT WM_API_LOGIN = win::WM_USER + 80;  // 1104
// Sign-out: the code is always 0; the text is shown only when the state is not 2 afterwards.
inline constexpr win::UINT WM_API_LOGOUT = win::WM_USER + 100;  // 1124
// The device list: page progress (posted, percentage in lParam), then ready or failed (sent, text).
inline constexpr win::UINT WM_API_DEVICES = win::WM_USER + 110;  // 1134
inline constexpr win::WPARAM kDevicesProgress = 1135;
inline constexpr win::WPARAM kDevicesReady = 1136;
inline constexpr win::WPARAM kDevicesFailed = 1137;
// ... and on the same message: a device's screenshot (posted, lParam the device index), and the
// end of the groups read (sent, with its text).
inline constexpr win::WPARAM kScreenshotSaved = 1138;
inline constexpr win::WPARAM kScreenshotFailed = 1139;
inline constexpr win::WPARAM kGroupsRead = 1140;
// The groups saved: ok or failed, with the text.
inline constexpr win::UINT WM_API_GROUPS_SAVED = win::WM_USER + 117;  // 1141
inline constexpr win::WPARAM kGroupsSaved = 1142;
inline constexpr win::WPARAM kGroupsSaveFailed = 1143;
// Viewer launches: lParam is the device index (or the argument of a multi-device launch, -1 for
// the end of Tilewall).
inline constexpr win::UINT WM_API_PLAY = win::WM_USER + 150;  // 1174
inline constexpr win::WPARAM kPlayEnded = 1175;
inline constexpr win::WPARAM kPlayFailed = 1176;
inline constexpr win::WPARAM kPlaySignInExpired = 1177;
inline constexpr win::WPARAM kPlayStarting = 1180;
// Reboot and reset: lParam the device index.
inline constexpr win::UINT WM_API_REBOOT = win::WM_USER + 160;  // 1184
inline constexpr win::WPARAM kRebootDone = 1185;
inline constexpr win::WPARAM kRebootFailed = 1186;
inline constexpr win::WPARAM kResetDone = 1187;
inline constexpr win::WPARAM kResetFailed = 1188;
// Uploads to devices: the result (lParam the device index, or -1 for the selected devices) and
// the progress (a single upload: its own message with the index in wParam; the batch upload:
// WM_API_DEVICE_UPLOAD with kBatchUploadProgress), the percentage in lParam.
inline constexpr win::UINT WM_API_DEVICE_UPLOAD = win::WM_USER + 170;           // 1194
inline constexpr win::UINT WM_API_DEVICE_UPLOAD_PROGRESS = win::WM_USER + 171;  // 1195
inline constexpr win::WPARAM kBatchUploadProgress = 1195;
inline constexpr win::WPARAM kUploadDone = 1196;
inline constexpr win::WPARAM kUploadFailed = 1197;
// The lParam of WM_API_DEVICE_UPLOAD that ends an upload to the selected devices.
inline constexpr win::LPARAM kSelectedDevicesUpload = -1;
// Uploads to the cloud disk: the progress (wParam the upload row, lParam the percentage, then
// kUploadRowDone when the row is to go), then the result (lParam the row).
inline constexpr win::UINT WM_API_CLOUD_UPLOAD = win::WM_USER + 174;           // 1198
inline constexpr win::UINT WM_API_CLOUD_UPLOAD_PROGRESS = win::WM_USER + 175;  // 1199
inline constexpr win::LPARAM kUploadRowDone = -1;
inline constexpr win::WPARAM kCloudUploadDone = 1200;
inline constexpr win::WPARAM kCloudUploadFailed = 1201;

inline constexpr const wchar_t* kTextDeviceListUnparsed = L"错误：Parser Json Failed!";
inline constexpr const wchar_t* kTextUnknownError = L"未知错误！";

// --- App catalogue --------------------------------------------------------------------------------
// kAppsSyncFailed: the sync could not read the app list; the text says why (the service's
// message, "-1000" included, or the request's failure text).
inline constexpr win::UINT WM_API_APPS = win::WM_USER + 230;          // 1254
inline constexpr win::WPARAM kAppsListed = 1256;                      // appList refilled
inline constexpr win::WPARAM kAppTagsListed = 1257;                   // lParam: the main category id
inline constexpr win::WPARAM kAppsNone = 1258;                        // an empty list
inline constexpr win::WPARAM kAppsSynced = 1259;                      // posted when the sync ended
inline constexpr win::WPARAM kAppsSyncFailed = 1260;                  // sent before 1259: why no list
inline constexpr win::UINT WM_API_INSTALL_LIST = win::WM_USER + 270;  // 1294
inline constexpr win::WPARAM kInstallListed = 1295;
inline constexpr const wchar_t* kTextNoApps = L"没有找到该类型的应用！";
// --- end of app catalogue -------------------------------------------------------------------------

// --- App installs, APK uploads, app deletes and the cloud disk ------------------------------------
// Install of the install list on the selected devices: sent with the result text.
inline constexpr win::UINT WM_API_INSTALL = win::WM_USER + 240;  // 1264
inline constexpr win::WPARAM kInstallSent = 1265;
inline constexpr win::WPARAM kInstallFailed = 1266;
// APK upload: the progress (lParam the percentage), then the outcome (lParam 0). A failure has
// already been shown by the job when a reply or a transfer error came.
inline constexpr win::UINT WM_API_APK_UPLOAD = win::WM_USER + 250;  // 1274
inline constexpr win::WPARAM kApkUploadProgress = 1275;
inline constexpr win::WPARAM kApkUploaded = 1276;
inline constexpr win::WPARAM kApkUploadFailed = 1277;
// The cloud disk's jobs: every code is sent with its result text.
inline constexpr win::UINT WM_API_FILES = win::WM_USER + 280;  // 1304
inline constexpr win::WPARAM kFilesListed = 1305;
inline constexpr win::WPARAM kFilesListFailed = 1306;
inline constexpr win::WPARAM kFilesDeleted = 1307;
inline constexpr win::WPARAM kFilesDeleteFailed = 1308;
inline constexpr win::WPARAM kApkPushSent = 1309;
inline constexpr win::WPARAM kApkPushFailed = 1310;
inline constexpr win::WPARAM kFilePushSent = 1311;
inline constexpr win::WPARAM kFilePushFailed = 1312;
// A push that some files did not reach: the text names them in list order, each followed by its
// reason in brackets.
inline constexpr const wchar_t* kTextPushFailedFiles = L"以下文件推送失败：";
// The service takes the names of a delete as one comma-joined text: a name that holds a comma
// would be cut there into names of other files. Nothing is deleted; the text names the file.
inline constexpr const wchar_t* kTextNameHasComma = L"文件名含有逗号，无法删除：";
// The names of a delete go out in code page 936: a name with a character that code page lacks
// cannot be named to the service (and would empty the whole list of names). Nothing is deleted.
inline constexpr const wchar_t* kTextNameNotSendable = L"文件名含有无法发送的字符，无法删除：";
// --- end of app installs and the cloud disk -------------------------------------------------------
