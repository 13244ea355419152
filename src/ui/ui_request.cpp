// HTTP exchanges and other work on a thread of their own, waited for on the UI
// thread with the message pump running, or on a worker until it is called off.
#include "ui/ui_request.h"

#include <windows.h>

#include <memory>
#include <new>

#include "service/http_client.h"
#include "ui/time_util.h"

namespace {
DWORD WINAPI Beside_Thread(LPVOID param)
{
    std::function<void()>* work = static_cast<std::function<void()>*>(param);
    (*work)();
    delete work;
    return 0;
}

// Runs the work on a thread of its own and waits with the given wait, which
// answers whether the thread ended. Without a thread to be had the work runs
// here, as a plain call does.
template <typename Wait>
bool Run_Beside(std::function<void()> work, Wait wait)
{
    std::function<void()>* copy = new (std::nothrow) std::function<void()>(std::move(work));
    HANDLE thread = copy ? CreateThread(nullptr, 0, &Beside_Thread, copy, 0, nullptr) : nullptr;
    if (!thread) {
        if (copy) (*copy)();
        delete copy;
        return true;
    }
    const bool ended = wait(thread);
    CloseHandle(thread);
    return ended;
}

bool Wait_Unless(HANDLE thread, HANDLE stop)
{
    const HANDLE both[2] = {thread, stop};
    return WaitForMultipleObjects(stop ? 2 : 1, both, FALSE, INFINITE) == WAIT_OBJECT_0;
}

// The exchange's texts, shared by the waiting caller and the thread: whichever
// lets go last frees them, so a caller that stops waiting leaves the thread its own.
struct Exchange {
    std::string url, body, answer;
};

template <typename Wait>
bool Request_PostBeside(std::string_view url, std::string_view body, std::string* answer, Wait wait)
{
    answer->clear();
    auto x = std::make_shared<Exchange>();
    x->url = url;
    x->body = body;
    if (!Run_Beside([x] { x->answer = Http_Post(x->url, x->body); }, wait)) return false;
    *answer = std::move(x->answer);
    return true;
}
}  // namespace

bool Thread_RunUnless(std::function<void()> work, HANDLE stop)
{
    return Run_Beside(std::move(work), [stop](HANDLE thread) { return Wait_Unless(thread, stop); });
}

bool UiRequest_Post(std::string_view url, std::string_view body, std::string* answer)
{
    return Request_PostBeside(url, body, answer, [](HANDLE thread) { return Time_WaitObject(thread); });
}

bool Request_PostUnless(std::string_view url, std::string_view body, HANDLE stop, std::string* answer)
{
    return Request_PostBeside(url, body, answer, [stop](HANDLE thread) { return Wait_Unless(thread, stop); });
}
