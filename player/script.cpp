#include "player/script.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/debugoutput.h"
#include "platform/base/textconv.h"
#include "platform/ocula/ocula.h"
#include "platform/win/message.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "player/conversion.h"
#include "player/globalcontext.h"
#include "player/msgtip.h"
#include "player/playermessages.h"
#include "player/scriptlibrary.h"
#include "stream/log.h"

namespace {

constexpr int64_t kMainPeriodMs = 100;
// Instructions between two looks at the running flag: often enough that Stop is prompt, seldom
// enough to cost nothing measurable.
constexpr int kHookInstructions = 1000;
// Raised into the script by Stop; a script that catches it is stopped again at its next
// instruction.
constexpr char kStoppedError[] = "script stopped";

// A post refused by a full queue is tried again after this pause, until the window takes it.
constexpr int64_t kPostRetryMs = 10;
// The script's touches and keys the window has not yet taken: a script that posts faster than the
// window sends (a tap holds the window for up to 9 ms) stays this far ahead of it, so that what the
// user does meanwhile (the stop) is not queued behind seconds of the script's input.
constexpr int kMostPostsAhead = 32;
// How long the script waits for its oldest toast to go before it shows one more.
constexpr int64_t kToastCloseWaitMs = 50;

// Written when the script reaches its heap limit; the script then ends.
constexpr char kHeapLimitLine[] = "lua 脚本占用内存超过 %zu MB, 脚本已停止!";

constexpr int kTipDefaultSeconds = 2;
constexpr int kTipMinSeconds = 1;
constexpr int kTipMaxSeconds = 10;

// The script log, "lua_script.log" in the program folder: created (and emptied) by the engine's
// first line of the process.
LuaLog& ScriptLog() {
    static LuaLog& log = []() -> LuaLog& {
        LuaLog& instance = LuaLog::Instance();
        instance.OpenFile(GlobalContext::Instance().programFolder + "lua_script.log");
        return instance;
    }();
    return log;
}

void LogError(const char* text) {
    ScriptLog().Write(LOG_LEVEL_ERROR, nullptr, 0, "%s", text);
}

void CheckStop(lua_State* L);

// --- Usage texts ----------------------------------------------------------------------------------

constexpr char kTouchFew[] =
    "\ntouch 函数参数过少, 应为 touch(s, x, y)\n"
    "s为状态 0按下, 1抬起, 2移动, 3点击, x y为图片坐标值\n"
    "注:图片坐标值为通过客户端debug下获取的坐标 不为窗口坐标.\n";
constexpr char kTouchType[] = "\ntouch 参数必须都为 integer 型.\n";
constexpr char kKeyFew[] =
    "\nkeyevent 函数参数过少, 应为 keyevent(keycode)\n"
    "keycode: 0为home键, 1返回键, 2切换键.\n";
constexpr char kKeyType[] = "\nkeyevent 参数必须都为 integer 型.\n";
constexpr char kLogFew[] = "\nlog 参数过少, 必须为一个参数且为 string 类型  例: log('123').\n";
constexpr char kLogType[] = "\nlog 参数必须为 string 型.\n";
constexpr char kSleepFew[] = "\nsleep 参数过少, 必须为一个参数且为 string 类型  例: sleep(123).\n";
constexpr char kSleepType[] = "\nsleep 参数必须为 integer 型.\n";
constexpr char kFindFew[] =
    "\nfindpic 参数过少, s,x,y,w,h=findpic(path, m)\n"
    "path为图片路径, m为找图模式 0 - 4, 不同图片采用不同模式精确度不同, 一般使用 1\n"
    "返回值: s为相似度, 越小相似度越高, x y为找到的坐标, w h为宽高\n"
    "例: s,x,y,w,h=findpic('e:\\img.png', 1).\n";
constexpr char kFindType[] = "\nfindpic 参数1必须为 string 型, 参数2必须为 integer 型.\n";
constexpr char kCmpFew[] =
    "\ncmppic 参数过少, s=cmppic(path, x,y,w,h)\n"
    "path为图片路径, x,y为需要对比局域左上角坐标, w,h为区域的宽高.\n"
    "返回值: s为相似度, 越小相似度越高.\n"
    "例: s,rc=cmppic('e:\\img.png', 10,10,200,200).\n";
constexpr char kCmpType[] = "\ncmppic 参数1必须为 string 型, 其他参数必须为 integer 型.\n";
constexpr char kTextFew[] =
    "\ngettext 参数过少, str=gettext(x,y,w,h,dict)\n"
    "x,y为需要识别局域左上角坐标, w,h为识别区域的宽高, dict为对应字库, 默认为 eng.\n"
    "返回值: str识别出来的字符串 识别失败返回空字符串.\n";
constexpr char kTextType[] = "\ngettext 参数必须都为 integer 型.\n";
constexpr char kTextDictType[] = "\ngettext 第5个参数必须都为 string 型.\n";
constexpr char kSaveFew[] =
    "\nsaveimg 参数过少, saveimg(x,y,w,h,path)\n"
    "x,y为需要保存局域左上角坐标, w,h为区域的宽高, path为保存路径. \n";
constexpr char kSaveType[] = "\nsaveimg 参数除path为 string 外, 必须都为 integer 型.\n";

// Image files that findpic and cmppic refuse to read, with the function's name and the path.
constexpr char kImageNotAFile[] = "%s 图片不是普通文件, 未读取: %s";
constexpr char kImageTooLarge[] = "%s 图片尺寸 %lldx%lld 过大 (上限 %lldx%lld, %lld 像素), 未读取: %s";
constexpr char kImageFileTooLarge[] = "%s 图片文件超过 %lld MB, 未读取: %s";

// --- Argument checks --------------------------------------------------------------------------------

bool IsNumber(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TNUMBER;
}
bool IsString(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING;
}
// A number with a fractional part (or out of range) reads as 0.
int64_t Integer(lua_State* L, int index) {
    return static_cast<int64_t>(lua_tointeger(L, index));
}
bool NumbersAt(lua_State* L, int first, int last) {
    for (int i = first; i <= last; ++i) {
        if (!IsNumber(L, i)) return false;
    }
    return true;
}
// The first failed check writes its usage text; the function then returns no results.
int Usage(const char* text) {
    LogError(text);
    return 0;
}
ocula::HRECT RectAt(lua_State* L, int first) {
    return ocula::HRECT{static_cast<int32_t>(Integer(L, first)), static_cast<int32_t>(Integer(L, first + 1)),
                        static_cast<int32_t>(Integer(L, first + 2)),
                        static_cast<int32_t>(Integer(L, first + 3))};
}

// Tells the script's author why findpic or cmppic did not look at the file: otherwise a refused
// picture only shows as a score that never matches.
void LogImageCheck(const char* function, const char* path, const ocula::ImageFileCheck& check) {
    if (check.status != ocula::ImageFileStatus::NotAFile && check.status != ocula::ImageFileStatus::TooLarge)
        return;
    const std::string shown = platform::WideToUtf8(ScriptTextToWide(path));
    if (check.status == ocula::ImageFileStatus::NotAFile) {
        ScriptLog().Write(LOG_LEVEL_ERROR, nullptr, 0, kImageNotAFile, function, shown.c_str());
    } else if (check.width == 0) {
        ScriptLog().Write(LOG_LEVEL_ERROR, nullptr, 0, kImageFileTooLarge, function,
                          static_cast<long long>(ocula::kMaxImageFileBytes >> 20), shown.c_str());
    } else {
        ScriptLog().Write(LOG_LEVEL_ERROR, nullptr, 0, kImageTooLarge, function,
                          static_cast<long long>(check.width), static_cast<long long>(check.height),
                          static_cast<long long>(check.maxWidth), static_cast<long long>(check.maxHeight),
                          static_cast<long long>(ocula::kMaxImagePixels), shown.c_str());
    }
}

// The functions below run C++ that may throw (allocation) between Lua calls; nothing may unwind
// through Lua's C frames, and Lua's own errors (longjmp) must not skip C++ destructors, so each
// function does its C++ work in a block that ends before it pushes results.

// --- The twelve functions ---------------------------------------------------------------------------

int L_curpath(lua_State* L) {
    lua_pushstring(L, GlobalContext::Instance().programFolder.c_str());
    return 1;
}

int L_touch(lua_State* L) {
    if (lua_gettop(L) < 3) return Usage(kTouchFew);
    if (!NumbersAt(L, 1, 3)) return Usage(kTouchType);
    const int64_t s = Integer(L, 1);
    const auto x = static_cast<uint32_t>(Integer(L, 2));
    const auto y = static_cast<uint32_t>(Integer(L, 3));
    const uint32_t packed = (y << 16) | (x & 0xFFFF);
    CScript::Instance().PostToMainWindow(WM_SCRIPT_TOUCH, static_cast<win::WPARAM>(s),
                                         static_cast<win::LPARAM>(packed));
    return 0;
}

int L_keyevent(lua_State* L) {
    if (lua_gettop(L) < 1) return Usage(kKeyFew);
    if (!IsNumber(L, 1)) return Usage(kKeyType);
    CScript::Instance().PostToMainWindow(WM_SCRIPT_KEY, 0, static_cast<win::LPARAM>(Integer(L, 1)));
    return 0;
}

int L_logd(lua_State* L) {
    if (lua_gettop(L) < 1) return Usage(kLogFew);
    if (!IsString(L, 1)) return Usage(kLogType);
    // The log is UTF-8, whichever encoding the script was written in.
    const std::string text = platform::WideToUtf8(ScriptTextToWide(lua_tostring(L, 1)));
    ScriptLog().Write(LOG_LEVEL_INFO, nullptr, 0, "%s", text.c_str());
    return 0;
}

int L_findpic(lua_State* L) {
    if (lua_gettop(L) < 2) return Usage(kFindFew);
    if (!IsString(L, 1) || !IsNumber(L, 2)) return Usage(kFindType);
    const char* path = lua_tostring(L, 1);
    const int64_t mode = Integer(L, 2);
    ocula::HRECT found{};
    int score = 0;
    try {
        if (std::unique_ptr<ocula::CMat> frame = GlobalContext::Instance().CopyFrame()) {
            ocula::ImageFileCheck check;
            ocula::FindImage(*frame, path, found, score, mode, &check);
            LogImageCheck("findpic", path, check);
        }
    } catch (...) {
        found = {};
        score = ocula::kNoMatchScore;
    }
    lua_pushinteger(L, score);
    lua_pushinteger(L, found.x);
    lua_pushinteger(L, found.y);
    lua_pushinteger(L, found.w);
    lua_pushinteger(L, found.h);
    return 5;
}

int L_cmppic(lua_State* L) {
    if (lua_gettop(L) < 5) return Usage(kCmpFew);
    if (!IsString(L, 1) || !NumbersAt(L, 2, 5)) return Usage(kCmpType);
    const char* path = lua_tostring(L, 1);
    const ocula::HRECT rect = RectAt(L, 2);
    int score = 0;
    try {
        if (std::unique_ptr<ocula::CMat> frame = GlobalContext::Instance().CopyFrame()) {
            ocula::ImageFileCheck check;
            ocula::CmpImage(*frame, rect, path, score, &check);
            LogImageCheck("cmppic", path, check);
        }
    } catch (...) {
        score = ocula::kNoMatchScore;
    }
    lua_pushinteger(L, score);
    return 1;
}

int L_gettext(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 4) return Usage(kTextFew);
    if (!NumbersAt(L, 1, 4)) return Usage(kTextType);
    if (count >= 5 && !IsString(L, 5)) return Usage(kTextDictType);
    const ocula::HRECT rect = RectAt(L, 1);
    const char* dict = count >= 5 ? lua_tostring(L, 5) : "eng";
    bool pushed = false;
    try {
        std::string text;
        if (std::unique_ptr<ocula::CMat> frame = GlobalContext::Instance().CopyFrame()) {
            std::string utf8;
            ocula::ocr(*frame, rect, dict, utf8);
            // In the ANSI code page, as the script's own texts were first written.
            text = platform::Utf8ToCp936(utf8, platform::Unmappable::Question);
        }
        lua_pushlstring(L, text.data(), text.size());  // may raise only for lack of memory
        pushed = true;
    } catch (...) {
    }
    if (!pushed) lua_pushliteral(L, "");
    return 1;
}

