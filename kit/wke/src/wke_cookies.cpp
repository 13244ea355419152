// The per-view cookie jar: Set-Cookie parsing with host and path matching, replacement
// by name, domain and path, deletion through Max-Age or a past Expires, the Cookie
// header of a request, and the jar file.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "wke_core.h"

namespace {
// This is the jar's size cap. Going over it drops the front entry, which is the earliest added.
const size_t kMaxCookies = 3000;

// Only spaces and tabs are stripped. An all-blank string becomes empty.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

bool IsIp(const std::string& host) {
  // Any colon marks IPv6. Otherwise only digits and dots count, and an empty host is not an IP.
  if (host.find(':') != std::string::npos) return true;
  for (char c : host)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return !host.empty();
}

bool DomainMatch(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  // IP hosts match only exactly. The host must be strictly longer so a dot can precede the suffix.
  if (IsIp(host) || host.size() <= domain.size()) return false;
  // Example: a.example.com matches example.com, but badexample.com fails because the character
  // before the suffix is not '.'.
  return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatch(const std::string& reqPath, const std::string& cookiePath) {
  if (reqPath == cookiePath) return true;
  if (reqPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  // Cookie paths are never empty, because DefaultPath and the checks in Load require a leading
  // '/'. Example: /docs matches /docs/a but not /docsx; /docs/ matches /docs/x through its
  // trailing slash.
  return cookiePath.back() == '/' || reqPath[cookiePath.size()] == '/';
}

std::string DefaultPath(const std::string& path) {
  // Example: /a/b/c gives /a/b, /a gives /, and an empty or relative path gives /.
  if (path.empty() || path[0] != '/') return "/";
  size_t last = path.rfind('/');
  if (last == 0) return "/";
  return path.substr(0, last);
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year and leap
  // days fall at the year's end.
  y -= m <= 2;
  // The era is a 400-year cycle, rounded toward minus infinity for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The result is days since 1970-01-01. Trace of 1970-01-01: y=1969, era=4, yoe=369, doy=306,
  // doe=135080; 4*146097+135080=719468, and subtracting 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
}  // namespace

int64_t CookieJar::Now() { return static_cast<int64_t>(time(nullptr)); }

// RFC 6265 cookie-date: the time, day, month and year tokens in any order.
int64_t CookieJar::ParseDate(const std::string& s) {
  static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // hh, day, month and year start at -1 to mean "not seen", so each is filled by its first
  // matching token only.
  int hh = -1, mi = 0, ss = 0, day = -1, month = -1, year = -1;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !isalnum(static_cast<unsigned char>(s[i])) && s[i] != ':') ++i;
    size_t j = i;
    while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == ':')) ++j;
    std::string tok = Wke_LowerA(s.substr(i, j - i));
    i = j;
    if (tok.empty()) continue;
    int a, b, c;
    if (hh < 0 && sscanf(tok.c_str(), "%d:%d:%d", &a, &b, &c) == 3) {
      hh = a, mi = b, ss = c;
      continue;
    }
    if (month < 0 && tok.size() >= 3) {
      bool found = false;
      for (int m = 0; m < 12; ++m)
        if (tok.compare(0, 3, months[m]) == 0) month = m + 1, found = true;
      if (found) continue;
    }
    if (isdigit(static_cast<unsigned char>(tok[0]))) {
      int n = atoi(tok.c_str());
      // A digit token of up to two characters is taken as the day first; a later two- or
      // four-character one becomes the year. Example: Wed, 21 Oct 2015 07:28:00 GMT gives day 21,
      // month 10, year 2015 and time 07:28:00, while wed and gmt are skipped.
      if (day < 0 && tok.size() <= 2) {
        day = n;
      } else if (year < 0 && (tok.size() == 2 || tok.size() == 4)) {
        year = n;
      }
    }
  }
  // Two-digit years: 0 to 69 become 2000s and 70 to 99 become 1900s.
  if (year >= 0 && year < 70) year += 2000;
  else if (year >= 70 && year < 100) year += 1900;
  // Any missing or out-of-range part gives -1, which callers treat as no date.
  if (hh < 0 || day < 1 || day > 31 || month < 1 || year < 1601 || hh > 23 || mi > 59 || ss > 59) return -1;
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hh * 3600 + mi * 60 + ss;
}

