// The test interface over the loopback channel: a client on another thread finds, reads and
// clicks elements of a window that this thread owns and pumps.
#include "kit_channel_client.h"
#include "kit_fixture.h"

#include <string>
#include <vector>

TEST(KitChannel, ALoopbackClientDrivesTheWindowAsAPersonWould)
{
    HWINDOW win = Kit_Load(L"layout\\test.tabs.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    const int port = Kit_FreePort();
    ASSERT_TRUE(XTest_OpenChannel(port));
    const std::vector<std::string> commands = {"find @tab:b",       "click $0",
                                               "find @tab:pageB",   "get $0",
                                               "windows",           "find @tab:nothing",
                                               "wait window layout\\test.tabs.xml 2000", "bogus"};
    std::vector<std::string> replies;
    ASSERT_TRUE(Kit_ChannelRun(port, commands, &replies));
    ASSERT_EQ(commands.size(), replies.size());
    EXPECT_EQ("{\"ok\":true}", replies[1]) << "the click went through";
    EXPECT_TRUE(XBtn_IsCheck(XC_GetObjectByName(L"@tab:b")));
    EXPECT_NE(std::string::npos, replies[3].find("\"visible\":true")) << replies[3];
    EXPECT_NE(std::string::npos, replies[3].find("\"name\":\"@tab:pageB\""));
    EXPECT_NE(std::string::npos, replies[4].find("\"layout\":\"layout\\\\test.tabs.xml\"")) << replies[4];
    EXPECT_EQ("{\"ok\":true,\"h\":0}", replies[5]);
    EXPECT_EQ("{\"ok\":true}", replies[6]);
    EXPECT_NE(std::string::npos, replies[7].find("\"ok\":false"));
    EXPECT_FALSE(XTest_OpenChannel(port)) << "one channel per process";
    XWnd_CloseWindow(win);
}
