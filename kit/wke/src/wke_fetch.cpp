// One request per worker thread over WinHTTP, with redirects and cookies switched off so
// the loader handles both itself; local files are read the same way. The result goes
// back to the owner thread as a message to the runtime's window.
// clang-format off
#include "wke_core.h"
#include <winhttp.h>
// clang-format on

namespace {
// Cap on the body kept for one response, 32 MiB; both the file reader and the HTTP reader stop
// appending once it is reached.
const size_t kMaxBody = 32u << 20;

// Returns the text after the first colon of a raw header line with leading spaces and tabs
// dropped, e.g. "Location:  /next" gives "/next"; a line with no colon gives an empty string.
std::string HeaderValue(const std::string& line) {
  size_t c = line.find(':');
  if (c == std::string::npos) return std::string();
  size_t a = c + 1;
  while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
  return line.substr(a);
}

void ReadFileUrl(const FetchRequest& req, FetchResult* r) {
  // FetchThread matched the first seven characters case-insensitively, so this drops exactly the
  // scheme.
  std::wstring path = req.url.substr(7);  // after "file://"
  if (!path.empty() && path[0] == L'/') path.erase(0, 1);
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  // Percent escapes in file addresses (spaces, non-ASCII names).
  std::string bytes;
  // Percent escapes become raw bytes and every other character is appended as UTF-8, so the whole
  // path is one UTF-8 string; "%20" becomes a space, and an escaped UTF-8 sequence in a non-ASCII
  // name becomes its character again when converted back.
  for (size_t i = 0; i < path.size(); ++i) {
    // Only a percent followed by two hex digits is an escape; a lone or malformed percent stays
    // literal.
    if (path[i] == L'%' && i + 2 < path.size() && iswxdigit(path[i + 1]) && iswxdigit(path[i + 2])) {
      bytes.push_back(static_cast<char>(std::stoi(std::wstring(path, i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      bytes += Wke_ToUtf8(std::wstring(1, path[i]));
    }
  }
  std::wstring file = Wke_FromUtf8(bytes);
  // A missing or unreadable file leaves transportOk false and status 0, with the error text as the
  // only detail.
  HANDLE f = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    r->error = "file not found";
    return;
  }
  char buf[8192];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0 && r->body.size() < kMaxBody) r->body.append(buf, got);
  CloseHandle(f);
  r->transportOk = true;
  r->status = 200;
}

// Performs one HTTP(S) request synchronously on the worker thread; transportOk becomes true only
// once a response arrived, and turns false again if reading the body is cut.
void HttpFetch(const FetchRequest& req, FetchResult* r) {
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  // Fixed-size part buffers: an address whose host, path or query does not fit makes
  // WinHttpCrackUrl fail, which ends as "bad address".
  wchar_t host[256] = {}, path[4096] = {}, extra[4096] = {};
  uc.lpszHostName = host;
  uc.dwHostNameLength = 256;
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = 4096;
  uc.lpszExtraInfo = extra;
  uc.dwExtraInfoLength = 4096;
  if (!WinHttpCrackUrl(req.url.c_str(), 0, 0, &uc)) {
    r->error = "bad address";
    return;
  }
  // The request target is path plus query; the fragment is never sent, and an empty target is sent
  // as "/".
  std::wstring object = std::wstring(path) + extra;
  size_t hash = object.find(L'#');
  if (hash != std::wstring::npos) object = object.substr(0, hash);
  if (object.empty()) object = L"/";
  HINTERNET session =
      req.proxy.empty()
          ? WinHttpOpen(req.userAgent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
          : WinHttpOpen(req.userAgent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, req.proxy.c_str(), L"<local>", 0);
  if (!session) {
    r->error = "no session";
    return;
  }
  // 10 s each to resolve and to connect, 30 s each to send and to receive.
  WinHttpSetTimeouts(session, 10000, 10000, 30000, 30000);
  HINTERNET conn = WinHttpConnect(session, host, uc.nPort, 0);
  HINTERNET rq = nullptr;
  if (conn) {
    std::wstring verb(req.method.begin(), req.method.end());
    rq = WinHttpOpenRequest(conn, verb.c_str(), object.c_str(), nullptr, WINHTTP_NO_REFERER,
                            WINHTTP_DEFAULT_ACCEPT_TYPES, uc.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  }
  if (rq) {
    // Without these WinHTTP would follow redirects and send its own cookies, and the Location and
    // Set-Cookie lines this result carries for the loader would never be seen.
    DWORD off = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(rq, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
    std::wstring headers = L"Accept: text/html,*/*\r\n";
    if (!req.cookieHeader.empty()) headers += L"Cookie: " + Wke_FromUtf8(req.cookieHeader) + L"\r\n";
    // Every POST is labelled url-encoded, the encoding Form_Submit produces.
    if (req.method == "POST") headers += L"Content-Type: application/x-www-form-urlencoded\r\n";
    bool sent = WinHttpSendRequest(rq, headers.c_str(), static_cast<DWORD>(headers.size()),
                                   req.postData.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(req.postData.data()),
                                   static_cast<DWORD>(req.postData.size()), static_cast<DWORD>(req.postData.size()), 0) &&
                WinHttpReceiveResponse(rq, nullptr);
    if (!sent) {
      char msg[64];
      wsprintfA(msg, "transport error %lu", GetLastError());
      r->error = msg;
    } else {
      DWORD status = 0, len = sizeof status;
      WinHttpQueryHeaders(rq, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &len, WINHTTP_NO_HEADER_INDEX);
      r->status = static_cast<int>(status);
      DWORD size = 0;
      // The first call only asks for the size in bytes; the second fills the buffer and reports
      // the size without the terminator, hence the resize.
      WinHttpQueryHeaders(rq, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                          WINHTTP_NO_HEADER_INDEX);
      std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
      if (size && WinHttpQueryHeaders(rq, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                                      &size, WINHTTP_NO_HEADER_INDEX)) {
        raw.resize(size / sizeof(wchar_t));
        std::string all = Wke_ToUtf8(raw);
        size_t pos = 0;
        // Splits the raw block on CRLF; the status line and blank lines match no name. Each
        // Set-Cookie line adds an entry, while for the other names a later line overwrites an
        // earlier one.
        while (pos < all.size()) {
          size_t nl = all.find("\r\n", pos);
          std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
          pos = nl == std::string::npos ? all.size() : nl + 2;
          std::string low = Wke_LowerA(line.substr(0, line.find(':')));
          if (low == "set-cookie") r->setCookies.push_back(HeaderValue(line));
          else if (low == "location") r->location = HeaderValue(line);
          else if (low == "content-type") r->contentType = HeaderValue(line);
          else if (low == "refresh") r->refresh = HeaderValue(line);
          else if (low == "content-disposition") r->disposition = HeaderValue(line);
        }
      }
      r->transportOk = true;
      char buf[16384];
      DWORD got = 0;
      for (;;) {
        if (!WinHttpReadData(rq, buf, sizeof buf, &got)) {
          r->transportOk = false;
          r->error = "connection cut while reading";
          break;
        }
        if (got == 0) break;
        // A chunk that would take the body past kMaxBody ends reading; the body keeps what came
        // before and the result still counts as received.
        if (r->body.size() + got > kMaxBody) break;
        r->body.append(buf, got);
      }
    }
  } else {
    r->error = "cannot open the request";
  }
  if (rq) WinHttpCloseHandle(rq);
  if (conn) WinHttpCloseHandle(conn);
  WinHttpCloseHandle(session);
}

// Owns the heap copy made by Fetch_Start and deletes it on exit; the result is handed to the
// runtime's window with WKE_MSG_FETCHED.
DWORD WINAPI FetchThread(LPVOID arg) {
  FetchRequest* req = static_cast<FetchRequest*>(arg);
  // If this allocation fails no message is posted, so the load gets no answer for this request.
  FetchResult* r = new (std::nothrow) FetchResult();
  if (r) {
    r->viewSerial = req->viewSerial;
    r->loadId = req->loadId;
    r->frameSlot = req->frameSlot;
    r->url = req->url;
    if (Wke_Lower(req->url.substr(0, 7)) == L"file://") ReadFileUrl(*req, r);
    else HttpFetch(*req, r);
    if (!r->transportOk) Wke_Log("fetch failed: %s", r->error.c_str());
    // When posting fails nothing else would free the result, so it is deleted here.
    if (!PostMessageW(Wke_MsgWindow(), WKE_MSG_FETCHED, 0, reinterpret_cast<LPARAM>(r))) delete r;
  }
  delete req;
  return 0;
}
}  // namespace

// The thread outlives this call, so it gets its own heap copy of the request; false when the copy
// or the thread cannot be made, and then no result will ever be posted.
bool Fetch_Start(const FetchRequest& req) {
  FetchRequest* copy = new (std::nothrow) FetchRequest(req);
  if (!copy) return false;
  HANDLE t = CreateThread(nullptr, 0, FetchThread, copy, 0, nullptr);
  if (!t) {
    delete copy;
    return false;
  }
  // The thread runs detached; closing the handle does not stop it.
  CloseHandle(t);
  return true;
}
