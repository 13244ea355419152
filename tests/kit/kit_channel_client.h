// kit_channel_client.h: a loopback client of the kit's out-of-process test channel, for the
// tests that drive a window of theirs over it.
#pragma once
#include <string>
#include <vector>

// A loopback port nobody listens on at the moment of the call.
int Kit_FreePort();

// Sends each command from a client on another thread while this thread pumps, and answers
// one reply line per command ("$0" in a command stands for the handle "h" of the previous
// reply). False when the client could not connect or did not finish within 20 s.
bool Kit_ChannelRun(int port, const std::vector<std::string>& commands, std::vector<std::string>* replies);
