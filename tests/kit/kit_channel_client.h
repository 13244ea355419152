// kit_channel_client.h: a loopback client of the kit's out-of-process test channel, for the
// tests that drive a window of theirs over it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A loopback port nobody listens on at the moment of the call.
int Kit_FreePort();

// Sends each command from a client on another thread while this thread pumps, and answers
// one reply line per command ("$0" in a command stands for the handle "h" of the previous
// reply). False when the client could not connect or did not finish within 20 s.
bool Kit_ChannelRun(int port, const std::vector<std::string>& commands, std::vector<std::string>* replies);

// A connection of this thread to the channel of a program running as a process of its
// own: one command line out, one reply line back (texts in UTF-8).
class KitChannel {
public:
    KitChannel() = default;
    ~KitChannel() { Close(); }
    KitChannel(const KitChannel&) = delete;
    KitChannel& operator=(const KitChannel&) = delete;
    // Connects as soon as the program listens; false when the process (if given) ended
    // first or nothing listened in time.
    bool Connect(int port, void* process, int timeoutMs);
    void Close();
    bool Send(const std::string& command);
    std::string Ask(const std::string& command);  // "" when no reply came
    // Whether the reply was {"ok":true}; the reply stays readable in LastReply().
    bool Ok(const std::string& command);
    // The handle of a named element as text, "" when there is none.
    std::string Find(const std::string& name);
    // The click of a named element. With lastWords the program ends inside the click,
    // so no reply is waited for.
    bool Click(const std::string& name, bool lastWords = false);
    const std::string& LastReply() const { return m_last; }

private:
    uintptr_t m_socket = ~uintptr_t(0);
    std::string m_last;
};
