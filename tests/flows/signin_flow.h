// Helpers of the sign-in flows: the program started on its main window against
// the fake service and relay, the stored token in the prefix's registry, the
// fake's relay log, and waits on the sign-in window.
#pragma once

#include <windows.h>

#include <string>

#include "fake_api.h"
#include "flow_app.h"
#include "service/json_doc.h"
#include "xcgui.h"

class SigninFlow : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the program (the stored token as the test left it) and waits for its
    // main window; false when it did not come.
    bool StartProgram();

    FakeApi fake;
    FlowApp app;
    HWINDOW main = 0;
};

// The registry value as it is: its type and bytes; false when there is none.
bool Signin_ReadValue(DWORD* type, std::string* bytes);
void Signin_WriteValue(DWORD type, const std::string& bytes);
// The protected blob's clear text ("" when it does not decrypt).
std::string Signin_Decrypt(const std::string& blob);

// The fake's relay log ("visits", "sign_ins"), with its texts in GBK.
JsonDoc Signin_RelayLog(FakeApi& fake);
// Requests to one path in the fake's log, texts in GBK.
JsonDoc Signin_RequestLog(FakeApi& fake, const char* path);
// UTF-8 literal to the program's GBK.
std::string Gbk(const char* utf8);

// The element's text and visibility through the kit's test interface.
std::wstring Ui_Text(const wchar_t* name);
bool Ui_Visible(const wchar_t* name);
// The open message box, or 0 after the time-out.
HWINDOW Signin_WaitMsgBox(int timeoutMs);
// Presses the message box's first button and waits for the box to go.
void Signin_CloseMsgBox(HWINDOW box);
// Waits for the sign-in window to open; nullptr on time-out.
HWND Signin_WaitWindow(int timeoutMs);
// Waits until no sign-in window is left; false on time-out.
bool Signin_WaitGone(int timeoutMs);
// Sends the click of "@main:login" without waiting for its handler.
void Signin_Click();
// Number of live "QQLogin" windows of this process.
int Signin_WindowCount();