int L_curtime(lua_State* L) {
    lua_pushinteger(L, SteadyClockMs());
    return 1;
}

int L_saveimg(lua_State* L) {
    if (lua_gettop(L) < 5) return Usage(kSaveFew);
    if (!NumbersAt(L, 1, 4) || !IsString(L, 5)) return Usage(kSaveType);
    const ocula::HRECT rect = RectAt(L, 1);
    const char* path = lua_tostring(L, 5);
    try {
        if (std::unique_ptr<ocula::CMat> frame = GlobalContext::Instance().CopyFrame()) {
            ocula::SaveImg(*frame, rect, path);
        }
    } catch (...) {
    }
    return 0;
}

int L_sleep(lua_State* L) {
    if (lua_gettop(L) < 1) return Usage(kSleepFew);
    if (!IsNumber(L, 1)) return Usage(kSleepType);
    const int64_t ms = Integer(L, 1);
    if (ms > 0 && !CScript::Instance().Wait(ms)) CheckStop(L);
    return 0;
}

int L_msgtip(lua_State* L) {
    if (lua_gettop(L) < 1 || !IsString(L, 1)) return 0;
    int64_t seconds = IsNumber(L, 2) ? Integer(L, 2) : kTipDefaultSeconds;
    seconds = std::clamp<int64_t>(seconds, kTipMinSeconds, kTipMaxSeconds);
    const char* text = lua_tostring(L, 1);
    try {
        CScript::Instance().ShowToast(ScriptTextToWide(text), static_cast<int>(seconds));
    } catch (...) {
    }
    return 0;
}

