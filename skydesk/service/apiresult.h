#pragma once
// The reply envelope of every service call: {"status": true|false, "message": text}. On success
// the message is itself JSON (the payload); on failure it is the text to show, or "-1000" when the
// service no longer accepts the session cookie.
//
// Text forms: m_sMessage is the message in code page 936; the payload is parsed from that text,
// so its strings hold code page 936 bytes where the service sent the characters themselves and
// UTF-8 where it sent \u escapes (the payload text form the payload readers expect).

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>
#include <vector>

struct DeviceInfo;

struct SignupInfo;
struct UserInfo;
struct UpgradeInfo;
class CatalogueRows;

// The message of a refused session call: the session cookie is no longer accepted.
inline constexpr const char* kSessionExpired = "-1000";

class ApiResult {
public:
    explicit ApiResult(const std::string& reply);
    ~ApiResult();
    ApiResult(const ApiResult&) = delete;
    ApiResult& operator=(const ApiResult&) = delete;

    cJSON* m_pRoot = nullptr;
    std::string m_sMessage;
    std::wstring m_wsMessage;
    bool m_bOk = false;
    cJSON* m_pData = nullptr;

    // --- Payload readers of sign-up, user profile and self-update --------------------------------
    // Each reads m_pData; false (and nothing changed) when there is none.
    bool ParseSmsReply(SignupInfo& signup) const;    // signup.cpp
    bool ParseUserInfo(UserInfo& user) const;        // userprofile.cpp
    bool ParseUpgradeInfo(UpgradeInfo& info) const;  // upgrade.cpp

    // --- Payload readers of the device calls (devicelist.cpp, viewerlaunch.cpp) ----------------
    // Appends the devices of the payload's "data" array to the list; 0.
    int ParseDeviceList(std::vector<DeviceInfo>& list) const;
    // The single play-address reply into the device's address fields; 0.
    int ParsePlayUrl(DeviceInfo& device) const;
    // The multi-device play-address reply, element j into list[j]; -1, with nothing written, when
    // the reply's array and the list differ in length.
    int ParsePlayUrls(std::vector<DeviceInfo>& list) const;

    // --- Catalogue rows (appcatalogue.cpp) -------------------------------------------------------
    // One row per element of the payload array (categories) or of its "data" array (apps, each
    // numbered with `running`, which goes up by one per row). An element without an integer id,
    // or without what its row needs, is skipped; the result is how many were.
    int BuildCategoryValues(CatalogueRows& rows, int32_t stamp) const;
    int BuildAppValues(CatalogueRows& rows, int64_t& running, int32_t stamp) const;
};
