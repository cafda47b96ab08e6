#pragma once
// NotifyInfo: one service message (type 1 system messages, 2 notices, 3 activity news).

#include <cstdint>
#include <string>
#include <vector>

struct NotifyInfo {
    int32_t m_nId = 0;
    std::wstring m_sCategory;
    std::wstring m_sTitle;
    std::wstring m_sDescription;
    std::wstring m_sPublishDate;  // local date, "%Y-%m-%d"
};

// Destroys the records of a message list and empties it.
inline void ClearNotifyList(std::vector<NotifyInfo>& list) {
    list.clear();
}
