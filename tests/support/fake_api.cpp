// Test-side client for the fake client API's control paths, over plain WinHTTP.
#include "fake_api.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <cstring>

namespace {

std::wstring Widen(const std::string& s) {
  // Addresses and targets here are ASCII (names are URL-encoded before they get here).
  return std::wstring(s.begin(), s.end());
}

// Percent-encodes every byte except ASCII letters, digits, '-', '_' and '.'; for example, a space
// becomes "%20", and a null text gives "".
std::string UrlEncode(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
        *p == '-' || *p == '_' || *p == '.') {
      out += static_cast<char>(*p);
    } else {
      out += '%';
      // The high nibble comes first and then the low one, so byte 0xE5 becomes "%E5".
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    }
  }
  return out;
}

// The text of a JSON string member ("name": "...") without unescaping: enough for the
// Base64 and boolean members that the control answers carry.
std::string Member(const std::string& json, const char* name) {
  // Takes the first place where the quoted name occurs anywhere in the text, at any depth.
  const std::string key = std::string("\"") + name + "\"";
  size_t at = json.find(key);
  if (at == std::string::npos) return "";
  at = json.find_first_not_of(" :", at + key.size());
  if (at == std::string::npos) return "";
  // An unquoted value such as a number or boolean runs to the next comma or closing brace:
  // {"ok":true} gives "true", and "offset": -5 gives "-5".
  if (json[at] != '"') {
    size_t end = json.find_first_of(",}", at);
    return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  // A quoted value is the text up to the next quote, with no unescaping; it is "" when no closing
  // quote follows.
  size_t end = json.find('"', at + 1);
  return end == std::string::npos ? "" : json.substr(at + 1, end - at - 1);
}

}  // namespace

// With the variable unset, getenv answers null, Init leaves port_ at 0, Ok() is false and every
// Request answers 0.
FakeApi::FakeApi() { Init(getenv("TARVOMI_FAKE_API")); }

FakeApi::FakeApi(const char* base) { Init(base); }

void FakeApi::Init(const char* base) {
  const char* scheme = "http://";
  if (!base || strncmp(base, scheme, strlen(scheme)) != 0) return;
  std::string rest = base + strlen(scheme);
  size_t colon = rest.find(':');
  size_t slash = rest.find('/');
  if (colon == std::string::npos || (slash != std::string::npos && slash < colon)) return;
  // atoi stops at the slash, giving 43121; a non-numeric port gives 0, which the next line
  // rejects.
  int port = atoi(rest.c_str() + colon + 1);
  if (port <= 0 || port > 65535) return;
  host_ = Widen(rest.substr(0, colon));
  port_ = port;
  base_ = base;
  // The trailing slash lets Request join relative targets under the base's path.
  if (base_.back() != '/') base_ += '/';
}

