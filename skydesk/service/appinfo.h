#pragma once
// The app market's records as the catalogue queries hand them to the page.

#include <cstdint>
#include <string>

// One app of the catalogue ("data.db", t_game joined with its category).
struct AppInfo {
    int32_t m_nId = 0;
    std::wstring m_sName;
    int32_t m_nCategoryId = 0;
    std::wstring m_sCategoryName;
    std::wstring m_sInstallName;  // the version text the tiles show
    bool m_bInInstallList = false;
};

// One category of the tag bar (t_subtype).
struct AppCategory {
    int32_t m_nId = 0;
    std::wstring m_sName;
};

// One app query of the market page, kept so that it can be run again.
struct AppQuery {
    enum class Kind {
        None,      // no query ran yet: an empty list
        Hot,       // market apps by sort, the first 100
        Mine,      // the signed-in user's uploaded apps
        Category,  // a main category (1 apps, 112 games) or a sub-category: `value`
        Search,    // market apps whose name holds `text`
    };
    Kind kind = Kind::None;
    int64_t value = 0;
    std::wstring text;
};
