/*
 * Turns a close code into the text each viewer shows. Local codes 1 to 5 index fixed cause tables.
 * Larger codes are split into a category and a signed reason, and the reason is looked up in that
 * category's table. A code with no text falls back to the category's wording followed by the whole
 * code in decimal. Player's text begins with the pad code and is cut to a byte limit on a UTF-8
 * boundary; Tilewall's text is returned whole.
 */
#include "stream/closecode.h"

#include <cstdio>

namespace {

// Category 1 (connection), reasons 1 to 5; the same in both viewers.
constexpr const char* kConnectionReasons[] = {
    "无效主机名", "无效端口", "域名解析错误", "连接超时", "连接失败",
};

// Category 2 (handshake), reasons 1 to 18; the same in both viewers.
constexpr const char* kHandshakeReasons[] = {
    "发送握手包失败",     "发送握手回应包失败", "发送握手测试包失败", "发送握手测试回应包失败",
    "接收握手回应包失败", "接收握手测试包失败", "接收握手结果失败",   "错误关键码",
    "错误时间戳",         "版本过低",           "版本错误",           "握手服务无效",
    "握手未知错误",       "握手服务错误",       "加密失败",           "验证码不匹配",
    "解密失败",           "握手测试错误",
};

// Play reasons are the one category whose wording differs between the two viewers, so each entry
// holds both texts.
struct PlayReason {
    const char* player;
    const char* tilewall;
};

// Category 3 (play), reasons 1 to 38; reason 23 has no text in either viewer.
constexpr PlayReason kPlayReasons[] = {
    {"连接失败", "未握手"},
    {"获取数据失败", "数据错误"},
    {"设备离线", "设备不在线"},
    {"设备掉线", "设备掉线"},
    {"已在其他设备登录", "已在其他设备登录"},
    {"空闲时间过长", "空闲时间过长"},
    {"设备不可控", "设备不可控"},
    {"设备被禁用", "设备被禁用"},
    {"设备不存在", "设备不存在"},
    {"设备不属于此用户", "设备不属于此用户"},
    {"设备过期", "设备过期"},
    {"设备故障", "设备故障"},
    {"请退出重新登陆", "session失效"},
    {"设备维护", "设备维护"},
    {"设备已过期", "授权时间过期"},
    {"非法的app", "非法的app"},
    {"非法操作", "非法操作"},
    {"控制时间不足", "控制时间不足"},
    {"app启动失败", "app启动失败"},
    {"网络异常,连接中断", "网络异常,连接中断"},
    {"播放视频失败", "播放视频失败"},
    {"解码视频失败", "解码视频失败"},
    {nullptr, nullptr},
    {"app无响应", "app无响应"},
    {"系统错误", "系统错误"},
    {"KILL APP 失败", "KILL APP 失败"},
    {"服务初始化错误", "服务初始化错误"},
    {"空包名", "空包名"},
    {"应用未安装", "应用未安装"},
    {"程序没有主入口", "程序没有主入口"},
    {"inetnt 无效", "inetnt 无效"},
    {"设备主动下线", "设备主动下线"},
    {"启动app传入的数据格式不对", "启动app传入的数据格式不对"},
    {"启动app传入的Activity、VideoUrl为空", "启动app传入的Activity、VideoUrl为空"},
    {"app 异常", "app 异常"},
    {"未知错误", "未知错误"},
    {"登陆桌面失败", "登陆桌面失败"},
    {"设备异常，请联系客服", "设备异常，请联系客服"},
};

// Local causes 1 to 5: Player's take the pad code, Tilewall's stand alone.
constexpr const char* kPlayerLocal[] = {
    "设备%s连接失败", "设备%s域名解析失败", "设备%s连接超时", "设备%s连接断开", "设备%s数据读取错误",
};
// Indexed by code - 1, like kPlayerLocal, so both tables follow the enum order of the local
// causes.
constexpr const char* kTilewallLocal[] = {
    "创建连接失败", "解析主机失败", "连接超时", "连接中断", "读取数据失败",
};

template <size_t N>
const char* Lookup(const char* const (&table)[N], int reason) {
    // Reasons count from 1, so 0, negative reasons and reasons past the table give null; handshake
    // reason 19, for example, falls back to the category text.
    return reason >= 1 && static_cast<size_t>(reason) <= N ? table[reason - 1] : nullptr;
}

std::string FormatCode(const char* format, CloseCode code) {
    // The longest fallback format is a dozen or so bytes plus at most 11 digits and a sign, so it
    // fits in 64 bytes.
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(code));
    return text;
}