int L_getpadcode(lua_State* L) {
    lua_pushstring(L, GlobalContext::Instance().padCode.c_str());
    return 1;
}

// --- The fence ----------------------------------------------------------------------------------------

// load with any chunk mode forced to text: a precompiled chunk can break the interpreter's memory
// safety, so none is ever taken.
int TextOnlyLoad(lua_State* L) {
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (count >= 1) {
        lua_pushvalue(L, 1);
    } else {
        lua_pushnil(L);
    }
    if (count >= 2) {
        lua_pushvalue(L, 2);
    } else {
        lua_pushnil(L);
    }
    lua_pushliteral(L, "t");
    int arguments = 3;
    if (count >= 4) {  // an environment given as nil is still an environment
        lua_pushvalue(L, 4);
        ++arguments;
    }
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L) - count;
}

void OpenFencedLibraries(lua_State* L) {
    const luaL_Reg libraries[] = {
        {"_G", luaopen_base},
        {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
        {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, TextOnlyLoad, 1);
    lua_setglobal(L, "load");

    // Of os only the clocks and the date; the library table itself stays out of reach.
    luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
    lua_createtable(L, 0, 3);
    for (const char* name : {"clock", "time", "date"}) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);
}

constexpr int kHookMask = LUA_MASKCALL | LUA_MASKCOUNT;

void StopHook(lua_State* L, lua_Debug*);

// Raises the stop into the script when it is to stop. From then on every instruction of this
// coroutine raises it again, so a script that catches the error cannot keep running.
void CheckStop(lua_State* L) {
    if (!CScript::Instance().ShouldStop()) return;
    lua_sethook(L, StopHook, kHookMask, 1);
    luaL_error(L, kStoppedError);
}

void StopHook(lua_State* L, lua_Debug*) {
    if (!CScript::Instance().ShouldStop()) {
        // A coroutine that was stopped once keeps its hook; back to the normal pace.
        if (lua_gethookcount(L) != kHookInstructions) lua_sethook(L, StopHook, kHookMask, kHookInstructions);
        return;
    }
    CheckStop(L);
}

// xpcall's message handler, wrapping the script's (upvalue 1). The interpreter runs a handler
// with hooks off when the error came from a hook, which is how the stop arrives: then the
// script's handler is never run, and the error goes on as it is.
int GuardedMessageHandler(lua_State* L) {
    if (CScript::Instance().ShouldStop()) return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int XpcallDone(lua_State* L, int, lua_KContext) {
    return lua_gettop(L);
}

// xpcall(f, handler, ...) with the handler guarded; upvalue 1 is the library's xpcall.
int GuardedXpcall(lua_State* L) {
    const int count = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, GuardedMessageHandler, 1);
    lua_replace(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, count, LUA_MULTRET, 0, XpcallDone);  // f may yield across it
    return lua_gettop(L);
}

// setmetatable as the library has it, except that the table is never marked for finalisation:
// the interpreter runs finalizers with hooks off, where no stop could reach a looping one. The
// metatable keeps its __gc field; it is only absent while the table takes the metatable.
int SetMetatableWithoutFinalizer(lua_State* L) {
    const int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL)
        return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    if (type == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) {  // 3: the finalizer, as the interpreter looks for it
            lua_pushliteral(L, "__gc");
            lua_pushnil(L);
            lua_rawset(L, 2);
            lua_pushvalue(L, 2);
            lua_setmetatable(L, 1);
            lua_pushliteral(L, "__gc");
            lua_insert(L, 3);
            lua_rawset(L, 2);  // back in place
            lua_settop(L, 1);
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_setmetatable(L, 1);
    return 1;
}

void GuardHandlersAndFinalizers(lua_State* L) {
    lua_getglobal(L, "xpcall");
    lua_pushcclosure(L, GuardedXpcall, 1);
    lua_setglobal(L, "xpcall");
    lua_pushcfunction(L, SetMetatableWithoutFinalizer);
    lua_setglobal(L, "setmetatable");
}

// Looks `main` up and calls it, both inside the protected call: the script may have given its
// globals an __index that raises, or that runs until the stop raises.
int CallGlobalMain(lua_State* L) {
    lua_getglobal(L, "main");
    lua_call(L, 0, 0);
    return 0;
}

int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    LOG_ERROR("lua panic: %s", message ? message : "?");
    platform::FlushDebugOutput();  // the line is out before the end
    return 0;                      // the interpreter aborts the process
}

}  // namespace

