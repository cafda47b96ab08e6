/*
 * Replaces string.find, match, gmatch, gsub and rep, and table.insert, remove and move, in a Lua
 * state with versions that behave like the standard library's but count their work and call a stop
 * check as they go, so that even one long library call keeps reaching the stop. Install stores the
 * check in a file-wide pointer and overwrites entries of the already opened string and table
 * tables. The four pattern functions share one recursive matcher, DoMatch and its helpers, which
 * walks a MatchState holding the subject, the pattern's end, the capture slots and a recursion
 * budget. Each entry point prepares that state once, resets it before every starting position it
 * tries and pushes the captures of a success.
 */
#include "player/scriptlibrary.h"

#include <lua.hpp>

#include <cctype>
#include <cstddef>
#include <cstring>

// Everything below may be left by a Lua error (a longjmp): no object with a destructor lives on
// the stack of these functions.

namespace scriptlibrary {
namespace {

// Set by Install and called by every StepCounter and by StrRep, so Install must run before any
// replaced function is called.
CheckStop g_checkStop = nullptr;

// Counts the steps of one call and looks at the stop every kStopCheckSteps of them.
struct StepCounter {
    lua_State* L;
    unsigned steps = 0;
    void Step() {
        if (++steps % kStopCheckSteps == 0) g_checkStop(L);
    }
};

// Lua's limits on patterns: captures per pattern, and nesting of the matcher's recursion.
constexpr int kMaxCaptures = 32;
// Recursion budget: DoMatch takes one on entry and gives it back on leaving, so this bounds how
// deep DoMatch calls nest, not how much work they do in total.
constexpr int kMaxMatchDepth = 200;
// Values a capture's len takes besides a real length: a capture opened by '(' and not yet closed,
// and a '()' capture that records only its position.
constexpr ptrdiff_t kCaptureUnfinished = -1;
constexpr ptrdiff_t kCapturePosition = -2;
constexpr char kEscape = '%';
// Any of these bytes in find's pattern sends it through the matcher; a pattern without them is
// searched for as plain text.
constexpr char kSpecials[] = "^$*+?.([%-";

// --- The pattern matcher ---------------------------------------------------------------------------

struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    const char* patEnd;
    lua_State* L;
    StepCounter* counter;
    // Remaining recursion allowed; reaching zero raises "pattern too complex".
    int depth;
    // Number of captures begun so far; only slots below this index are live.
    int level;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

const char* DoMatch(MatchState* ms, const char* s, const char* p);

// Finds the innermost capture still open by scanning down from the last one begun; a ')' with none
// open is an error. In '(a(b)c)', at the first ')' level is 2 and both are open, so slot 1 is
// closed.
int CaptureToClose(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--) {
        if (ms->capture[level].len == kCaptureUnfinished) return level;
    }
    return luaL_error(ms->L, "invalid pattern capture");
}

// Turns the digit after '%' into a slot index, '1' giving 0. The slot must exist and be closed, so
// '(a%1)' fails because capture 1 is still open.
int CheckCaptureIndex(MatchState* ms, int c) {
    const int index = c - '1';
    if (index < 0 || index >= ms->level || ms->capture[index].len == kCaptureUnfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", index + 1);
    return index;
}

// Returns the pointer just past one single-byte class at p: an escape takes two bytes, a set runs
// through its ']', anything else takes one byte. An escape inside a set skips its next byte, so
// '%]' does not end the set.
const char* ClassEnd(MatchState* ms, const char* p) {
    const char c = *p++;
    if (c == kEscape) {
        if (p == ms->patEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < ms->patEnd && *p == '^') p++;
        do {  // the first character of a set may be ']' itself
            if (p >= ms->patEnd) luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && p < ms->patEnd) p++;
        } while (p >= ms->patEnd || *p != ']');
        return p + 1;
    }
    return p;
}

// Matches byte c against the letter cl that followed '%'; an upper-case letter negates its class
// (%D is any non-digit), and any other byte stands for itself, so '%.' matches a dot.
bool MatchClass(int c, int cl) {
    bool result;
    switch (std::tolower(cl)) {
        case 'a':
            result = std::isalpha(c);
            break;
        case 'c':
            result = std::iscntrl(c);
            break;
        case 'd':
            result = std::isdigit(c);
            break;
        case 'g':
            result = std::isgraph(c);
            break;
        case 'l':
            result = std::islower(c);
            break;
        case 'p':
            result = std::ispunct(c);
            break;
        case 's':
            result = std::isspace(c);
            break;
        case 'u':
            result = std::isupper(c);
            break;
        case 'w':
            result = std::isalnum(c);
            break;
        case 'x':
            result = std::isxdigit(c);
            break;
        case 'z':
            result = (c == 0);
            break;  // kept by the interpreter for older scripts
        default:
            return cl == c;
    }
    return std::isupper(cl) ? !result : result;
}

// p is the set's '[', end its ']'.
bool MatchBracketClass(int c, const char* p, const char* end) {
    // A leading '^' flips the answer: a member that matches returns inSet, and running off the end
    // returns its opposite.
    bool inSet = true;
    if (*(p + 1) == '^') {
        inSet = false;
        p++;
    }
    while (++p < end) {
        if (*p == kEscape) {
            p++;
            if (MatchClass(c, static_cast<unsigned char>(*p))) return inSet;
        } else if (*(p + 1) == '-' && p + 2 < end) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p))
                return inSet;
        } else if (static_cast<unsigned char>(*p) == c) {
            return inSet;
        }
    }
    return !inSet;
}

