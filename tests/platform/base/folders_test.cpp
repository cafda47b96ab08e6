/*
 * Checks the folder and file helpers against a private temporary data home. These cover the
 * program and runtime folders, and the data folder that is created under local app data. They also
 * cover creating, reading and deleting files, and whole-file writes made either by path or by a
 * name inside an OpenFolder. The whole-file write tests check in-place replacement, the file's
 * mode, refused names and a missing folder. FileHolds is checked to be true only for the exact
 * bytes and mode.
 */
#include "platform/base/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "tempfolder.h"

namespace {

TEST(Folders, ProgramFolderHoldsTheRunningExecutable) {
    std::string folder = platform::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // The folder ends in '/', so appending the program's file name part rebuilds the full program
    // path.
    EXPECT_EQ(folder + std::string(platform::FileNamePart(platform::ProgramPath())), platform::ProgramPath());
    EXPECT_TRUE(platform::FileExists(platform::ProgramPath()));
}

// A thread that still looks for programs while the process ends reads the folder after the exit
// has run the statics' destructors.
TEST(FoldersDeathTest, TheProgramFolderOutlivesTheExit) {
    // The threadsafe style starts a fresh run of the test binary for the death test, so the
    // detached thread and exit() run in a clean process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string first = platform::ProgramFolder();
            std::atomic<bool> running{false};
            std::thread([&running, first] {
                running = true;
                for (;;) {
                    // _Exit skips exit handlers, so a changed folder shows as code 3 instead of
                    // the expected 0.
                    if (platform::ProgramFolder() != first) std::_Exit(3);
                }
            }).detach();
            while (!running) std::this_thread::yield();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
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
    // Masking with 0077 keeps only the group and other bits, and all of them must be clear.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(Folders, FileHelpersTellFilesFromFolders) {
    TempDataHome home;
    std::string nested = home.Path() + "/a/b/c";
    EXPECT_TRUE(platform::CreateFolder(nested));
    EXPECT_TRUE(platform::FolderExists(nested));
    EXPECT_FALSE(platform::FileExists(nested));  // a folder is no file
    // DeleteFile refuses a folder, even an empty one.
    EXPECT_FALSE(platform::DeleteFile(nested));
    std::string file = nested + "/f.txt";
    EXPECT_FALSE(platform::FileExists(file));
    // The length 3 is given explicitly so the embedded NUL stays part of the content.
    ASSERT_TRUE(platform::WriteFileAtomic(file, std::string("x\0y", 3)));
    EXPECT_TRUE(platform::FileExists(file));
    std::string back;
    ASSERT_TRUE(platform::ReadFile(file, back));
    EXPECT_EQ(back, std::string("x\0y", 3));
    EXPECT_TRUE(platform::DeleteFile(file));
    EXPECT_FALSE(platform::FileExists(file));
    EXPECT_FALSE(platform::DeleteFile(file));
    EXPECT_FALSE(platform::ReadFile(file, back));
    // Both backslash and slash separate the name part, and a bare name comes back unchanged.
    EXPECT_EQ(platform::FileNamePart("D:\\tools\\Player.exe"), "Player.exe");
    EXPECT_EQ(platform::FileNamePart("/opt/x/Player"), "Player");
    EXPECT_EQ(platform::FileNamePart("Player"), "Player");
}

TEST(Folders, WholeFileWriteReplacesInPlaceAndLeavesNothingOnFailure) {
    // A file written by its path, and one written by its name in a folder held open.
    struct Way {
        const char* name;
        std::function<platform::WholeFileWrite(const std::string& folder, const std::string& name,
                                               std::string_view bytes)>
            write;
    };
    const Way ways[] = {
        {"by path",
         [](const std::string& folder, const std::string& name, std::string_view bytes) {
             return platform::WriteWholeFile(folder + "/" + name, bytes);
         }},
        {"in an open folder",
         [](const std::string& folder, const std::string& name, std::string_view bytes) {
             return platform::OpenFolder(folder).WriteWholeFile(name, bytes);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way gets a fresh home, so the first write always creates a new file.
        TempDataHome home;
        const std::string file = home.Path() + "/icon.png";
        ASSERT_EQ(way.write(home.Path(), "icon.png", std::string("\x89PNG\0x", 6)),
                  platform::WholeFileWrite::kDone);
        std::string back;
        ASSERT_TRUE(platform::ReadFile(file, back));
        EXPECT_EQ(back, std::string("\x89PNG\0x", 6));
        struct stat before;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        // umask can only be read by setting it, so it is set to 0 and then restored. With a mask
        // of 022, for example, the expected mode is 0644.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(before.st_mode & 0777, 0644u & ~mask) << "a new file gets the asked mode";

        // A shorter content replaces the whole file, in the same file.
        ASSERT_EQ(way.write(home.Path(), "icon.png", "ab"), platform::WholeFileWrite::kDone);
        ASSERT_TRUE(platform::ReadFile(file, back));
        EXPECT_EQ(back, "ab");
        struct stat after;
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        // The same inode shows the file was rewritten in place and not swapped in by a rename.
        EXPECT_EQ(after.st_ino, before.st_ino);

        // A folder that is missing: nothing is made.
        const std::string nowhere = home.Path() + "/missing";
        EXPECT_EQ(way.write(nowhere, "icon.png", "ab"), platform::WholeFileWrite::kOpenFailed);
        EXPECT_FALSE(platform::FileExists(nowhere + "/icon.png"));
    }
}

TEST(Folders, AnOpenFolderWritesOnlyNamesOfItsOwn) {
    TempDataHome home;
    ASSERT_TRUE(platform::CreateFolder(home.Path() + "/Icon"));
    const platform::OpenFolder folder(home.Path() + "/Icon");
    ASSERT_TRUE(folder.IsOpen());
    EXPECT_EQ(folder.Path(), home.Path() + "/Icon/");
    // An empty name, a name that climbs out and a nested name are all refused, so nothing is
    // written outside the open folder.
    for (const char* name : {"", "../escaped.png", "sub/icon.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(folder.WriteWholeFile(name, "ab"), platform::WholeFileWrite::kOpenFailed);
    }
    EXPECT_FALSE(platform::FileExists(home.Path() + "/escaped.png"));
    EXPECT_FALSE(platform::OpenFolder(home.Path() + "/missing").IsOpen());
}

TEST(Folders, FileHoldsOnlyTheSameBytesWithTheSameMode) {
    TempDataHome home;
    const std::string file = home.Path() + "/jar";
    ASSERT_TRUE(platform::WriteFileAtomic(file, "abc\n", 0600));
    struct Case {
        const char* name;
        std::string bytes;
        unsigned mode;
        bool holds;
    };
    // Only the first case matches in both bytes and mode; every other case differs in exactly one
    // of them.
    const Case cases[] = {
        {"same bytes and mode", "abc\n", 0600, true},
        {"other mode", "abc\n", 0644, false},
        {"shorter", "abc", 0600, false},
        {"longer", "abc\nd", 0600, false},
        {"same length, other bytes", "abd\n", 0600, false},
        {"empty", "", 0600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::FileHolds(file, c.bytes, c.mode), c.holds);
    }
    EXPECT_FALSE(platform::FileHolds(home.Path() + "/missing", "", 0600));
    EXPECT_FALSE(platform::FileHolds(home.Path(), "", 0700)) << "a folder holds no bytes";
    ASSERT_TRUE(platform::WriteFileAtomic(file, "", 0600));
    // Once the file is truly empty, empty bytes do match it, unlike the "empty" case above, where
    // the file still held "abc\n".
    EXPECT_TRUE(platform::FileHolds(file, "", 0600));
}

}  // namespace
