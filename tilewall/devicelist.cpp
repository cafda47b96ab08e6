#include "tilewall/devicelist.h"

#include <json/json.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "platform/base/textconv.h"
#include "platform/gui/messagebox.h"
#include "platform/win/filemapping.h"

namespace {

constexpr const char* kWallfeedName = "wallfeed";

enum class Failure { None, NoMapping, NoView, NotJson, NotArray, BadEntry, TooFew };

const char* TextOf(Failure failure) {
    switch (failure) {
        case Failure::NoMapping:
            return "无法打开 wallfeed.";
        case Failure::NoView:
            return "数据为空.";
        case Failure::NotJson:
            return "数据解析失败.";
        case Failure::NotArray:
            return "数据解析格式错误.";
        case Failure::BadEntry:
            return "设备信息读取失败.";
        case Failure::TooFew:
            return "群控设备数量不能少于两台.";
        case Failure::None:
            break;
    }
    return "";
}

// The reader only reads: a Tilewall that cannot write into the block cannot damage the list a
// running Skydesk owns.
Failure CopyText(std::string_view mappingName, std::string& text) {
    std::unique_ptr<win::FileMapping> mapping = win::OpenFileMapping(win::FILE_MAP_READ, mappingName);
    if (!mapping) return Failure::NoMapping;
    win::MappedView view = win::MapViewOfFile(*mapping, win::FILE_MAP_READ);
    if (!view.Data()) return Failure::NoView;
    const char* begin = static_cast<const char*>(view.Data());
    // A writer that filled the whole block left no terminator: the text ends with the block.
    const void* nul = std::memchr(begin, '\0', view.Size());
    const size_t length = nul ? size_t(static_cast<const char*>(nul) - begin) : view.Size();
    text.assign(begin, length);
    return Failure::None;
}

// jsoncpp throws for a nesting deeper than its stack limit; that is bad data like any other.
Failure Parse(const std::string& text, Json::Value& root) {
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return Failure::NotJson;
    } catch (...) {
        return Failure::NotJson;
    }
    return Failure::None;
}

// jsoncpp's conversions: missing and null read as "" and 0, numbers and booleans given for a text
// read as their JSON text; everything else throws, which the caller turns into the entry box.
WallfeedEntry ReadEntry(const Json::Value& element) {
    WallfeedEntry entry;
    entry.Keep = element["Keep"].asString();
    entry.PadName = element["PadName"].asString();
    entry.PadID = element["PadID"].asString();
    entry.Port = element["Port"].asInt();
    entry.Ip = element["Ip"].asString();
    entry.PadCode = element["PadCode"].asString();
    entry.UserID = element["UserID"].asString();
    entry.SessionID = element["SessionID"].asString();
    return entry;
}

Failure Read(std::string_view mappingName, std::vector<WallfeedEntry>& list) {
    std::string text;
    if (Failure f = CopyText(mappingName, text); f != Failure::None) return f;
    Json::Value root;
    if (Failure f = Parse(text, root); f != Failure::None) return f;
    if (!root.isArray()) return Failure::NotArray;
    for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
        try {
            list.push_back(ReadEntry(root[i]));
        } catch (...) {
            return Failure::BadEntry;
        }
    }
    return list.size() < 2 ? Failure::TooFew : Failure::None;
}

}  // namespace

std::vector<WallfeedEntry>& DeviceList() {
    static std::vector<WallfeedEntry> list;
    return list;
}

bool ReadDeviceList(std::vector<WallfeedEntry>& list) {
    return ReadDeviceListFrom(kWallfeedName, list);
}

bool ReadDeviceListFrom(std::string_view mappingName, std::vector<WallfeedEntry>& list) {
    const Failure failure = Read(mappingName, list);
    if (failure == Failure::None) return true;
    win::MessageBox(nullptr, platform::Utf8ToWide(TextOf(failure)), L"错误", win::MB_OK);
    return false;
}