// Tests one subject byte against the class p..ep; at the subject's end it is false, which is where
// every quantifier stops.
bool SingleMatch(MatchState* ms, const char* s, const char* p, const char* ep) {
    if (s >= ms->srcEnd) return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
        case '.':
            return true;
        case kEscape:
            return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
        case '[':
            return MatchBracketClass(c, p, ep - 1);
        default:
            return static_cast<unsigned char>(*p) == c;
    }
}

// %bxy needs two pattern bytes after 'b'. Counts nesting from the opening byte at s and returns
// just past the matching close, or null when the subject ends first; each byte is a step. '%b()'
// on '(a(b))c' returns a pointer to 'c'.
const char* MatchBalance(MatchState* ms, const char* s, const char* p) {
    if (p >= ms->patEnd - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms->srcEnd || *s != *p) return nullptr;
    const char open = *p, close = *(p + 1);
    int depth = 1;
    while (++s < ms->srcEnd) {
        ms->counter->Step();
        if (*s == close) {
            if (--depth == 0) return s + 1;
        } else if (*s == open) {
            depth++;
        }
    }
    return nullptr;
}

// Greedy '*' and '+': counts the run of matching bytes, then backs off through every length down
// to zero. For '+' the caller has already taken one byte.
const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t count = 0;
    while (SingleMatch(ms, s + count, p, ep)) {
        ms->counter->Step();
        count++;
    }
    // Tries the longest run first, then one shorter at a time.
    while (count >= 0) {
        if (const char* result = DoMatch(ms, s + count, ep + 1)) return result;
        count--;
    }
    return nullptr;
}

// Lazy '-': tries the rest of the pattern first and takes one more matching byte only when that
// fails, so 'a-b' on 'aaab' tries the rest at four positions.
const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* result = DoMatch(ms, s, ep + 1)) return result;
        if (!SingleMatch(ms, s, p, ep)) return nullptr;
        s++;
    }
}

// Opens a capture slot and matches the rest; on failure the slot is given back, so backtracking
// sees the level it had. what is kCaptureUnfinished for '(' and kCapturePosition for '()'.
const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    if (ms->level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ms->level++;
    const char* result = DoMatch(ms, s, p);
    if (!result) ms->level--;
    return result;
}

// Closes the innermost open capture with its length at s; if the rest fails it is reopened, since
// another path may close it elsewhere.
const char* EndCapture(MatchState* ms, const char* s, const char* p) {
    const int index = CaptureToClose(ms);
    ms->capture[index].len = s - ms->capture[index].init;
    const char* result = DoMatch(ms, s, p);
    if (!result) ms->capture[index].len = kCaptureUnfinished;
    return result;
}

