#pragma once
// Bounded stand-ins for the library functions of the script engine whose work is not bounded by
// the size of their result: a hostile script could otherwise keep one C call busy for years,
// where no hook can reach it. Each stand-in keeps its function's results and messages, and looks
// at `checkStop` every few thousand steps of its loop; `checkStop` raises a Lua error when the
// script is to stop.
//
//   string.rep   an empty piece repeated 2^53 times, or a piece repeated until memory runs out:
//                builds its result by doubling, so its work is the size of its result
//   string.find, string.match, string.gmatch, string.gsub
//                the pattern matcher backtracks exponentially on patterns like ('a*'):rep(25)
//   table.move, table.insert, table.remove
//                loop over a count the caller (or a __len metamethod) chooses, 2^62 if it likes
//
// Everything else in the fenced libraries either returns to the interpreter between steps (so
// the engine's hooks see it) or does work bounded by what it allocates, which the engine's heap
// cap bounds.

struct lua_State;

namespace scriptlibrary {

// Steps of a stand-in's loop between two looks at `checkStop`: a look is an atomic load, and a
// few thousand steps take microseconds.
inline constexpr unsigned kStopCheckSteps = 4096;

using CheckStop = void (*)(lua_State*);

// Replaces the functions above in the string and table libraries already opened in L (the string
// metatable's __index is the string library table, so method calls reach the stand-ins too).
void Install(lua_State* L, CheckStop checkStop);

}  // namespace scriptlibrary