// Opens a fresh session, connection and request on each call and closes them all before returning,
// so no handles are kept between calls.
int FakeApi::Request(const char* method, const char* target, const std::string& requestBody,
                     std::string* body) {
  if (body) body->clear();
  if (!Ok()) return 0;
  std::string path = target ? target : "/";
  if (path.empty() || path[0] != '/') {
    size_t slash = base_.find('/', strlen("http://"));
    path = base_.substr(slash) + path;
  }
  int status = 0;
  HINTERNET session = WinHttpOpen(L"tarvomi-tests", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connect = session ? WinHttpConnect(session, host_.c_str(), static_cast<INTERNET_PORT>(port_), 0)
                              : nullptr;
  HINTERNET request = connect ? WinHttpOpenRequest(connect, Widen(method).c_str(), Widen(path).c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                              : nullptr;
  if (request) {
    // Resolve and connect time out after 5 s, send and receive after 10 s.
    WinHttpSetTimeouts(request, 5000, 5000, 10000, 10000);
    const wchar_t* headers = L"Content-Type: application/json; charset=utf-8\r\n";
    const DWORD size = static_cast<DWORD>(requestBody.size());
    // Content-Type is sent only with a body; the header length -1 tells WinHTTP the header string
    // ends at its NUL.
    if (WinHttpSendRequest(request, requestBody.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers,
                           requestBody.empty() ? 0 : static_cast<DWORD>(-1L),
                           size ? const_cast<char*>(requestBody.data()) : WINHTTP_NO_REQUEST_DATA, size, size, 0) &&
        WinHttpReceiveResponse(request, nullptr)) {
      // The status is queried as a number and stays 0 if the query fails.
      DWORD code = 0, len = sizeof(code);
      if (WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &code, &len, WINHTTP_NO_HEADER_INDEX)) {
        status = static_cast<int>(code);
      }
      char buf[8192];
      DWORD got = 0;
      // Reads until a read fails or returns zero bytes; the bytes are kept only when the caller
      // passed a body.
      while (WinHttpReadData(request, buf, sizeof(buf), &got) && got) {
        if (body) body->append(buf, got);
      }
    }
    WinHttpCloseHandle(request);
  }
  if (connect) WinHttpCloseHandle(connect);
  if (session) WinHttpCloseHandle(session);
  return status;
}

bool FakeApi::SetScenario(const char* name) {
  std::string body;
  return Request("GET", ("/_control/scenario?name=" + UrlEncode(name)).c_str(), "", &body) == 200;
}

bool FakeApi::Override(const char* path, const std::vector<std::string>& variants) {
  std::string list = "[";
  // Each name is JSON-quoted, so {"a","b"} becomes ["a","b"].
  for (size_t i = 0; i < variants.size(); ++i) list += (i ? "," : "") + JsonQuote(variants[i]);
  return OverrideJson(path, list + "]");
}

bool FakeApi::OverrideJson(const char* path, const std::string& variantsJson) {
  std::string body;
  // variantsJson is inserted as it is, so it must already be a JSON array text.
  const std::string req = "{\"path\":" + JsonQuote(path ? path : "") + ",\"variants\":" + variantsJson + "}";
  return Request("POST", "/_control/override", req, &body) == 200;
}

bool FakeApi::Reset() {
  std::string body;
  return Request("POST", "/_control/reset", "", &body) == 200;
}

bool FakeApi::SetEcho(bool on) {
  std::string body;
  return Request("GET", on ? "/_control/echo-mode?on=1" : "/_control/echo-mode?on=0", "", &body) == 200;
}

bool FakeApi::SetClockOffset(long long seconds) {
  std::string body;
  return Request("GET", ("/_control/clock?offset=" + std::to_string(seconds)).c_str(), "", &body) == 200;
}

std::string FakeApi::LogJson() {
  std::string body;
  return Request("GET", "/_control/log", "", &body) == 200 ? body : std::string();
}

bool FakeApi::ClearLog() {
  std::string body;
  return Request("POST", "/_control/log/clear", "", &body) == 200;
}

long long FakeApi::AnnouncedOffset(const std::string& t) {
  std::string body;
  // t goes into the query unencoded; a failed request answers 0.
  if (Request("GET", ("/client/init.php?t=" + t).c_str(), "", &body) != 200) return 0;
  // A missing "offset" member gives "", which parses to 0.
  return _strtoi64(Member(body, "offset").c_str(), nullptr, 10);
}

std::string FakeApi::Cipher(const char* op, const std::string& text, const char* key, long long expiry,
                            long long now) {
  // The text travels as Base64 so that arbitrary bytes survive inside the JSON body.
  std::string req = "{\"op\":" + JsonQuote(op ? op : "") + ",\"text_b64\":\"" + Base64Encode(text) + "\"";
  if (key) req += ",\"key\":" + JsonQuote(key);
  // Key, expiry and now are left out when null or zero, so the server's defaults apply.
  if (expiry) req += ",\"expiry\":" + std::to_string(expiry);
  if (now) req += ",\"now\":" + std::to_string(now);
  req += "}";
  std::string body;
  // Both a 200 status and an "ok" member that reads exactly true are required.
  if (Request("POST", "/_control/cipher", req, &body) != 200 || Member(body, "ok") != "true") return "";
  return Base64Decode(Member(body, "text_b64"));
}

std::string FakeApi::JsonQuote(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);  // UTF-8 passes through
    }
  }
  return out + "\"";
}

std::string FakeApi::Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Each full 3-byte group gives four characters: "Man" is 0x4D616E, whose 6-bit groups 19, 22, 5,
  // 46 give "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One leftover byte gives two characters and "==", and two give three characters and "=": "M"
  // gives "TQ==".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Skips every character outside the alphabet, '=' and whitespace included, and emits a byte
// whenever 8 bits are pending; fewer than 8 bits left at the end are dropped, so "TQ==" (12 bits)
// gives one byte.
std::string FakeApi::Base64Decode(const std::string& text) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else continue;  // padding and anything else
    // At most 13 bits are ever pending, so the high bits shifted out of v are never needed.
    v = (v << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}
