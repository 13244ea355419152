// WinHTTP reaches the fake client API on loopback: a GET answers the init envelope and
// a POST's body arrives byte for byte.
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <string>

#include "fake_api.h"

namespace {
// One plain WinHTTP request; returns the body, or "" on failure.
std::string Request(const wchar_t* verb, const std::wstring& url, const std::string& body, DWORD* status) {
  // Returns the body text; status is written only when a response arrives, so callers start it at
  // 0.
  std::string out;
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof(uc);
  wchar_t host[256] = {}, path[2048] = {};
  uc.lpszHostName = host;
  uc.dwHostNameLength = 256;
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = 2048;
  // A non-zero length with no buffer makes WinHttpCrackUrl point into the URL for the query part,
  // which is appended to the path to form the request target.
  uc.dwExtraInfoLength = 1;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &uc)) return out;
  std::wstring target = std::wstring(path) + (uc.lpszExtraInfo ? std::wstring(uc.lpszExtraInfo, uc.dwExtraInfoLength) : L"");
  HINTERNET s = WinHttpOpen(L"smoke", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  // Each handle is opened only if the previous one was, and each is closed below if it exists.
  HINTERNET c = s ? WinHttpConnect(s, host, uc.nPort, 0) : nullptr;
  HINTERNET r = c ? WinHttpOpenRequest(c, verb, target.c_str(), nullptr, nullptr, nullptr, 0) : nullptr;
  const wchar_t* hdr = L"Content-Type: application/x-www-form-urlencoded\r\n";
  // The form header goes out only with a body; a length of -1 lets WinHTTP measure the header
  // itself.
  if (r && WinHttpSendRequest(r, body.empty() ? nullptr : hdr, body.empty() ? 0 : (DWORD)-1L,
                              const_cast<char*>(body.data()), (DWORD)body.size(), (DWORD)body.size(), 0) &&
      WinHttpReceiveResponse(r, nullptr)) {
    DWORD len = sizeof(*status);
    WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, status, &len, nullptr);
    char buf[4096];
    DWORD got = 0;
    while (WinHttpReadData(r, buf, sizeof(buf), &got) && got) out.append(buf, got);
  }
  if (r) WinHttpCloseHandle(r);
  if (c) WinHttpCloseHandle(c);
  if (s) WinHttpCloseHandle(s);
  return out;
}

// Widens byte by byte, so it suits only ASCII text such as these URLs.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
}  // namespace

TEST(SmokeHttp, GetAnswersTheInitEnvelope) {
  // The fake API's base URL must end with a slash, since the path is appended to it directly.
  const char* base = getenv("TARVOMI_FAKE_API");
  ASSERT_TRUE(base) << "the harness did not start the fake client API";
  DWORD status = 0;
  std::string body = Request(L"GET", Wide(base) + L"client/init.php?t=1700000000", "", &status);
  EXPECT_EQ(status, 200u);
  EXPECT_NE(body.find("\"status\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"4.2.11008.3\""), std::string::npos) << body;
}

TEST(SmokeHttp, PostBodyArrivesUnchanged) {
  FakeApi api;
  // The log is emptied first so the lookups below find only this request.
  ASSERT_TRUE(api.ClearLog());
  const std::string form = "token=abc&name=%E5%88%B7%E6%9C%BA&gbk=刷";  // raw GBK byte pair at the end
  DWORD status = 0;
  Request(L"POST", Wide(api.Base()) + L"client/init.php?t=5", form, &status);
  const std::string log = api.LogJson();
  EXPECT_NE(log.find("\"POST\""), std::string::npos) << log;
  EXPECT_NE(log.find("client/init.php?t=5"), std::string::npos) << log;
  // The logged body is compared as base64, so any changed, dropped or re-encoded byte breaks the
  // match.
  EXPECT_NE(log.find("\"body_b64\": \"" + FakeApi::Base64Encode(form) + "\""), std::string::npos)
      << "the body did not arrive byte for byte: " << log;
}
