#include "player/script.h"

CScript& CScript::Instance() {
    static CScript script;
    return script;
}

// The engine itself (the Lua state, its thread and the script's functions) lives here.
void CScript::Start() {
    running_ = true;
}

void CScript::Stop() {
    running_ = false;
}