CScript& CScript::Instance() {
    static CScript script;
    return script;
}

CScript::CScript() {
    // What the script thread and this destructor use must outlive the singleton: statics made
    // before it is complete are destroyed after it.
    MainLog::Instance();
    LuaLog::Instance();
    GlobalContext::Instance();
    Init();
}

CScript::~CScript() {
    LOG_INFO("~CScript()");
    Stop();
    if (state_) lua_close(state_);
}

void* CScript::Allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    Heap& heap = *static_cast<Heap*>(ud);
    if (!block) oldSize = 0;  // then it names the kind of object
    if (newSize == 0) {
        std::free(block);
        heap.used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize) {
        // A refused request is final unless the very next request is the same one: Lua's core
        // collects all garbage and asks once more, its buffers raise at once.
        const bool retry = heap.refused && heap.refusedBlock == block && heap.refusedOldSize == oldSize &&
                           heap.refusedSize == newSize;
        if (heap.refused && !retry) heap.exceeded = true;
        heap.refused = false;
        if (newSize - oldSize > kScriptHeapLimit - std::min(heap.used, kScriptHeapLimit)) {
            if (retry) {
                heap.exceeded = true;
            } else {
                heap.refused = true;
                heap.refusedBlock = block;
                heap.refusedOldSize = oldSize;
                heap.refusedSize = newSize;
            }
            return nullptr;
        }
    }
    void* grown = std::realloc(block, newSize);
    if (!grown) return nullptr;
    heap.used = heap.used - oldSize + newSize;
    return grown;
}