// Back-reference: matches the exact bytes of a closed capture at s. A position capture has a
// negative len and never matches here.
const char* MatchCapture(MatchState* ms, const char* s, int c) {
    const int index = CheckCaptureIndex(ms, c);
    const ptrdiff_t len = ms->capture[index].len;
    if (len >= 0 && ms->srcEnd - s >= len && std::memcmp(ms->capture[index].init, s, size_t(len)) == 0)
        return s + len;
    return nullptr;
}

// Matches p against the subject at s and returns the end of the match or null. Plain single bytes
// are matched in this loop; captures and quantifiers recurse for the rest and leave through done,
// which gives back the depth taken on entry. Every call is a step.
const char* DoMatch(MatchState* ms, const char* s, const char* p) {
    // Post-decrement: the test sees the budget before this call takes its share.
    if (ms->depth-- == 0) luaL_error(ms->L, "pattern too complex");
    ms->counter->Step();
    while (p != ms->patEnd) {
        bool single = false;
        switch (*p) {
            case '(':
                if (p + 1 < ms->patEnd && *(p + 1) == ')') {
                    s = StartCapture(ms, s, p + 2, kCapturePosition);
                } else {
                    s = StartCapture(ms, s, p + 1, kCaptureUnfinished);
                }
                goto done;
            case ')':
                s = EndCapture(ms, s, p + 1);
                goto done;
            case '$':
                // '$' anchors only as the pattern's last byte; anywhere else it is an ordinary
                // byte.
                if (p + 1 == ms->patEnd) {
                    if (s != ms->srcEnd) s = nullptr;
                    goto done;
                }
                single = true;
                break;
            case kEscape:
                if (p + 1 < ms->patEnd && *(p + 1) == 'b') {
                    s = MatchBalance(ms, s, p + 2);
                    if (!s) goto done;
                    // Skips '%', 'b' and the two delimiters.
                    p += 4;
                    continue;
                }
                if (p + 1 < ms->patEnd && *(p + 1) == 'f') {
                    p += 2;
                    if (p >= ms->patEnd || *p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                    const char* ep = ClassEnd(ms, p);
                    // Frontier %f[set]: matches the empty string where the previous byte is
                    // outside the set and the current one inside; the subject's start and end
                    // count as byte 0. '%f[%w]' matches just before 'a' in ' a'.
                    const int previous = (s == ms->srcInit) ? 0 : static_cast<unsigned char>(*(s - 1));
                    const int current = (s < ms->srcEnd) ? static_cast<unsigned char>(*s) : 0;
                    if (!MatchBracketClass(previous, p, ep - 1) && MatchBracketClass(current, p, ep - 1)) {
                        p = ep;
                        continue;
                    }
                    s = nullptr;
                    goto done;
                }
                // A digit makes a back-reference; '%0' gets this far and CheckCaptureIndex rejects
                // it.
                if (p + 1 < ms->patEnd && std::isdigit(static_cast<unsigned char>(*(p + 1)))) {
                    s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                    if (!s) goto done;
                    p += 2;
                    continue;
                }
                single = true;
                break;
            default:
                single = true;
                break;
        }
        if (single) {
            const char* ep = ClassEnd(ms, p);
            // The quantifier after the class, if any; '\0' at the pattern's end means none.
            const char next = ep < ms->patEnd ? *ep : '\0';
            if (!SingleMatch(ms, s, p, ep)) {
                if (next == '*' || next == '?' || next == '-') {  // may match nothing
                    p = ep + 1;
                    continue;
                }
                s = nullptr;
                goto done;
            }
            switch (next) {
                case '?': {
                    // '?' tries first with the byte taken, then without it.
                    if (const char* result = DoMatch(ms, s + 1, ep + 1)) {
                        s = result;
                        goto done;
                    }
                    p = ep + 1;
                    continue;
                }
                case '+':
                    s = MaxExpand(ms, s + 1, p, ep);
                    goto done;
                case '*':
                    s = MaxExpand(ms, s, p, ep);
                    goto done;
                case '-':
                    s = MinExpand(ms, s, p, ep);
                    goto done;
                default:
                    // No quantifier: one byte matched, so both pointers move on without recursing.
                    s++;
                    p = ep;
                    continue;
            }
        }
    }
done:
    ms->depth++;
    return s;
}

// Sets what every starting position shares; ResetState clears the per-attempt fields before each
// try.
void PrepareState(MatchState* ms, lua_State* L, StepCounter* counter, const char* s, size_t ls, const char* p,
                  size_t lp) {
    ms->L = L;
    ms->counter = counter;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->patEnd = p + lp;
    ms->depth = kMaxMatchDepth;
    ms->level = 0;
}

void ResetState(MatchState* ms) {
    ms->level = 0;
    ms->depth = kMaxMatchDepth;
}

// Pushes capture i, or the whole match s..e when there are no captures and i is 0. A position
// capture comes out 1-based: '()' before the third byte pushes 3.
void PushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i != 0) luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        lua_pushlstring(ms->L, s, size_t(e - s));  // the whole match
        return;
    }
    const ptrdiff_t len = ms->capture[i].len;
    if (len == kCaptureUnfinished) luaL_error(ms->L, "unfinished capture");
    if (len == kCapturePosition) {
        lua_pushinteger(ms->L, (ms->capture[i].init - ms->srcInit) + 1);
    } else {
        lua_pushlstring(ms->L, ms->capture[i].init, size_t(len));
    }
}

