#pragma once
// The service's app catalogue: the category tree, the app list in pages of 20 (a session call)
// and an icon per app at "/app/<id>/icon.png", and the app installs and deletes, which are taken
// as they come. Built in with a catalogue of a few hundred apps; a test installs its own
// catalogue by calling InstallCatalogueCalls again.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/peers/service/testservice.h"

namespace testservice {

struct CatalogueCategory {
    long id = 0;
    long parent = 0;  // "pId"
    std::string name;
};

struct CatalogueApp {
    std::string id;
    std::string sourceType = "1";       // 1 market, 2 uploaded by a user
    std::optional<std::string> source;  // the uploader's user id; absent for the market's apps
    std::string name;
    std::string version;
    std::string category;
};

struct Catalogue {
    std::vector<CatalogueCategory> categories;
    std::vector<CatalogueApp> apps;
    int pageSize = 20;
    // The PNG served at "/app/<id>/icon.png" for these app ids; every other app has the built-in
    // one, and the apps of iconsMissing have none (404).
    std::map<std::string, std::string> icons;
    std::set<std::string> iconsMissing;
};

// Two main categories (1 apps, 112 games), each with sub-categories and leaves, and 260 market
// apps (13 pages), or as many as asked, spread over the leaves.
Catalogue DefaultCatalogue(int apps = 260);

// The icon every app has.
std::string CatalogueIcon();

void InstallCatalogueCalls(TestService& service, const Catalogue& catalogue = DefaultCatalogue());

// One page of the app list as the service writes it.
std::string AppPageJson(const Catalogue& catalogue, int pageIndex);

}  // namespace testservice
