// HTTP exchanges on a thread of their own, waited for on the UI thread with
// the message pump running, or on a worker until it is called off.
#include "ui/ui_request.h"

#include <windows.h>

#include <atomic>
#include <new>

#include "service/http_client.h"
#include "ui/time_util.h"

namespace {
// Shared by the waiting handler and the worker; the last of the two to let go
// frees it, so a handler that stops waiting leaves the worker its own copy.
struct Exchange {
    std::atomic<int> refs{2};
    std::string url, body, answer;
};

void Exchange_Release(Exchange* x)
{
    if (x->refs.fetch_sub(1) == 1) delete x;
}

DWORD WINAPI UiRequest_Thread(LPVOID param)
{
    Exchange* x = static_cast<Exchange*>(param);
    x->answer = Http_Post(x->url, x->body);
    Exchange_Release(x);
    return 0;
}

// Runs the exchange beside the caller and waits with the given wait, which
// answers whether the thread ended. True with the answer when it did.
template <typename Wait>
bool Request_PostBeside(std::string_view url, std::string_view body, std::string* answer, Wait wait)
{
    answer->clear();
    Exchange* x = new (std::nothrow) Exchange;
    HANDLE thread = nullptr;
    if (x) {
        x->url = url;
        x->body = body;
        thread = CreateThread(nullptr, 0, &UiRequest_Thread, x, 0, nullptr);
    }
    if (!thread) {  // no worker to be had: the exchange runs here, as a plain request does
        delete x;
        *answer = Http_Post(url, body);
        return true;
    }
    const bool answered = wait(thread);
    CloseHandle(thread);
    if (answered) *answer = std::move(x->answer);
    Exchange_Release(x);
    return answered;
}
}  // namespace

bool UiRequest_Post(std::string_view url, std::string_view body, std::string* answer)
{
    return Request_PostBeside(url, body, answer, [](HANDLE thread) { return Time_WaitObject(thread); });
}

bool Request_PostUnless(std::string_view url, std::string_view body, HANDLE stop, std::string* answer)
{
    return Request_PostBeside(url, body, answer, [stop](HANDLE thread) {
        const HANDLE both[2] = {thread, stop};
        return WaitForMultipleObjects(stop ? 2 : 1, both, FALSE, INFINITE) == WAIT_OBJECT_0;
    });
}
