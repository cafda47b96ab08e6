#pragma once
// The reply envelope of every service call: {"status": true|false, "message": text}. On success
// the message is itself JSON (the payload); on failure it is the text to show, or "-1000" when the
// service no longer accepts the session cookie.
//
// Text forms: m_sMessage is the message in code page 936; the payload is parsed from that text,
// so its strings hold code page 936 bytes where the service sent the characters themselves and
// UTF-8 where it sent \u escapes (the payload text form the payload readers expect).
//
// A call whose readers take the payload's own UTF-8 text (payloadtext.h) asks for the UTF-8 form
// instead: the payload is parsed once, straight from the reply's message, and its strings are
// UTF-8 throughout. The message is then kept as text (m_sMessage, m_wsMessage, as above) only when
// it is no payload: a refusal, or a success that says something. A long device list is read
// without carrying the whole list through code page 936 and wide text first.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>
#include <vector>

struct DeviceInfo;
struct NotifyInfo;
struct OrderInfo;
struct RechargeOption;

struct SignupInfo;
struct UserInfo;
struct UpgradeInfo;
class CatalogueRows;
struct CloudFile;

// The message of a refused session call: the session cookie is no longer accepted.
inline constexpr const char* kSessionExpired = "-1000";

enum class PayloadForm { Cp936, Utf8 };

class ApiResult {
public:
    explicit ApiResult(const std::string& reply, PayloadForm form = PayloadForm::Cp936);
    ~ApiResult();
    ApiResult(const ApiResult&) = delete;
    ApiResult& operator=(const ApiResult&) = delete;

    // --- Shop, order records and service messages -----------------------------------------------
    // Each reads m_pData and does nothing when it is null.
    // Recharge offers ("price", "discount" index-aligned with it) and the smallest custom amount.
    void ParseRechargeArgs(std::vector<RechargeOption>& offers, int32_t& minimum) const;
    // Appends the device plans on sale.
    void ParseBuyList(std::vector<RechargeOption>& plans) const;
    // The order id and the pay page address of a placed order. False when the reply lacks either,
    // or the id is not a plain name, or the address is not http or https (nothing is kept then).
    bool ParsePayUrl(OrderInfo& order) const;
    // The order id, and the QR code of "config" written to the cache folder as
    // "<order id>.bmp". False when there is no picture to show: no payload or "config", an id that
    // is not a plain name, or a code that cannot be encoded or written.
    bool ParsePayQrCode(OrderInfo& order) const;
    // Append the rows of one page of points records / payment orders.
    void ParseMoneyChangeList(std::vector<OrderInfo>& records) const;
    void ParseOrderList(std::vector<OrderInfo>& records) const;
    // Appends one page of messages, leaving out those the list holds already (by id), and raises
    // `newest` to the highest id seen.
    void ParseMessageList(std::vector<NotifyInfo>& list, int32_t& newest) const;

    cJSON* m_pRoot = nullptr;
    std::string m_sMessage;
    std::wstring m_wsMessage;
    bool m_bOk = false;
    cJSON* m_pData = nullptr;
    PayloadForm m_payloadForm = PayloadForm::Cp936;

    // --- Payload readers of sign-up, user profile and self-update --------------------------------
    // Each reads m_pData; false (and nothing changed) when there is none.
    bool ParseSmsReply(SignupInfo& signup) const;    // signup.cpp
    bool ParseUserInfo(UserInfo& user) const;        // userprofile.cpp
    bool ParseUpgradeInfo(UpgradeInfo& info) const;  // upgrade.cpp

    // --- Payload readers of the device calls (devicelist.cpp, viewerlaunch.cpp) ----------------
    // Appends the devices of the payload's "data" array to the list; 0. The list's replies are
    // read in kDeviceListForm: a thousand devices are parsed once, and only the fields kept as
    // wide text are converted.
    static constexpr PayloadForm kDeviceListForm = PayloadForm::Utf8;
    int ParseDeviceList(std::vector<DeviceInfo>& list) const;
    // The single play-address reply into the device's address fields; 0.
    int ParsePlayUrl(DeviceInfo& device) const;
    // The multi-device play-address reply, element j into list[j]; -1, with nothing written, when
    // the reply's array and the list differ in length.
    int ParsePlayUrls(std::vector<DeviceInfo>& list) const;
    // The capture reply's picture into the device's screenshot file: 0 when it was written; -1
    // when the reply holds no picture, the device id cannot name a file, or the file could not
    // be written.
    int SaveScreenshot(const DeviceInfo& device) const;

    // --- Catalogue rows (appcatalogue.cpp) -------------------------------------------------------
    // One row per element of the payload array (categories) or of its "data" array (apps, each
    // numbered with `running`, which goes up by one per row). An element without an integer id
    // that the market can hold (32 bits; for an app 0 to 2^31 - 1), or without what its row
    // needs, is skipped; the result is how many were.
    int BuildCategoryValues(CatalogueRows& rows, int32_t stamp) const;
    int BuildAppValues(CatalogueRows& rows, int64_t& running, int32_t stamp) const;

    // --- Cloud disk (clouddisk.cpp) ----------------------------------------------------------------
    // Appends one file per element of the payload array; a missing or null value leaves its text
    // empty. The list is not emptied first.
    void ParseFileList(std::vector<CloudFile>& list) const;
};