// The server part of a code: the reason text, or the category's fallback with the whole code.
std::string ServerText(CloseViewer viewer, CloseCode code) {
    // MakeCloseCode(3, 4) is 196612: category 3, reason 4, "设备掉线". A low half of 0xFFFF reads as
    // -1, which no table accepts.
    const uint32_t category = static_cast<uint32_t>(code) >> 16;
    const int reason = static_cast<int16_t>(static_cast<uint32_t>(code) & 0xFFFF);
    if (const char* text = CloseReasonText(viewer, static_cast<int>(category), reason)) return text;
    switch (category) {
        case CLOSE_CONNECTION:
            return FormatCode("连接失败: %d", code);
        case CLOSE_HANDSHAKE:
            return FormatCode("握手失败: %d", code);
        case CLOSE_PLAY:
            return FormatCode("播放失败: %d", code);
        default:
            // Only the fallback for an unknown category is worded differently by each viewer.
            return FormatCode(viewer == CloseViewer::Player ? "未知错误: %d" : "其他错误: %d", code);
    }
}

bool IsLocal(CloseCode code) {
    // Covers codes 1 to 5 only. PlayerCloseText handles 0 before this, while ErrorCodeText passes
    // 0 to ServerText, where category 0 gives "其他错误: 0".
    return code >= CLOSE_CONNECT_NOT_STARTED && code <= CLOSE_READ_ERROR;
}

}  // namespace

const char* CloseReasonText(CloseViewer viewer, int category, int reason) {
    switch (category) {
        case CLOSE_CONNECTION:
            return Lookup(kConnectionReasons, reason);
        case CLOSE_HANDSHAKE:
            return Lookup(kHandshakeReasons, reason);
        case CLOSE_PLAY: {
            // Checked by hand because Lookup only takes arrays of strings. Reason 23 passes the
            // check but yields null, which falls back to "播放失败: 196631".
            if (reason < 1 || static_cast<size_t>(reason) > std::size(kPlayReasons)) return nullptr;
            const PlayReason& r = kPlayReasons[reason - 1];
            return viewer == CloseViewer::Player ? r.player : r.tilewall;
        }
        default:
            return nullptr;
    }
}

std::string PlayerCloseText(CloseCode code, std::string_view padCode) {
    if (code == CLOSE_QUIET) return {};
    std::string text;
    if (IsLocal(code)) {
        // Each local text is "设备" + pad code + the cause.
        const std::string_view format = kPlayerLocal[code - 1];
        // Every kPlayerLocal format contains "%s", so find never returns npos here.
        const size_t at = format.find("%s");
        // The pad code is appended as text, not passed through printf, so a '%' in it is copied as
        // it is.
        text.append(format.substr(0, at)).append(padCode).append(format.substr(at + 2));
    } else {
        // With pad code "AB1" and code 196612, the text is "设备AB1 : 设备掉线".
        text.append("设备").append(padCode).append(" : ").append(ServerText(CloseViewer::Player, code));
    }
    return CutOnCharacter(text, kPlayerCloseTextMax);
}

std::string ErrorCodeText(CloseCode code) {
    // Tilewall's local text has no pad code and is not cut.
    if (IsLocal(code)) return kTilewallLocal[code - 1];
    return ServerText(CloseViewer::Tilewall, code);
}

std::string CutOnCharacter(std::string_view text, size_t maxBytes) {
    // Past this point text.size() > maxBytes, so text[maxBytes] is in range for the loop below.
    if (text.size() <= maxBytes) return std::string(text);
    size_t end = maxBytes;
    // Back up over continuation bytes to the lead byte of the character that straddles the cut,
    // and leave that character out.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}
