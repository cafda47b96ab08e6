/*
 * Checks the close-code text functions against a fixed table: PlayerCloseText builds a message
 * that names the pad code, and ErrorCodeText gives the tile-wall text. The tests also check which
 * play reasons have text and how MakeCloseCode packs a category and a reason into one code. They
 * then check that an over-long player text is cut on a UTF-8 character boundary, and that the pad
 * code is never read as a format string.
 */
#include "stream/closecode.h"

#include <gtest/gtest.h>

namespace {

struct CloseCase {
    // A code carries its category in the high 16 bits and its reason in the low 16, so 0x30005 is
    // MakeCloseCode(CLOSE_PLAY, 5); the negative rows show that such values get the generic text.
    CloseCode code;
    const char* player;  // pad code "AC001"
    const char* tilewall;
};

// The whole decision table of both viewers, one row per kind of code.
const CloseCase kCases[] = {
    {0, "", "其他错误: 0"},
    {1, "设备AC001连接失败", "创建连接失败"},
    {2, "设备AC001域名解析失败", "解析主机失败"},
    {3, "设备AC001连接超时", "连接超时"},
    {4, "设备AC001连接断开", "连接中断"},
    {5, "设备AC001数据读取错误", "读取数据失败"},
    {6, "设备AC001 : 未知错误: 6", "其他错误: 6"},
    {0x10001, "设备AC001 : 无效主机名", "无效主机名"},
    {0x10005, "设备AC001 : 连接失败", "连接失败"},
    {0x10006, "设备AC001 : 连接失败: 65542", "连接失败: 65542"},
    {0x1FFFF, "设备AC001 : 连接失败: 131071", "连接失败: 131071"},
    {0x10000, "设备AC001 : 连接失败: 65536", "连接失败: 65536"},
    {0x20001, "设备AC001 : 发送握手包失败", "发送握手包失败"},
    {0x20012, "设备AC001 : 握手测试错误", "握手测试错误"},
    {0x20013, "设备AC001 : 握手失败: 131091", "握手失败: 131091"},
    {0x30001, "设备AC001 : 连接失败", "未握手"},
    {0x30002, "设备AC001 : 获取数据失败", "数据错误"},
    {0x30003, "设备AC001 : 设备离线", "设备不在线"},
    {0x30005, "设备AC001 : 已在其他设备登录", "已在其他设备登录"},
    {0x3000D, "设备AC001 : 请退出重新登陆", "session失效"},
    {0x3000F, "设备AC001 : 设备已过期", "授权时间过期"},
    {0x30016, "设备AC001 : 解码视频失败", "解码视频失败"},
    {0x30017, "设备AC001 : 播放失败: 196631", "播放失败: 196631"},
    {0x30018, "设备AC001 : app无响应", "app无响应"},
    {0x30022, "设备AC001 : 启动app传入的Activity、VideoUrl为空", "启动app传入的Activity、VideoUrl为空"},
    {0x30026, "设备AC001 : 设备异常，请联系客服", "设备异常，请联系客服"},
    {0x30027, "设备AC001 : 播放失败: 196647", "播放失败: 196647"},
    {0x4000A, "设备AC001 : 未知错误: 262154", "其他错误: 262154"},
    {-1, "设备AC001 : 未知错误: -1", "其他错误: -1"},
    {-196613, "设备AC001 : 未知错误: -196613", "其他错误: -196613"},
};

TEST(CloseCode, TextOfEveryKindOfCodeInBothViewers) {
    for (const CloseCase& c : kCases) {
        // SCOPED_TRACE adds the row's code to every failure message in this iteration, because the
        // loop alone would not show which row broke.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.player, PlayerCloseText(c.code, "AC001"));
        EXPECT_EQ(c.tilewall, ErrorCodeText(c.code));
    }
}

TEST(CloseCode, EveryPlayReasonHasTextExceptReason23) {
    // Play reasons 1 to 38 are walked in both viewers and only 23 may lack text; reason 39,
    // handshake reason 19 and connection reason 0 check the ranges from outside.
    for (int reason = 1; reason <= 38; ++reason) {
        SCOPED_TRACE(reason);
        const bool expected = reason != 23;
        EXPECT_EQ(expected, CloseReasonText(CloseViewer::Player, CLOSE_PLAY, reason) != nullptr);
        EXPECT_EQ(expected, CloseReasonText(CloseViewer::Tilewall, CLOSE_PLAY, reason) != nullptr);
    }
    EXPECT_EQ(nullptr, CloseReasonText(CloseViewer::Player, CLOSE_PLAY, 39));
    EXPECT_EQ(nullptr, CloseReasonText(CloseViewer::Player, CLOSE_HANDSHAKE, 19));
    EXPECT_EQ(nullptr, CloseReasonText(CloseViewer::Player, CLOSE_CONNECTION, 0));
    EXPECT_EQ(MakeCloseCode(CLOSE_PLAY, 5), 0x30005);
    // A reason of -1 keeps only its low 16 bits, 0xFFFF, so it does not spill into the category
    // bits.
    EXPECT_EQ(MakeCloseCode(CLOSE_CONNECTION, -1), 0x1FFFF);
}

// Checks only the byte structure of UTF-8: each lead byte announces 1 to 4 bytes, the following
// bytes must have the form 10xxxxxx, and no sequence may run past the end.
bool IsWholeUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        // The top bits of the lead byte give the length: 0xxxxxxx is 1, 110xxxxx (c >> 5 == 6) is
        // 2, 1110xxxx is 3 and 11110xxx is 4. A stray continuation byte or any other byte yields 0
        // and fails the check.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

TEST(CloseCode, LongTextsAreCutOnACharacterBoundary) {
    // Pad codes of one-, two-, three- and four-byte characters, each shifting where byte 247 lands.
    const std::string pieces[] = {"A", "é", "设", "😀", "设A", "设AB"};
    for (const std::string& piece : pieces) {
        std::string pad;
        while (pad.size() < 300) pad += piece;
        for (const CloseCode code : {4, 0x30005, 0x4000A}) {
            SCOPED_TRACE(piece + " " + std::to_string(code));
            const std::string text = PlayerCloseText(code, pad);
            // A cut drops at most the bytes of one partial character, so with four-byte characters
            // the text ends at most 3 bytes short of the limit.
            EXPECT_LE(text.size(), kPlayerCloseTextMax);
            EXPECT_GT(text.size(), kPlayerCloseTextMax - 4);
            EXPECT_TRUE(IsWholeUtf8(text));
            // The cut text must be a prefix of the fixed lead word plus the pad, so the cut falls
            // inside the pad, before any reason text.
            EXPECT_TRUE(("设备" + pad).starts_with(text));
        }
    }
    // A text that fits is left alone.
    EXPECT_EQ("设备AC001连接断开", PlayerCloseText(4, "AC001"));
    // Each 设 takes 3 bytes. A limit of 8 would split the third character after 2 of its bytes, so
    // that character is dropped and 6 bytes remain; 9 fits all three, and 2 cannot hold even one.
    EXPECT_EQ("设设", CutOnCharacter("设设设", 8));
    EXPECT_EQ("设设设", CutOnCharacter("设设设", 9));
    EXPECT_EQ("", CutOnCharacter("设", 2));
}

TEST(CloseCode, PadCodeIsNeverReadAsAFormat) {
    // Percent sequences in the pad come out verbatim in both message shapes, the one without and
    // the one with the " : " separator.
    EXPECT_EQ("设备%s%d%n连接断开", PlayerCloseText(4, "%s%d%n"));
    EXPECT_EQ("设备%n : 已在其他设备登录", PlayerCloseText(0x30005, "%n"));
}

}  // namespace