void CScript::Init() {
    state_ = lua_newstate(Allocate, &heap_);
    if (!state_) return;
    lua_atpanic(state_, Panic);
    OpenFencedLibraries(state_);
    GuardHandlersAndFinalizers(state_);
    scriptlibrary::Install(state_, CheckStop);
    const luaL_Reg functions[] = {
        {"curpath", L_curpath}, {"touch", L_touch},   {"keyevent", L_keyevent}, {"logd", L_logd},
        {"findpic", L_findpic}, {"cmppic", L_cmppic}, {"gettext", L_gettext},   {"curtime", L_curtime},
        {"saveimg", L_saveimg}, {"sleep", L_sleep},   {"msgtip", L_msgtip},     {"getpadcode", L_getpadcode},
    };
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(state_, function.func);
        lua_setglobal(state_, function.name);
    }
    lua_sethook(state_, StopHook, kHookMask, kHookInstructions);
}

void CScript::Start() {
    if (thread_) return;
    if (heap_.exceeded.load()) {
        // The script that reached the limit may hold it all in its globals: the next run starts
        // from a fresh state, or it would meet the limit at once.
        if (state_) lua_close(state_);
        state_ = nullptr;
        heap_.used = 0;
        heap_.refused = false;
        heap_.exceeded = false;
        heap_.logged = false;
        Init();
    }
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        postsAhead_ = 0;
    }
    running_ = true;
    thread_ = std::make_unique<win::JoinableThread>([this] { Run(); });
}

