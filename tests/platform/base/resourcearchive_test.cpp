/*
 * Opens the embedded fixture archive and compares it with FIXTURE_ARCHIVE_DIR, the folder it was
 * packed from. The listed names must equal that folder's regular files, and each entry must read
 * back as the same bytes. Lookups must accept backslashes, any ASCII case and a leading slash, and
 * must find no directories. Bytes that are not an archive must give a closed archive with no
 * names.
 */
#include "platform/base/resourcearchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixture_archive.h"

namespace {

namespace fs = std::filesystem;

// Reads a whole file in binary mode, so the bytes are compared without newline translation.
std::vector<unsigned char> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ResourceArchive, EveryFileOfThePackedFolderReadsBackByteForByte) {
    platform::ResourceArchive archive(fixtureArchive());
    ASSERT_TRUE(archive.IsOpen());

    std::vector<std::string> onDisk;
    for (const auto& entry : fs::recursive_directory_iterator(FIXTURE_ARCHIVE_DIR)) {
        if (entry.is_regular_file())
            onDisk.push_back(fs::relative(entry.path(), FIXTURE_ARCHIVE_DIR).generic_string());
    }
    std::vector<std::string> packed = archive.Names();
    // Both lists are sorted, because neither the directory walk nor the archive has a fixed order.
    std::sort(onDisk.begin(), onDisk.end());
    std::sort(packed.begin(), packed.end());
    EXPECT_EQ(packed, onDisk);

    for (const auto& name : onDisk) {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(archive.Read(name, bytes)) << name;
        EXPECT_EQ(bytes, ReadFile(fs::path(FIXTURE_ARCHIVE_DIR) / name)) << name;
    }
}

TEST(ResourceArchive, NamesAcceptBackslashesAndAnyAsciiCase) {
    platform::ResourceArchive archive(fixtureArchive());
    // A folder name such as "sub" is not an entry, and neither is the empty name, while a
    // non-ASCII path is found.
    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"sub/Child.XML", true},    {"sub\\Child.XML", true}, {"SUB/child.xml", true}, {"/main.xml", true},
        {"sub/深/noise.bin", true}, {"missing.xml", false},   {"sub", false},          {"", false},
    };
    for (const auto& c : cases) {
        // The output starts with stale bytes, so a failed read must show that it clears them.
        std::vector<unsigned char> bytes{1, 2, 3};
        EXPECT_EQ(archive.Read(c.name, bytes), c.found) << c.name;
        EXPECT_EQ(archive.Contains(c.name), c.found) << c.name;
        if (!c.found) {
            EXPECT_TRUE(bytes.empty()) << c.name;
        }
    }
}

TEST(ResourceArchive, BytesThatAreNoArchiveOpenNothing) {
    // sizeof also counts the string's terminating NUL.
    const unsigned char junk[] = "this is not a zip archive at all";
    platform::ResourceArchive archive(std::span<const unsigned char>(junk, sizeof junk));
    EXPECT_FALSE(archive.IsOpen());
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(archive.Read("main.xml", bytes));
    EXPECT_TRUE(archive.Names().empty());
}

}  // namespace
