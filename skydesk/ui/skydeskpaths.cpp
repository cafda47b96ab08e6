/*
 * Builds Skydesk's paths by string concatenation: the data folder is the local app-data folder
 * plus "Skydesk/", and each file or cache path is that folder plus a fixed name, recomputed on
 * every call.
 */
#include "skydesk/ui/skydeskpaths.h"

#include "platform/base/folders.h"

namespace SkydeskPaths {

std::string ProgramFolder() {
    return platform::ProgramFolder();
}

std::string ProgramFileName() {
    return std::string(platform::FileNamePart(platform::ProgramPath()));
}

std::string DataFolder() {
    return platform::LocalAppDataFolder() + "Skydesk/";
}

std::string ConfigFile() {
    // Nothing is cached, so every path asks the platform for the app-data folder again.
    return DataFolder() + "config.ini";
}

std::string DatabaseFile() {
    return DataFolder() + "data.db";
}

std::string CookieFile() {
    return DataFolder() + "cookies.txt";
}

std::string PictureCacheFolder() {
    return DataFolder() + "Cache/";
}

std::string IconCacheFolder() {
    return DataFolder() + "Icon/";
}

}  // namespace SkydeskPaths
