/*
 * Builds a test app catalogue and installs the calls that serve it. The category list is one fixed
 * answer, and the app list is computed as pages per request from one shared copy. Install and
 * delete calls accept everything, and each app gets one icon answer. DefaultCatalogue makes a
 * two-level category tree under two main categories and deals the apps over its leaf categories in
 * turn.
 */
#include "tests/peers/service/cataloguecalls.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"

namespace testservice {
namespace {

// A 1×1 PNG.
constexpr unsigned char kIcon[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                   0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                   0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                                   0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x50, 0x68, 0x78, 0xf0,
                                   0x1f, 0x00, 0x04, 0xc4, 0x02, 0x80, 0xac, 0x13, 0x21, 0x88, 0x00, 0x00,
                                   0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Rounds up: 45 apps at the default 20 per page give 3 pages, and an empty list gives 0. A page
// size of 0 or less counts as 20.
int PageCount(const Catalogue& catalogue) {
    int size = catalogue.pageSize > 0 ? catalogue.pageSize : 20;
    return static_cast<int>((catalogue.apps.size() + static_cast<size_t>(size) - 1) /
                            static_cast<size_t>(size));
}

}  // namespace

Catalogue DefaultCatalogue(int apps) {
    Catalogue catalogue;
    catalogue.categories = {{1, 0, "应用"}, {112, 0, "游戏"}};
    const char* appSubs[] = {"社交", "工具", "影音"};
    const char* gameSubs[] = {"角色扮演", "休闲"};
    // Sub and leaf ids are given out from 200 in order. The app tree gets subs 200, 203 and 206
    // with leaves 201-202, 204-205 and 207-208, then the game tree gets subs 209 and 212 with
    // leaves 210-211 and 213-214.
    long next = 200;
    std::vector<long> leaves;
    auto addTree = [&](long main, const char* const* subs, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            long sub = next++;
            catalogue.categories.push_back({sub, main, subs[i]});
            for (int k = 1; k <= 2; ++k) {
                long leaf = next++;
                catalogue.categories.push_back({leaf, sub, std::string(subs[i]) + std::to_string(k)});
                leaves.push_back(leaf);
            }
        }
    };
    addTree(1, appSubs, std::size(appSubs));
    addTree(112, gameSubs, std::size(gameSubs));
    // Apps take the ten leaves round-robin, so app 0 and app 10 both go to 201. Ids start at 5000,
    // even indices get the App name, and the version cycles from 1.0 to 1.9.
    for (int i = 0; i < apps; ++i) {
        CatalogueApp app;
        app.id = std::to_string(5000 + i);
        app.name = (i % 2 == 0 ? "App " : "游戏 ") + std::to_string(i);
        app.version = "1." + std::to_string(i % 10);
        app.category = std::to_string(leaves[static_cast<size_t>(i) % leaves.size()]);
        catalogue.apps.push_back(app);
    }
    return catalogue;
}

std::string CatalogueIcon() {
    return std::string(reinterpret_cast<const char*>(kIcon), sizeof kIcon);
}

std::string AppPageJson(const Catalogue& catalogue, int pageIndex) {
    int size = catalogue.pageSize > 0 ? catalogue.pageSize : 20;
    std::string data;
    // Pages count from 1: page 2 at size 20 covers apps 20 to 39. A page index below 1, or one
    // past the last page, gives an empty data list but still reports the page count.
    size_t first = static_cast<size_t>(pageIndex - 1) * static_cast<size_t>(size);
    for (size_t i = first;
         pageIndex >= 1 && i < catalogue.apps.size() && i < first + static_cast<size_t>(size); ++i) {
        const CatalogueApp& app = catalogue.apps[i];
        if (!data.empty()) data += ",";
        data += "{\"id\":" + JsonString(app.id) + ",\"source_type\":" + JsonString(app.sourceType);
        // source is written only when it is set.
        if (app.source) data += ",\"source\":" + JsonString(*app.source);
        data += ",\"name\":" + JsonString(app.name) + ",\"version\":" + JsonString(app.version) +
                ",\"category\":" + JsonString(app.category) + "}";
    }
    return "{\"page_index\":" + std::to_string(pageIndex) +
           ",\"pages\":" + std::to_string(PageCount(catalogue)) + ",\"data\":[" + data + "]}";
}

void InstallCatalogueCalls(TestService& service, const Catalogue& catalogue) {
    // The category list is rendered once here and served unchanged for every request.
    std::string categories;
    for (const auto& c : catalogue.categories) {
        if (!categories.empty()) categories += ",";
        categories += "{\"id\":" + std::to_string(c.id) + ",\"pId\":" + std::to_string(c.parent) +
                      ",\"name\":" + JsonString(c.name) + "}";
    }
    service.answer("/api/qvt/front_app_category", JsonReply(PayloadEnvelope("[" + categories + "]")));
    // The service copies a route's handler for every request it serves: the pages share one copy
    // of the list, not one each of the list and its icons (megabytes for a large catalogue).
    Catalogue listed;
    listed.apps = catalogue.apps;
    listed.pageSize = catalogue.pageSize;
    auto pages = std::make_shared<const Catalogue>(std::move(listed));
    service.route("/api/qvt/front_app_list", true, [pages](const Call& call) {
        // A missing or non-numeric page_index reads as 0 and so gives an empty page.
        int page = std::atoi(FormValue(call.form, "page_index").value_or("0").c_str());
        return JsonReply(PayloadEnvelope(AppPageJson(*pages, page)));
    });
    // Installs and deletes are taken as they come; tests read what was sent from the request log.
    service.answer("/api/qvt/front_app_install", JsonReply(Envelope(true, "安装指令已发送")), true);
    service.answer("/api/qvt/front_app_del", JsonReply(Envelope(true, "删除成功")), true);
    // Apps in iconsMissing get no icon answer; the others serve their own bytes from icons, or
    // else the shared 1×1 PNG.
    for (const auto& app : catalogue.apps) {
        if (catalogue.iconsMissing.count(app.id) != 0) continue;
        auto own = catalogue.icons.find(app.id);
        service.answer(
            "/app/" + app.id + "/icon.png",
            Reply{200, own != catalogue.icons.end() ? own->second : CatalogueIcon(), "image/png", {}});
    }
}

}  // namespace testservice