bool CookieJar::SetFromHeader(const std::wstring& urlW, const std::string& header, int64_t now) {
  WkeUrl url = Url_Parse(urlW);
  if (!url.ok || url.host.empty()) return false;
  std::string host = Wke_ToUtf8(url.host);
  std::string reqPath = Wke_ToUtf8(url.path);
  size_t semi = header.find(';');
  // The name=value pair is the text before the first ';'. A pair without '=' rejects the whole
  // header.
  std::string pair = header.substr(0, semi);
  size_t eq = pair.find('=');
  if (eq == std::string::npos) return false;
  WkeCookie c;
  c.name = Trim(pair.substr(0, eq));
  c.value = Trim(pair.substr(eq + 1));
  if (c.name.empty()) return false;
  bool haveMaxAge = false;
  int64_t maxAgeExpiry = 0, expires = -1;
  std::string domainAttr, pathAttr;
  while (semi != std::string::npos) {
    size_t next = header.find(';', semi + 1);
    std::string av = header.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    semi = next;
    size_t e = av.find('=');
    std::string key = Wke_LowerA(Trim(av.substr(0, e)));
    std::string val = e == std::string::npos ? std::string() : Trim(av.substr(e + 1));
    if (key == "max-age") {
      // A value that does not start with a digit or '-' is ignored as if absent.
      if (val.empty() || !(isdigit(static_cast<unsigned char>(val[0])) || val[0] == '-')) continue;
      long long n = atoll(val.c_str());
      haveMaxAge = true;
      // A Max-Age of zero or less sets expiry 0, which is already past, so the cookie is deleted.
      maxAgeExpiry = n <= 0 ? 0 : now + n;
    } else if (key == "expires") {
      expires = ParseDate(val);
    } else if (key == "domain") {
      domainAttr = Wke_LowerA(val);
      // A leading dot is dropped, so .example.com and example.com act the same.
      if (!domainAttr.empty() && domainAttr[0] == '.') domainAttr.erase(0, 1);
    } else if (key == "path") {
      pathAttr = val;
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "httponly") {
      c.httpOnly = true;
    }
  }
  // Max-Age wins over Expires whatever their order in the header.
  if (haveMaxAge) c.expires = maxAgeExpiry;
  else if (expires >= 0) c.expires = expires;
  if (!domainAttr.empty()) {
    // A Domain attribute the request host does not domain-match rejects the cookie.
    if (!DomainMatch(host, domainAttr)) return false;
    c.domain = domainAttr;
    c.hostOnly = false;
  } else {
    c.domain = host;
    c.hostOnly = true;
  }
  // A missing path or one not starting with '/' falls back to the directory of the request path.
  c.path = (pathAttr.empty() || pathAttr[0] != '/') ? DefaultPath(reqPath) : pathAttr;
  // A negative expiry means a session cookie, which never counts as expired.
  bool expired = c.expires >= 0 && c.expires <= now;
  auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const WkeCookie& o) {
    return o.name == c.name && o.domain == c.domain && o.path == c.path;
  });
  if (it != cookies_.end()) {
    // A replacement keeps the old created serial, so its position in header order does not change.
    c.created = it->created;
    if (expired) cookies_.erase(it);
    else *it = c;
    return true;
  }
  if (expired) return true;  // deleting a cookie the jar does not hold
  c.created = ++serial_;
  cookies_.push_back(c);
  if (cookies_.size() > kMaxCookies) cookies_.erase(cookies_.begin());  // the oldest goes
  return true;
}

std::string CookieJar::HeaderFor(const std::wstring& urlW, bool forScript, int64_t now) const {
  WkeUrl url = Url_Parse(urlW);
  if (!url.ok) return std::string();
  std::string host = Wke_ToUtf8(url.host), path = Wke_ToUtf8(url.path);
  bool secure = url.scheme == L"https";
  std::vector<const WkeCookie*> hits;
  for (const auto& c : cookies_) {
    if (c.expires >= 0 && c.expires <= now) continue;
    // Host-only cookies need an exact host match; domain cookies also match subdomains.
    if (c.hostOnly ? host != c.domain : !DomainMatch(host, c.domain)) continue;
    if (!PathMatch(path, c.path)) continue;
    if (c.secure && !secure) continue;
    if (forScript && c.httpOnly) continue;
    hits.push_back(&c);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const WkeCookie* a, const WkeCookie* b) {
    // Longer paths come first, and ties go to the earlier created. Example: /a/b=1 is sent before
    // /=2.
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  std::string out;
  for (auto* c : hits) {
    if (!out.empty()) out += "; ";
    out += c->name + "=" + c->value;
  }
  return out;
}

// One cookie per line, tab-separated, UTF-8; session cookies are not kept.
bool CookieJar::Save(const std::wstring& file, int64_t now) const {
  std::string text;
  for (const auto& c : cookies_) {
    // Session cookies (negative expiry) and expired ones are skipped.
    if (c.expires < 0 || c.expires <= now) continue;
    char num[32];
    snprintf(num, sizeof num, "%lld", static_cast<long long>(c.expires));
    text += c.domain + "\t" + (c.hostOnly ? "1" : "0") + "\t" + c.path + "\t" + (c.secure ? "1" : "0") + "\t" +
            (c.httpOnly ? "1" : "0") + "\t" + num + "\t" + c.name + "\t" + c.value + "\n";
  }
  // CREATE_ALWAYS truncates the file, so an empty jar leaves an empty file.
  HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD w = 0;
  // Success needs every byte written.
  bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &w, nullptr) && w == text.size();
  CloseHandle(f);
  return ok;
}

bool CookieJar::Load(const std::wstring& file, int64_t now) {
  HANDLE f = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  std::string text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0 && text.size() < (1u << 20)) text.append(buf, got);
  CloseHandle(f);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    std::vector<std::string> f8;
    size_t s = 0;
    for (;;) {
      size_t t = line.find('\t', s);
      f8.push_back(line.substr(s, t == std::string::npos ? std::string::npos : t - s));
      if (t == std::string::npos) break;
      s = t + 1;
    }
    // A line needs exactly eight fields, a domain, a name and a path beginning with '/'; any other
    // line is skipped.
    if (f8.size() != 8 || f8[0].empty() || f8[6].empty() || f8[2].empty() || f8[2][0] != '/') continue;
    WkeCookie c;
    c.domain = f8[0];
    c.hostOnly = f8[1] == "1";
    c.path = f8[2];
    c.secure = f8[3] == "1";
    c.httpOnly = f8[4] == "1";
    c.expires = atoll(f8[5].c_str());
    c.name = f8[6];
    c.value = f8[7];
    // Expired and session entries are dropped on load.
    if (c.expires <= now) continue;
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const WkeCookie& o) {
      return o.name == c.name && o.domain == c.domain && o.path == c.path;
    });
    if (it != cookies_.end()) continue;  // what the view already holds is newer
    // Loaded cookies get fresh serials after everything already held, so they sort after existing
    // cookies with the same path length.
    c.created = ++serial_;
    cookies_.push_back(c);
  }
  return true;
}
