#include "platform/base/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tempfolder.h"

namespace {

TEST(Folders, ProgramFolderHoldsTheRunningExecutable) {
    std::string folder = platform::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder + std::string(platform::FileNamePart(platform::ProgramPath())), platform::ProgramPath());
    EXPECT_TRUE(platform::FileExists(platform::ProgramPath()));
}

TEST(Folders, SkydeskDataFolderLivesUnderLocalAppDataAndIsCreated) {
    TempDataHome home;
    EXPECT_EQ(platform::LocalAppDataFolder(), home.Path() + "/");
    std::string data = platform::SkydeskDataFolder();
    EXPECT_EQ(data, home.Path() + "/Skydesk/");
    EXPECT_TRUE(platform::FolderExists(data));
}

TEST(Folders, RuntimeFolderIsPrivate) {
    std::string folder = platform::RuntimeFolder();
    ASSERT_FALSE(folder.empty());
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(Folders, FileHelpersTellFilesFromFolders) {
    TempDataHome home;
    std::string nested = home.Path() + "/a/b/c";
    EXPECT_TRUE(platform::CreateFolder(nested));
    EXPECT_TRUE(platform::FolderExists(nested));
    EXPECT_FALSE(platform::FileExists(nested));  // a folder is no file
    EXPECT_FALSE(platform::DeleteFile(nested));
    std::string file = nested + "/f.txt";
    EXPECT_FALSE(platform::FileExists(file));
    ASSERT_TRUE(platform::WriteFileAtomic(file, std::string("x\0y", 3)));
    EXPECT_TRUE(platform::FileExists(file));
    std::string back;
    ASSERT_TRUE(platform::ReadFile(file, back));
    EXPECT_EQ(back, std::string("x\0y", 3));
    EXPECT_TRUE(platform::DeleteFile(file));
    EXPECT_FALSE(platform::FileExists(file));
    EXPECT_FALSE(platform::DeleteFile(file));
    EXPECT_FALSE(platform::ReadFile(file, back));
    EXPECT_EQ(platform::FileNamePart("D:\\tools\\Player.exe"), "Player.exe");
    EXPECT_EQ(platform::FileNamePart("/opt/x/Player"), "Player");
    EXPECT_EQ(platform::FileNamePart("Player"), "Player");
}

}  // namespace
