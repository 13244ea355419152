// Script answers without a script engine: the expressions the program runs are
// recognised (the body's innerHTML, the "return false" handlers of the document, the
// body's overflow, the cookie, title and address) and any other script yields
// undefined with a log line. Values live in a small store and are read as text.
#include <deque>

#include "wke_core.h"

namespace {
struct JsVal {
  jsValue id;
  std::wstring text;
};
std::deque<JsVal> g_values;  // the newest values; older ones read as undefined
int64_t g_nextValue = 1;
const size_t kMaxValues = 512;

enum : int64_t { kString = 1, kFunction = 2 };

jsValue Keep(int64_t kind, const std::wstring& text) {
  jsValue id = (kind << 48) | (g_nextValue++ & 0xFFFFFFFFFFFFll);
  g_values.push_back(JsVal{id, text});
  if (g_values.size() > kMaxValues) g_values.pop_front();
  return id;
}

// Whitespace outside quotes removed, double quotes made single, trailing ';' dropped.
std::wstring Canonical(const std::wstring& s) {
  std::wstring out;
  wchar_t quote = 0;
  for (wchar_t c : s) {
    if (quote) {
      out += c == L'"' ? L'\'' : c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == L'"' || c == L'\'') {
      quote = c;
      out += L'\'';
      continue;
    }
    if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') continue;
    out += c;
  }
  while (!out.empty() && out.back() == L';') out.pop_back();
  return out;
}

std::wstring Trimmed(const std::wstring& s) {
  size_t a = s.find_first_not_of(L" \t\r\n");
  if (a == std::wstring::npos) return std::wstring();
  size_t b = s.find_last_not_of(L" \t\r\n;");
  return s.substr(a, b - a + 1);
}

bool StartsWith(const std::wstring& s, const wchar_t* p) { return s.rfind(p, 0) == 0; }
}  // namespace

jsValue Script_Run(View* v, WkeFrame* frame, const std::wstring& script, bool inClosure) {
  std::wstring c = Canonical(script);
  if (inClosure) {
    if (!StartsWith(c, L"return")) {
      Script_Run(v, frame, script, false);
      return 0;
    }
    c = c.substr(6);
  }
  const HtmlNode* body = frame ? frame->doc.body : nullptr;
  if (c == L"document.getElementsByTagName('body')[0].innerHTML" || c == L"document.body.innerHTML")
    return body ? Keep(kString, Html_InnerHtml(body)) : 0;
  if (c == L"document.body.innerText" || c == L"document.body.textContent")
    return body ? Keep(kString, Html_TextContent(body)) : 0;
  if (c == L"document.cookie")
    return Keep(kString, Wke_FromUtf8(v->jar.HeaderFor(frame ? frame->url : v->url, true, CookieJar::Now())));
  if (c == L"document.title") return Keep(kString, v->title);
  if (c == L"location.href" || c == L"window.location.href" || c == L"document.URL" || c == L"document.location.href")
    return Keep(kString, frame ? frame->url : v->url);
  if (c == L"document.body.style.overflow") return Keep(kString, Wke_FromUtf8(v->bodyOverflow));
  static const wchar_t kOverflow[] = L"document.body.style.overflow=";
  if (StartsWith(c, kOverflow)) {
    std::wstring val = c.substr(wcslen(kOverflow));
    if (val.size() >= 2 && val.front() == L'\'' && val.back() == L'\'') {
      val = val.substr(1, val.size() - 2);
      v->bodyOverflow = Wke_ToUtf8(val);
      return Keep(kString, val);
    }
  }
  // document.onNAME = function(){return false;}
  if (StartsWith(c, L"document.on")) {
    size_t eq = c.find(L'=');
    std::wstring rhs = eq == std::wstring::npos ? std::wstring() : c.substr(eq + 1);
    if (rhs == L"function(){returnfalse;}" || rhs == L"function(){returnfalse}") {
      std::string name = Wke_ToUtf8(c.substr(9, eq - 9));
      std::wstring source = Trimmed(script.substr(script.find(L'=') + 1));
      v->docHandlers[name] = Wke_ToUtf8(source);
      return Keep(kFunction, source);
    }
  }
  std::string shown = Wke_ToUtf8(script.substr(0, 200));
  Wke_Log("script not understood, undefined: %s", shown.c_str());
  return 0;
}

const wchar_t* Script_ToString(View* v, jsValue value) {
  v->jsOut = L"undefined";
  for (auto it = g_values.rbegin(); it != g_values.rend(); ++it) {
    if (it->id == value) {
      v->jsOut = it->text;
      break;
    }
  }
  return v->jsOut.c_str();
}
