#pragma once
// Starting a job: a member operation of the client manager with one argument (a device index,
// -1 for all checked devices, a control of the window, a heap object the job takes over, or 0),
// on a thread of its own.

#include <cstdint>
#include <string>

#include "platform/win/thread.h"
#include "skydesk/service/clientmanager.h"

using MemberOperation = void (CClientManager::*)(intptr_t);

// The launch record of one job's thread: made on the heap by the starter, freed by the thread.
struct WorkerTask {
    CClientManager* manager = nullptr;
    intptr_t argument = 0;
    MemberOperation operation = nullptr;
    JobList list = JobList::None;
    bool hasTurn = false;  // StartMemberThread gave it a place among the jobs of its list
    uint64_t turn = 0;
    // The session the job was started in (see JobSession): its requests stay in it.
    std::string cookieFile = {};
    uint64_t session = 0;
};

// Starts the operation on a new thread; an invalid handle when the thread cannot be started.
// A job of a list waits until the jobs of that list started before it have ended. The job belongs
// to the session of its starter: a job started before a sign-out never uses the cookie file after it.
win::ThreadHandle StartMemberThread(CClientManager* manager, MemberOperation operation, intptr_t argument,
                                    JobList list = JobList::None);
// The thread's body: runs the task's operation when task, manager and operation are all there,
// then frees the task.
unsigned MemberThreadProc(WorkerTask* task);
