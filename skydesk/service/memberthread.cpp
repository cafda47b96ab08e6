/*
 * Starts a client manager operation on its own thread. StartMemberThread fills a heap WorkerTask
 * with the cookie file and session current at start and, for a listed job, takes its turn before
 * the thread exists. The thread runs the operation inside that session; a listed job counts as
 * waiting, waits its turn, runs under the list's gate, then ends its turn. The thread frees the
 * task; a failed start frees it and ends the turn at once.
 */
#include "skydesk/service/memberthread.h"

#include <mutex>
#include <new>

#include "skydesk/service/cookiejar.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/servicecall.h"

unsigned MemberThreadProc(WorkerTask* task) {
    if (task != nullptr && task->manager != nullptr && task->operation != nullptr) {
        // The session object spans the whole operation, from before it starts until after it
        // returns.
        JobSession session(task->cookieFile, task->session);
        CClientManager* manager = task->manager;
        if (task->list == JobList::None) {
            (manager->*(task->operation))(task->argument);
        } else {
            // The waiting count goes up before the turn is awaited and comes down only once the
            // gate is held, so it counts jobs that have not started running.
            manager->NoteWaiting(task->list, 1);
            if (task->hasTurn) manager->WaitTurn(task->list, task->turn);
            {
                std::lock_guard gate(manager->ListGate(task->list));
                manager->NoteWaiting(task->list, -1);
                (manager->*(task->operation))(task->argument);
            }
            if (task->hasTurn) manager->EndTurn(task->list, task->turn);
        }
        DebugLogA("thread ENDED!\n");
    }
    delete task;
    return 0;
}

win::ThreadHandle StartMemberThread(CClientManager* manager, MemberOperation operation, intptr_t argument,
                                    JobList list) {
    auto* task = new (std::nothrow) WorkerTask{manager, argument, operation, list};
    if (task == nullptr) return {};
    task->cookieFile = CookieFilePath();
    task->session = JobSession::Of(task->cookieFile);
    // The turn is taken here, on the starter's thread, so that jobs of a list run in the order
    // they were asked for, whichever thread gets going first.
    task->hasTurn = list != JobList::None && manager != nullptr && operation != nullptr;
    if (task->hasTurn) task->turn = manager->TakeTurn(list);
    win::ThreadHandle thread = win::CreateThread([task] { return MemberThreadProc(task); });
    if (!thread.Valid()) {
        DebugLogA("_beginthread FAILED!\n");
        // Ending the turn of a thread that never started keeps later jobs of the list from waiting
        // on it.
        if (task->hasTurn) manager->EndTurn(list, task->turn);
        delete task;
    }
    return thread;
}