void CScript::Stop() {
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        running_ = false;
    }
    wake_.notify_all();
    if (!thread_) return;
    // The script thread only posts to the window, but a toast it shows may need this thread's
    // help: serve sent messages while joining.
    thread_->JoinServingMessages();
    thread_.reset();
}

bool CScript::Wait(int64_t ms) {
    std::unique_lock<std::mutex> lock(waitLock_);
    // A length beyond what the clock counts (a script may ask for math.maxinteger) has no deadline:
    // it waits for the stop alone.
    const int64_t now = platform::SteadyMs();
    const int64_t deadline = ms > std::numeric_limits<int64_t>::max() - now ? -1 : now + ms;
    platform::WaitUntil(wake_, lock, deadline, [this] { return !running_.load(); });
    return running_.load();
}

bool CScript::PostToMainWindow(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    const win::HWND window = GlobalContext::Instance().mainWindow;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(waitLock_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(kPostRetryMs),
                               [this] { return postsAhead_ < kMostPostsAhead || !running_.load(); })) {
                // Stopped: nothing more of this run goes to the device.
                if (!running_.load()) return false;
                ++postsAhead_;
                break;
            }
        }
        // The window takes none: it may be gone.
        if (!win::IsWindow(window)) return false;
    }
    while (!win::PostMessage(window, msg, wParam, lParam)) {
        // Refused: the window is gone, or its queue is full until its thread takes some.
        if (!win::IsWindow(window) || !Wait(kPostRetryMs)) {
            PostTaken();
            return false;
        }
    }
    return true;
}

void CScript::PostTaken() {
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        if (postsAhead_ > 0) --postsAhead_;
    }
    wake_.notify_all();
}

void CScript::ShowToast(const std::wstring& text, int seconds) {
    std::erase_if(toasts_, [](const win::ThreadHandle& toast) {
        return win::GetExitCodeThread(toast) != win::STILL_ACTIVE;
    });
    while (toasts_.size() >= kMaxScriptToasts && !ShouldStop()) {
        CloseMsgTip(toasts_.front());
        if (win::WaitForThread(toasts_.front(), kToastCloseWaitMs) == win::WAIT_OBJECT_0) toasts_.pop_front();
    }
    if (ShouldStop()) return;
    win::ThreadHandle toast = ShowMsgTip(text, nullptr, seconds);
    if (toast.Valid()) toasts_.push_back(std::move(toast));
}

void CScript::LogHeapLimit() {
    if (!heap_.exceeded.load() || heap_.logged) return;
    heap_.logged = true;
    ScriptLog().Write(LOG_LEVEL_ERROR, nullptr, 0, kHeapLimitLine, kScriptHeapLimit >> 20);
    // What the script still holds stays (its globals live on); the rest goes now.
    lua_gc(state_, LUA_GCCOLLECT, 0);
}

bool CScript::CallMain() {
    lua_State* L = state_;
    lua_pushcfunction(L, CallGlobalMain);
    if (lua_pcall(L, 0, 0, 0) == LUA_OK) return true;
    // An error raised by Stop is no failure of the script; the heap limit has a line of its own.
    if (heap_.exceeded.load()) {
        LogHeapLimit();
    } else if (running_.load())
        ScriptLog().Write(LOG_LEVEL_ERROR, nullptr, 0, "lua main函数调用失败! %s", lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
}

void CScript::Run() {
    if (!state_) return;
    lua_State* L = state_;
    lua_settop(L, 0);
    lua_sethook(L, StopHook, kHookMask, kHookInstructions);
    const std::string path = GlobalContext::Instance().programFolder + "script.lua";
    int status = luaL_loadfilex(L, path.c_str(), "t");
    if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
    bool callMain = status == LUA_OK && !heap_.exceeded.load();
    if (heap_.exceeded.load()) {
        LogHeapLimit();
    } else if (!callMain && running_.load()) {
        ScriptLog().Write(LOG_LEVEL_ERROR, nullptr, 0, "lua 脚本调用错误! %s", lua_tostring(L, -1));
    }
    // The chunk's results (or the error) are of no further use.
    lua_settop(L, 0);

    int64_t last = SteadyClockMs();
    while (running_.load()) {
        const int64_t now = SteadyClockMs();
        if (now - last < kMainPeriodMs) {
            Wait(kMainPeriodMs - (now - last));
            continue;
        }
        last = now;
        if (callMain) callMain = CallMain();
    }
}
