#pragma once
// Where Skydesk keeps its files: the program folder and the data folder
// (<local app-data>/Skydesk/) with "config.ini", "data.db", "cookies.txt", "Cache/" and "Icon/".
// Paths are UTF-8 with "/"; every folder ends in "/".

#include <string>

namespace SkydeskPaths {

std::string ProgramFolder();
// The running program's file name without its folder.
std::string ProgramFileName();
std::string DataFolder();
std::string ConfigFile();
std::string DatabaseFile();
std::string CookieFile();
std::string PictureCacheFolder();
std::string IconCacheFolder();

}  // namespace SkydeskPaths
