/*
 * Checks how Tilewall reads its device list from a named shared-memory block. Each case writes
 * text into a fresh 1 MiB mapping through ReadBlock, calls ReadDeviceListFrom with the mapping's
 * name, and collects the boxes the display hooks recorded. Cases that fail expect false and
 * exactly one error box. Cases that succeed check each entry, the array order, and how members
 * that are not strings are converted.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/gui/testhooks.h"
#include "platform/win/filemapping.h"
#include "tilewall/devicelist.h"

namespace {

// The size of every mapping: text of exactly this length leaves no room for a terminator inside
// the block.
constexpr size_t kBlockSize = 1 << 20;

// A new name on every call, so no case reads the mapping of the one before; for process 1234 the
// second call gives "wallfeed-test-1234-2".
std::string MappingName() {
    static int serial = 0;
    return "wallfeed-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

std::string Device(const std::string& n, int port) {
    return R"({"SessionID":"s)" + n + R"(","UserID":"u)" + n + R"(","PadCode":"AC)" + n +
           R"(","Ip":"127.0.0.)" + n + R"(","Port":)" + std::to_string(port) + R"(,"PadName":"pad )" + n +
           R"(","PadID":")" + n + R"(","Keep":"1"})";
}

struct Outcome {
    bool ok = false;
    std::vector<WallfeedEntry> list;
    std::vector<std::wstring> boxes;  // "caption|text"
};

// Writes `block` (nullopt: no mapping at all) into a real shared-memory block of 1 MiB and reads
// it as Tilewall does.
Outcome ReadBlock(const std::optional<std::string>& block) {
    // Enabling the hooks makes boxes recorded, not shown; draining them once here keeps an earlier
    // case's boxes out of this outcome.
    win::hooks::Enable(true);
    win::hooks::TakeShown();
    const std::string name = MappingName();
    std::unique_ptr<win::FileMapping> mapping;
    win::MappedView view;
    // With nullopt nothing is created under `name`, so the reader finds no block to open.
    if (block) {
        mapping = win::CreateFileMapping(name, kBlockSize);
        EXPECT_TRUE(mapping);
        view = win::MapViewOfFile(*mapping, win::FILE_MAP_ALL_ACCESS);
        EXPECT_TRUE(view.Data());
        // Text longer than the view is cut at the view's end.
        std::memcpy(view.Data(), block->data(), std::min(block->size(), view.Size()));
    }
    Outcome out;
    out.ok = ReadDeviceListFrom(name, out.list);
    // Caption and text are joined as "caption|text" so one comparison checks both.
    for (const auto& shown : win::hooks::TakeShown()) out.boxes.push_back(shown.title + L"|" + shown.text);
    return out;
}

struct BoxCase {
    const char* what;
    std::optional<std::string> block;
    const char* box;  // the box text, UTF-8
};

TEST(WallDeviceList, EveryFailureEndsInItsBox) {
    // The first byte is already a terminator, so the text the reader sees is empty.
    const std::string zeros(16, '\0');
    // Deep nesting: closed by as many ']' in one case, left open in the next.
    const std::string nested(2000, '[');
    const std::vector<BoxCase> cases = {
        {"no block", std::nullopt, "无法打开 wallfeed."},
        {"all zeros", zeros, "数据解析失败."},
        {"not JSON", "[{\"Port\":", "数据解析失败."},
        {"2,000 nested arrays", nested + std::string(2000, ']'), "数据解析失败."},
        {"2,000 open arrays", nested, "数据解析失败."},
        {"empty array", "[]", "群控设备数量不能少于两台."},
        {"one device", "[" + Device("1", 5000) + "]", "群控设备数量不能少于两台."},
        {"an object", "{}", "数据解析格式错误."},
        {"a number", "42", "数据解析格式错误."},
        {"Port as a string", "[" + Device("1", 5000) + R"(,{"Port":"5000"}])", "设备信息读取失败."},
        {"a member that is an array", "[" + Device("1", 1) + R"(,{"PadName":[1]}])", "设备信息读取失败."},
        {"a member that is an object", "[" + Device("1", 1) + R"(,{"Ip":{}}])", "设备信息读取失败."},
        {"an element that is a number", "[" + Device("1", 1) + ",7]", "设备信息读取失败."},
        {"an element that is a text", "[" + Device("1", 1) + ",\"x\"]", "设备信息读取失败."},
        {"a Port beyond 32 bits", "[" + Device("1", 1) + R"(,{"Port":4294967296}])", "设备信息读取失败."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = ReadBlock(c.block);
        EXPECT_FALSE(out.ok);
        // ASSERT rather than EXPECT, so boxes[0] is never read when no box was shown.
        ASSERT_EQ(out.boxes.size(), 1u);
        EXPECT_EQ(out.boxes[0], L"错误|" + platform::Utf8ToWide(c.box));
    }
}

TEST(WallDeviceList, EntriesBeforeABadOneStayInTheList) {
    Outcome out =
        ReadBlock("[" + Device("1", 1) + "," + Device("2", 2) + R"(,{"Port":"x"},)" + Device("4", 4) + "]");
    EXPECT_FALSE(out.ok);
    ASSERT_EQ(out.list.size(), 2u);
    EXPECT_EQ(out.list[1].PadCode, "AC2");
}

TEST(WallDeviceList, ThreeDevicesInArrayOrder) {
    Outcome out =
        ReadBlock("[" + Device("1", 5001) + "," + Device("2", 5002) + "," + Device("3", 5003) + "]");
    EXPECT_TRUE(out.ok);
    EXPECT_TRUE(out.boxes.empty());
    ASSERT_EQ(out.list.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        const WallfeedEntry& e = out.list[size_t(i)];
        EXPECT_EQ(e.SessionID, "s" + n);
        EXPECT_EQ(e.UserID, "u" + n);
        EXPECT_EQ(e.PadCode, "AC" + n);
        EXPECT_EQ(e.Ip, "127.0.0." + n);
        EXPECT_EQ(e.Port, 5001 + i);
        EXPECT_EQ(e.PadName, "pad " + n);
        EXPECT_EQ(e.PadID, n);
        EXPECT_EQ(e.Keep, "1");
    }
}

TEST(WallDeviceList, MembersReadWithTheReadersConversions) {
    Outcome out = ReadBlock(
        "[" + Device("1", 1) +
        R"(,{"PadCode":123,"Keep":true,"Ip":1.5,"UserID":false,"SessionID":null,"Port":null,"PadID":-7},)"
        R"({"PadCode":"AC3","Port":true},null])");
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.list.size(), 4u);
    // The second element mixes numbers, booleans and nulls; each is read as the reader converts
    // it.
    const WallfeedEntry& e = out.list[1];
    EXPECT_EQ(e.PadCode, "123");
    EXPECT_EQ(e.Keep, "true");
    EXPECT_EQ(e.Ip, "1.5");
    EXPECT_EQ(e.UserID, "false");
    EXPECT_EQ(e.SessionID, "");
    EXPECT_EQ(e.Port, 0);
    EXPECT_EQ(e.PadID, "-7");
    EXPECT_EQ(e.PadName, "");  // missing
    // A Port of true reads as 1, just as null reads as 0.
    EXPECT_EQ(out.list[2].Port, 1);
    // A null element is a device without any member.
    EXPECT_EQ(out.list[3].PadCode, "");
    EXPECT_EQ(out.list[3].Port, 0);
}

TEST(WallDeviceList, ChineseNamesKeepTheirUtf8) {
    Outcome out = ReadBlock(R"([{"PadName":"云手机一号","Port":1},{"PadName":"设备 二","Port":2}])");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.list[0].PadName, "云手机一号");
    EXPECT_EQ(out.list[1].PadName, "设备 二");
}

TEST(WallDeviceList, AFullBlockWithoutTerminatorEndsAtTheBlocksEnd) {
    std::string text = "[" + Device("1", 1) + "," + Device("2", 2);
    // The padding is whatever is left after the text and the one byte for "]", so the whole text
    // fills the block exactly.
    text += std::string(kBlockSize - text.size() - 1, ' ');
    text += "]";
    ASSERT_EQ(text.size(), kBlockSize);
    Outcome out = ReadBlock(text);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.list.size(), 2u);

    // Without its closing bracket, which would lie past the block, the same text is no JSON.
    text.back() = ' ';
    out = ReadBlock(text);
    EXPECT_FALSE(out.ok);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0], L"错误|数据解析失败.");
}

}  // namespace
