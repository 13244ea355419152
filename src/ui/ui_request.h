// Requests that a UI-thread handler waits for without freezing the windows,
// and that a worker waits for unless it is called off.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

// Http_Post whose handler waits for the answer on the UI thread: the exchange
// runs on a thread of its own while this thread keeps pumping, so a hanging
// service leaves the windows painting and closable. True with the answer ("" as
// Http_Post gives for a failed exchange); false, with no answer, when the
// program began to end before the answer came (the exchange then ends alone).
bool UiRequest_Post(std::string_view url, std::string_view body, std::string* answer);
// The same exchange for a worker that may be called off: it waits until the
// answer comes or the event is set. False, with no answer, when the event came
// first (the exchange then ends alone).
bool Request_PostUnless(std::string_view url, std::string_view body, HANDLE stop, std::string* answer);
// Runs the work on a thread of its own and waits until it ends or the event is
// set. True when it ended; false when the event came first, and the work then
// ends alone, so it must hold whatever it writes (a shared block). Without a
// thread to be had the work runs here.
bool Thread_RunUnless(std::function<void()> work, HANDLE stop);
