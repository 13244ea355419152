// Helpers of the web view tests: the runtime on the test's thread, message pumping
// until a condition holds, the stand-in's log, and GBK literals.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "wke.h"

// Initialises the runtime once (the test thread owns it) and names the log file.
inline void WkeTest_Init() {
  SetEnvironmentVariableW(L"WKE_STANDIN_LOG", L"wke_standin.log");
  if (!wkeIsInitialize()) wkeInitialize();
}

// Dispatches this thread's messages until done() or the time is up; answers done().
inline bool WkeTest_PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
  DWORD until = GetTickCount() + ms;
  MSG m;
  while (!done()) {
    if (static_cast<LONG>(GetTickCount() - until) > 0) return false;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// Pumps for a fixed time (to show that something does not happen).
inline void WkeTest_Pump(DWORD ms) {
  WkeTest_PumpUntil([] { return false; }, ms);
}

inline std::string WkeTest_ReadLog() {
  HANDLE f = CreateFileW(L"wke_standin.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::string();
  std::string s;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) s.append(buf, got);
  CloseHandle(f);
  return s;
}

inline std::string WkeTest_Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

inline std::string WkeTest_Gbk(const wchar_t* w) {
  int n = WideCharToMultiByte(936, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(936, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

inline std::wstring WkeTest_Wide(const std::string& u8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, u8.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, u8.c_str(), -1, w.data(), n);
  return w;
}
