// Addresses: splitting an absolute address into its parts and resolving a link or a
// redirect target against the address of the page it came from.
#include "wke_core.h"

WkeUrl Url_Parse(const std::wstring& url) {
  WkeUrl u;
  size_t colon = url.find(L"://");
  if (colon == std::wstring::npos || colon == 0) return u;
  u.scheme = Wke_Lower(url.substr(0, colon));
  size_t hostStart = colon + 3;
  size_t end = url.find_first_of(L"/?#", hostStart);
  std::wstring authority = url.substr(hostStart, end == std::wstring::npos ? std::wstring::npos : end - hostStart);
  size_t at = authority.rfind(L'@');
  if (at != std::wstring::npos) authority = authority.substr(at + 1);
  size_t pc = authority.rfind(L':');
  // A ']' marks a bracketed literal, whose colons are not a port. A port with a non-digit makes
  // the parse fail; an empty port stays 0 and takes the default.
  if (pc != std::wstring::npos && authority.find(L']') == std::wstring::npos) {
    std::wstring p = authority.substr(pc + 1);
    authority = authority.substr(0, pc);
    int port = 0;
    for (wchar_t c : p) {
      if (c < L'0' || c > L'9' || port > 65535) return u;
      port = port * 10 + (c - L'0');
    }
    u.port = port;
  }
  u.host = Wke_Lower(authority);
  // https defaults to 443 and every other scheme, file included, to 80.
  if (u.port == 0) u.port = u.scheme == L"https" ? 443 : 80;
  if (end == std::wstring::npos) {
    u.path = L"/";
  } else {
    std::wstring rest = url.substr(end);
    size_t hash = rest.find(L'#');
    if (hash != std::wstring::npos) rest = rest.substr(0, hash);
    size_t q = rest.find(L'?');
    u.path = q == std::wstring::npos ? rest : rest.substr(0, q);
    if (q != std::wstring::npos) u.query = rest.substr(q);
    if (u.path.empty()) u.path = L"/";
  }
  // file needs no host; every other scheme does.
  u.ok = u.scheme == L"file" || !u.host.empty();
  return u;
}

namespace {
// Removes "." and ".." segments from an absolute path.
std::wstring NormalisePath(const std::wstring& path) {
  // ".." pops a segment but never goes above the root, and "." is dropped. Empty middle segments
  // are kept. A trailing slash is kept when the path ends in "/", "." or "..". E.g. "/a/b/../c/./"
  // gives "/a/c/", and "" gives "/".
  std::vector<std::wstring> parts;
  size_t i = 1;
  bool trailing = false;
  while (i <= path.size()) {
    size_t j = path.find(L'/', i);
    std::wstring seg = path.substr(i, j == std::wstring::npos ? std::wstring::npos : j - i);
    trailing = j == std::wstring::npos ? (seg == L"." || seg == L"..") : false;
    if (seg == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (seg != L".") {
      if (j != std::wstring::npos || !seg.empty()) parts.push_back(seg);
    }
    if (j == std::wstring::npos) break;
    if (j == path.size() - 1) {
      trailing = true;
      break;
    }
    i = j + 1;
  }
  std::wstring out;
  for (auto& p : parts) out += L"/" + p;
  if (out.empty() || trailing) out += L"/";
  return out;
}
}  // namespace

// Trims ASCII whitespace first. A reference with a scheme (a colon before any of / ? #) is
// answered unchanged, and so is any reference when the base cannot be parsed.
std::wstring Url_Resolve(const std::wstring& base, const std::wstring& refIn) {
  std::wstring ref = refIn;
  while (!ref.empty() && (ref.front() == L' ' || ref.front() == L'\t' || ref.front() == L'\r' || ref.front() == L'\n'))
    ref.erase(ref.begin());
  while (!ref.empty() && (ref.back() == L' ' || ref.back() == L'\t' || ref.back() == L'\r' || ref.back() == L'\n'))
    ref.pop_back();
  size_t colon = ref.find(L':');
  size_t slash = ref.find_first_of(L"/?#");
  if (colon != std::wstring::npos && colon > 0 && (slash == std::wstring::npos || colon < slash)) return ref;
  WkeUrl b = Url_Parse(base);
  if (!b.ok) return ref;
  bool defaultPort = (b.scheme == L"http" && b.port == 80) || (b.scheme == L"https" && b.port == 443);
  // The origin leaves out a default port, and file addresses carry no port at all.
  std::wstring origin = b.scheme + L"://" + b.host + (defaultPort || b.scheme == L"file" ? L"" : L":" + std::to_wstring(b.port));
  // A scheme-relative reference takes the base's scheme.
  if (ref.rfind(L"//", 0) == 0) return b.scheme + L":" + ref;
  if (ref.empty()) return origin + b.path + b.query;
  if (ref[0] == L'#') return origin + b.path + b.query + ref;
  if (ref[0] == L'?') return origin + b.path + ref;
  // The query and fragment are split off before path resolution and appended unchanged.
  std::wstring rest = ref, tail;
  size_t qs = rest.find_first_of(L"?#");
  if (qs != std::wstring::npos) {
    tail = rest.substr(qs);
    rest = rest.substr(0, qs);
  }
  std::wstring path;
  if (!rest.empty() && rest[0] == L'/') {
    path = rest;
  } else {
    size_t last = b.path.rfind(L'/');
    // A relative path replaces everything after the base's last '/'. E.g. base "/a/b.html" and ref
    // "../c?y" give "/a/../c", which normalises to "/c", so the answer is origin + "/c?y".
    path = b.path.substr(0, last + 1) + rest;
  }
  return origin + NormalisePath(path) + tail;
}