// s null: no whole match as a fallback (find's results already hold its positions).
int PushCaptures(MatchState* ms, const char* s, const char* e) {
    // A pattern without captures yields the whole match as its one value, unless s is null.
    const int count = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, count, "too many captures");
    for (int i = 0; i < count; i++) PushOneCapture(ms, i, s, e);
    return count;
}

// A position relative to the string's end when negative, as the string library reads them.
size_t RelativePosition(lua_Integer pos, size_t len) {
    // With len 5, pos -2 gives 4 and -5 gives 1, while -7 reaches past the start and gives 0.
    // Negating in unsigned arithmetic cannot overflow, even for the most negative integer.
    if (pos >= 0) return size_t(pos);
    if (0u - size_t(pos) > len) return 0;
    return len + size_t(pos) + 1;
}

bool HasNoSpecials(const char* p, size_t lp) {
    // Lua strings carry a zero after their length, so strpbrk and strlen stop at the end of the
    // last piece.
    size_t upto = 0;
    do {  // a pattern may hold zeros: look at each piece between them
        if (std::strpbrk(p + upto, kSpecials)) return false;
        upto += std::strlen(p + upto) + 1;
    } while (upto <= lp);
    return true;
}

// Plain search; a candidate is compared byte by byte, so the stop is looked at per candidate.
const char* FindPlain(StepCounter& counter, const char* s, size_t ls, const char* p, size_t lp) {
    // An empty needle matches at the start.
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    const char* const last = s + (ls - lp);
    const char first = *p;
    while (s <= last) {
        // memchr finds the next place of the first byte, bounded to the last start that leaves
        // room for the whole needle.
        const void* at = std::memchr(s, first, size_t(last - s) + 1);
        if (!at) return nullptr;
        const char* candidate = static_cast<const char*>(at);
        if (std::memcmp(candidate + 1, p + 1, lp - 1) == 0) return candidate;
        s = candidate + 1;
        counter.Step();
    }
    return nullptr;
}

