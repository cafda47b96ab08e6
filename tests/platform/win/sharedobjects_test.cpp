#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "child.h"
#include "platform/win/commandline.h"
#include "platform/win/filemapping.h"
#include "platform/win/namedmutex.h"

using namespace win;

namespace {

TEST(NamedMutex, OneInstanceAcrossProcesses) {
    std::string name = UniqueName("{31c8110d-731d-fb82-52c3/instance}");
    bool existed = true;
    auto mine = NamedMutex::Create(name, &existed);
    ASSERT_TRUE(mine);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(mine->Held());
    {
        Child second("mutex " + QuoteArgument(name));
        EXPECT_EQ(second.ReadLine(), "exists");
    }
    bool again = false;
    EXPECT_TRUE(NamedMutex::Create(name, &again));
    EXPECT_TRUE(again);  // a second holder in the same process is refused too
    mine.reset();
    Child third("mutex " + QuoteArgument(name));
    EXPECT_EQ(third.ReadLine(), "held");
    auto blocked = NamedMutex::Create(name, &again);
    EXPECT_TRUE(again);
    EXPECT_FALSE(blocked->Held());
    // A holder that dies without cleaning up releases the name.
    third.Process().Terminate();
    third.Process().Wait(INFINITE);
    EXPECT_TRUE(NamedMutex::Create(name, &again));
    EXPECT_FALSE(again);
}

TEST(FileMapping, WrittenByOneProcessReadByAnotherAndGoneWithItsCreator) {
    std::string name = UniqueName("wallfeed");
    {
        Child writer("mapwrite " + name + " " + QuoteArgument(std::string_view("[{\"PadCode\":\"AC1\"}]")));
        ASSERT_EQ(writer.ReadLine(), "ready");
        auto map = OpenFileMapping(FILE_MAP_READ, name);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->Size(), 1u << 20);
        MappedView view = MapViewOfFile(*map, FILE_MAP_READ);
        ASSERT_NE(view.Data(), nullptr);
        EXPECT_STREQ(static_cast<const char*>(view.Data()), "[{\"PadCode\":\"AC1\"}]");
        EXPECT_EQ(MapViewOfFile(*map, FILE_MAP_ALL_ACCESS).Data(), nullptr);  // opened read-only
        Child reader("mapread " + name);
        EXPECT_EQ(reader.ReadLine(), "[{\"PadCode\":\"AC1\"}]");
        EXPECT_EQ(writer.Finish(), 0u);
    }
    EXPECT_FALSE(OpenFileMapping(FILE_MAP_ALL_ACCESS, name));
    Child late("mapread " + name);
    EXPECT_EQ(late.ReadLine(), "missing");
}

TEST(FileMapping, CreateOrOpenAndAStaleOneIsCleared) {
    std::string name = UniqueName("shared");
    bool existed = true;
    auto created = CreateFileMapping(name, 4096, &existed);
    ASSERT_TRUE(created);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(created->Creator());
    MappedView view = MapViewOfFile(*created, FILE_MAP_ALL_ACCESS);
    std::memcpy(view.Data(), "first", 6);
    auto opened = CreateFileMapping(name, 4096, &existed);  // a later launch opens the same block
    ASSERT_TRUE(opened);
    EXPECT_TRUE(existed);
    EXPECT_STREQ(static_cast<const char*>(MapViewOfFile(*opened, FILE_MAP_READ).Data()), "first");
    opened.reset();
    view = MappedView();
    created.reset();
    EXPECT_FALSE(OpenFileMapping(FILE_MAP_READ, name));

    // A creator killed before it could remove its block leaves it behind: nobody can open it,
    // and the next creator starts from zeros.
    std::string stale = UniqueName("stale");
    Child writer("mapwrite " + stale + " old");
    ASSERT_EQ(writer.ReadLine(), "ready");
    writer.Process().Terminate();
    writer.Process().Wait(INFINITE);
    EXPECT_FALSE(OpenFileMapping(FILE_MAP_READ, stale));
    auto fresh = CreateFileMapping(stale, 64, &existed);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(existed);
    MappedView zeros = MapViewOfFile(*fresh, FILE_MAP_READ);
    EXPECT_EQ(std::string(static_cast<const char*>(zeros.Data()), 3), std::string(3, '\0'));
}

// Another session of the same user (another runtime folder: another desktop, or a test run beside
// this one) has blocks of its own: it neither reads this session's block nor writes into it.
TEST(FileMapping, ABlockBelongsToTheSessionOfItsRuntimeFolder) {
    const std::string name = UniqueName("session");
    char pattern[] = "/tmp/otherSession.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string otherSession = std::string("XDG_RUNTIME_DIR=") + pattern;
    {
        Child writer("mapwrite " + name + " ours");
        ASSERT_EQ(writer.ReadLine(), "ready");
        EXPECT_EQ(Child("mapread " + name).ReadLine(), "ours");
        EXPECT_EQ(Child("mapread " + name, {otherSession}).ReadLine(), "missing");
        // The other session makes a block of the same name: its own, beside ours.
        Child other("mapwrite " + name + " theirs", {otherSession});
        ASSERT_EQ(other.ReadLine(), "ready");
        EXPECT_EQ(Child("mapread " + name, {otherSession}).ReadLine(), "theirs");
        EXPECT_EQ(Child("mapread " + name).ReadLine(), "ours");
        EXPECT_EQ(other.Finish(), 0u);
        EXPECT_EQ(writer.Finish(), 0u);
    }
    rmdir(pattern);
}

}  // namespace
