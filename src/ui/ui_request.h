// Requests that a UI-thread handler waits for without freezing the windows.
#pragma once

#include <string>
#include <string_view>

// Http_Post whose handler waits for the answer on the UI thread: the exchange
// runs on a thread of its own while this thread keeps pumping, so a hanging
// service leaves the windows painting and closable. True with the answer ("" as
// Http_Post gives for a failed exchange); false, with no answer, when the
// program began to end before the answer came (the exchange then ends alone).
bool UiRequest_Post(std::string_view url, std::string_view body, std::string* answer);