// Shared body of find, which returns positions and then captures, and match, which returns
// captures only. init is 1-based: RelativePosition's result is raised to 1, and past one beyond
// the end nothing can match, so nil. find searches plainly when its fourth argument is true or the
// pattern has no specials.
int FindOrMatch(lua_State* L, bool find) {
    size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    size_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls);
    if (init < 1) init = 1;
    if (init > ls + 1) {
        lua_pushnil(L);
        return 1;
    }
    StepCounter counter{L};
    if (find && (lua_toboolean(L, 4) || HasNoSpecials(p, lp))) {
        if (const char* at = FindPlain(counter, s + init - 1, ls - init + 1, p, lp)) {
            lua_pushinteger(L, static_cast<lua_Integer>(at - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(at - s + lp));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    MatchState ms;
    const char* start = s + init - 1;
    // A leading '^' anchors at init: it is dropped from the pattern, and the loop below makes one
    // attempt only.
    const bool anchor = (*p == '^');
    if (anchor) {
        p++;
        lp--;
    }
    PrepareState(&ms, L, &counter, s, ls, p, lp);
    // Tries each start from init up to the subject's end itself, so an empty match at the end is
    // still found.
    do {
        ResetState(&ms);
        if (const char* end = DoMatch(&ms, start, p)) {
            if (find) {
                lua_pushinteger(L, static_cast<lua_Integer>(start - s) + 1);
                lua_pushinteger(L, static_cast<lua_Integer>(end - s));
                // Positions are 1-based and inclusive: a match of bytes 3 to 5 returns 3 and 5,
                // then any captures.
                return PushCaptures(&ms, nullptr, nullptr) + 2;
            }
            return PushCaptures(&ms, start, end);
        }
    } while (start++ < ms.srcEnd && !anchor);
    lua_pushnil(L);
    return 1;
}

int StrFind(lua_State* L) {
    return FindOrMatch(L, true);
}

int StrMatch(lua_State* L) {
    return FindOrMatch(L, false);
}

// gmatch's iterator. Upvalues: the subject, the pattern, the next position to try and the end
// of the last match (byte offsets; -1 for none yet).
int GmatchStep(lua_State* L) {
    size_t ls = 0, lp = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    const lua_Integer position = lua_tointeger(L, lua_upvalueindex(3));
    const lua_Integer lastMatch = lua_tointeger(L, lua_upvalueindex(4));
    StepCounter counter{L};
    MatchState ms;
    PrepareState(&ms, L, &counter, s, ls, p, lp);
    // Resumes at the saved offset. A match ending where the previous one ended is skipped, so an
    // empty match right after a match is not returned and the search moves on by one byte.
    for (const char* src = s + position; src <= ms.srcEnd; src++) {
        ResetState(&ms);
        const char* end = DoMatch(&ms, src, p);
        if (end && end - s != lastMatch) {
            // Both upvalues become the match's end offset; the next call starts there.
            lua_pushinteger(L, end - s);
            lua_replace(L, lua_upvalueindex(3));
            lua_pushinteger(L, end - s);
            lua_replace(L, lua_upvalueindex(4));
            return PushCaptures(&ms, src, end);
        }
    }
    return 0;
}

int StrGmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    // Initial upvalues: the search starts at offset 0, and -1 lets no end count as a repeat.
    lua_pushinteger(L, 0);
    lua_pushinteger(L, -1);
    lua_pushcclosure(L, GmatchStep, 4);
    return 1;
}

// Expands a replacement string: '%' and a digit insert that capture as text, '%0' the whole match,
// '%%' one '%'; any other byte after '%' is an error.
void AddReplacementString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    size_t l = 0;
    const char* news = lua_tolstring(L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != kEscape) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;
        if (i >= l || !std::isdigit(static_cast<unsigned char>(news[i]))) {
            if (i >= l || news[i] != kEscape)
                luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, size_t(e - s));
        } else {
            PushOneCapture(ms, news[i] - '1', s, e);
            // Makes a position capture text; the string stays on top and the raw capture under it
            // is removed, so luaL_addvalue adds the text.
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(b);
        }
    }
}

// Appends one match's replacement to b: a function gets the captures as arguments, a table is
// indexed by the first capture (or the whole match), and a string or number is expanded by
// AddReplacementString.
void AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int replacementType) {
    lua_State* L = ms->L;
    switch (replacementType) {
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int count = PushCaptures(ms, s, e);
            lua_call(L, count, 1);
            break;
        }
        case LUA_TTABLE:
            PushOneCapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default:
            AddReplacementString(ms, b, s, e);
            return;
    }
    if (!lua_toboolean(L, -1)) {  // nil or false: the match stays as it was
        lua_pop(L, 1);
        luaL_addlstring(b, s, size_t(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    } else {
        luaL_addvalue(b);
    }
}

// At each position either a match is replaced and src jumps to its end, or one byte is copied
// unchanged. A match ending at lastMatch is not taken, so 'abc' with pattern '' and '-' gives
// '-a-b-c-' with count 4; the default limit srcl + 1 covers that many matches.
int StrGsub(lua_State* L) {
    size_t srcl = 0, lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* lastMatch = nullptr;
    const int replacementType = lua_type(L, 3);
    const lua_Integer maxReplacements = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    luaL_argcheck(L,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    const bool anchor = (*p == '^');
    if (anchor) {
        p++;
        lp--;
    }
    StepCounter counter{L};
    MatchState ms;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    PrepareState(&ms, L, &counter, src, srcl, p, lp);
    lua_Integer count = 0;
    while (count < maxReplacements) {
        ResetState(&ms);
        const char* e = DoMatch(&ms, src, p);
        if (e && e != lastMatch) {
            count++;
            AddValue(&ms, &b, src, e, replacementType);
            src = lastMatch = e;
        } else if (src < ms.srcEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        // An anchored pattern makes a single attempt, at the start.
        if (anchor) break;
    }
    luaL_addlstring(&b, src, size_t(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, count);
    return 2;
}

// --- string.rep --------------------------------------------------------------------------------------

// Lua's largest string, as the string library bounds it.
constexpr size_t kMaxStringSize =
    (sizeof(size_t) < sizeof(lua_Integer) ? ~size_t(0) : size_t(LUA_MAXINTEGER));

int StrRep(lua_State* L) {
    size_t l = 0, lsep = 0;
    const char* s = luaL_checklstring(L, 1, &l);
    const lua_Integer n = luaL_checkinteger(L, 2);
    const char* sep = luaL_optlstring(L, 3, "", &lsep);
    if (n <= 0 || l + lsep == 0) {  // nothing, however often
        lua_pushliteral(L, "");
        return 1;
    }
    // Checks the size before allocating: the first test catches l + lsep wrapping around, the
    // second divides rather than multiplies to keep n times (l + lsep) within kMaxStringSize.
    if (l + lsep < l || l + lsep > kMaxStringSize / static_cast<size_t>(n))
        return luaL_error(L, "resulting string too large");
    // One separator fewer than pieces: 'ab' three times with ',' gives 3*2 + 2*1 = 8 bytes,
    // 'ab,ab,ab'.
    const size_t total = static_cast<size_t>(n) * l + static_cast<size_t>(n - 1) * lsep;
    luaL_Buffer b;
    char* out = luaL_buffinitsize(L, &b, total);
    // One piece and its separator, then the filled part copied onto its own end, doubling each
    // time: a handful of large copies, however small the piece.
    std::memcpy(out, s, l);
    size_t filled = l;
    if (n > 1) {
        std::memcpy(out + filled, sep, lsep);
        filled += lsep;
        std::memcpy(out + filled, s, l);
        filled += l;
        // out holds "piece (sep piece)*"; copying the part after the first piece extends it.
        while (filled < total) {
            // In that example filled starts at 5 ('ab,ab'), copied is 3 (',ab'), and one chunk of
            // 3 reaches 8.
            const size_t copied = filled - l;
            const size_t chunk = (copied < total - filled) ? copied : total - filled;
            std::memcpy(out + filled, out + l, chunk);
            filled += chunk;
            // The stop is looked at after each copy, which at least doubles the filled part until
            // the last.
            g_checkStop(L);
        }
    }
    luaL_pushresultsize(&b, total);
    return 1;
}

// --- table.move, table.insert, table.remove ---------------------------------------------------------

constexpr int kRead = 1;
constexpr int kWrite = 2;
constexpr int kLength = 4;

// Looks up key in the table on top (a metatable) without metamethods and leaves the value pushed
// for CheckTable to pop.
bool HasField(lua_State* L, const char* key) {
    lua_pushstring(L, key);
    return lua_rawget(L, -2) != LUA_TNIL;
}

// A table, or anything whose metatable gives the needed access.
void CheckTable(lua_State* L, int arg, int what) {
    if (lua_type(L, arg) == LUA_TTABLE) return;
    int n = 1;
    // n counts what was pushed: the metatable, then one value per field looked up, raised before
    // each lookup so the pop matches however far the chain got. When a needed field is missing,
    // luaL_checktype raises the usual type error, since arg is not a table.
    if (lua_getmetatable(L, arg) && (!(what & kRead) || (++n, HasField(L, "__index"))) &&
        (!(what & kWrite) || (++n, HasField(L, "__newindex"))) &&
        (!(what & kLength) || (++n, HasField(L, "__len")))) {
        lua_pop(L, n);
    } else {
        luaL_checktype(L, arg, LUA_TTABLE);
    }
}

lua_Integer Length(lua_State* L, int arg, int what) {
    CheckTable(L, arg, what | kLength);
    return luaL_len(L, arg);
}

int TabInsert(lua_State* L) {
    // Length by the # operator, so __len counts, plus one: the slot an append fills.
    const lua_Integer firstEmpty = Length(L, 1, kRead | kWrite) + 1;
    lua_Integer pos = 0;
    switch (lua_gettop(L)) {
        case 2:
            pos = firstEmpty;
            break;
        case 3: {
            pos = luaL_checkinteger(L, 2);
            // pos - 1, taken as unsigned, is below firstEmpty exactly when 1 <= pos <= firstEmpty;
            // pos 0 or below wraps to a huge value and fails.
            luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(firstEmpty), 2,
                          "position out of bounds");
            StepCounter counter{L};
            // Moves elements up one, from the end down to pos, each a step; the new value, still
            // on top of the stack, then goes to pos.
            for (lua_Integer i = firstEmpty; i > pos; i--) {
                lua_geti(L, 1, i - 1);
                lua_seti(L, 1, i);
                counter.Step();
            }
            break;
        }
        default:
            return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

int TabRemove(lua_State* L) {
    const lua_Integer size = Length(L, 1, kRead | kWrite);
    // Without a position the last element goes. The bounds test is skipped when pos equals size,
    // so an empty table passes with pos 0; otherwise pos may run from 1 to size + 1.
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size)
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    // The removed value is pushed first and stays as the result while the rest shift down; the
    // last slot is then set to nil.
    lua_geti(L, 1, pos);
    StepCounter counter{L};
    for (; pos < size; pos++) {
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
        counter.Step();
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

// Copies elements f..e of argument 1 to index t onward of argument 5, or of argument 1 itself, and
// returns the destination.
int TabMove(lua_State* L) {
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    const int target = !lua_isnoneornil(L, 5) ? 5 : 1;
    CheckTable(L, 1, kRead);
    CheckTable(L, target, kWrite);
    if (e >= f) {
        // Refuses a range whose element count would overflow, and a destination whose last index
        // would pass the largest integer.
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        StepCounter counter{L};
        // Copies forward unless the destination starts inside the source range of the same table;
        // then backward, so each element is read before it is overwritten. f=1, e=3, t=2 in one
        // table copies 3 to 4, 2 to 3, then 1 to 2.
        if (t > e || t <= f || (target != 1 && !lua_compare(L, 1, target, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < n; i++) {
                lua_geti(L, 1, f + i);
                lua_seti(L, target, t + i);
                counter.Step();
            }
        } else {
            for (lua_Integer i = n - 1; i >= 0; i--) {
                lua_geti(L, 1, f + i);
                lua_seti(L, target, t + i);
                counter.Step();
            }
        }
    }
    lua_pushvalue(L, target);
    return 1;
}

// Overwrites only the listed entries of the global library table; when that global is not a table,
// nothing is installed.
void Replace(lua_State* L, const char* library, const luaL_Reg* functions) {
    lua_getglobal(L, library);
    if (lua_type(L, -1) == LUA_TTABLE) luaL_setfuncs(L, functions, 0);
    lua_pop(L, 1);
}

}  // namespace

// Must run after the string and table libraries are opened. The check is one pointer for the whole
// process, so a later Install replaces it for every state installed before.
void Install(lua_State* L, CheckStop checkStop) {
    g_checkStop = checkStop;
    const luaL_Reg stringFunctions[] = {
        {"rep", StrRep},       {"find", StrFind}, {"match", StrMatch},
        {"gmatch", StrGmatch}, {"gsub", StrGsub}, {nullptr, nullptr},
    };
    const luaL_Reg tableFunctions[] = {
        {"move", TabMove},
        {"insert", TabInsert},
        {"remove", TabRemove},
        {nullptr, nullptr},
    };
    Replace(L, LUA_STRLIBNAME, stringFunctions);
    Replace(L, LUA_TABLIBNAME, tableFunctions);
}

}  // namespace scriptlibrary
