// A small HTML tree builder and serialiser: enough structure to find the body, the
// title, links, frames and meta declarations, and to give back innerHTML the way a
// browser serialises it (entities decoded on reading, the minimal escapes on writing).
#include <cwctype>

#include "wke_core.h"

namespace {
// Cap on the parse stack of open elements, root included.
const size_t kMaxDepth = 256;

// Elements with no content or end tag: the parser never opens them and Serialise writes no closing
// tag.
bool IsVoid(const std::wstring& n) {
  static const wchar_t* v[] = {L"area", L"base", L"br",    L"col",   L"embed",  L"hr",    L"img", L"input",
                               L"link", L"meta", L"param", L"source", L"track", L"wbr", L"keygen"};
  for (auto* s : v)
    if (n == s) return true;
  return false;
}

// Elements whose content is kept as it is written.
bool IsRawText(const std::wstring& n) {
  // For these the parser takes everything up to the matching end tag as one text child instead of
  // parsing it as markup.
  return n == L"script" || n == L"style" || n == L"xmp" || n == L"iframe" || n == L"noembed" || n == L"noframes" ||
         n == L"textarea" || n == L"title";
}

// Elements whose text children serialise without escapes.
bool SerialisesRaw(const std::wstring& n) {
  // Differs from IsRawText: textarea and title text is escaped on output, while plaintext and
  // noscript text is written raw although the parser reads their content as markup.
  return n == L"script" || n == L"style" || n == L"xmp" || n == L"iframe" || n == L"noembed" || n == L"noframes" ||
         n == L"plaintext" || n == L"noscript";
}

struct Entity {
  const wchar_t* name;
  wchar_t ch;
};
// The only named entities recognised; any other name stays in the text as written.
const Entity kEntities[] = {{L"amp", L'&'},     {L"lt", L'<'},      {L"gt", L'>'},      {L"quot", L'"'},
                            {L"apos", L'\''},   {L"nbsp", 0xA0},    {L"copy", 0xA9},    {L"reg", 0xAE},
                            {L"middot", 0xB7},  {L"times", 0xD7},   {L"yen", 0xA5},     {L"laquo", 0xAB},
                            {L"raquo", 0xBB},   {L"hellip", 0x2026}, {L"mdash", 0x2014}, {L"ndash", 0x2013},
                            {L"ldquo", 0x201C}, {L"rdquo", 0x201D}, {L"lsquo", 0x2018}, {L"rsquo", 0x2019}};

// A reference needs its semicolon within ten characters of the ampersand, else the ampersand is
// kept and scanning goes on after it; "&lt;b&gt;" gives "<b>" and "&foo;" stays as written.
std::wstring DecodeEntities(const std::wstring& s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != L'&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(L';', i + 1);
    if (semi == std::wstring::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::wstring name = s.substr(i + 1, semi - i - 1);
    unsigned long cp = 0;
    bool ok = false;
    if (!name.empty() && name[0] == L'#') {
      bool hex = name.size() > 1 && (name[1] == L'x' || name[1] == L'X');
      std::wstring digits = name.substr(hex ? 2 : 1);
      ok = !digits.empty();
      for (wchar_t c : digits) {
        int d = (c >= L'0' && c <= L'9') ? c - L'0' : (hex && c >= L'a' && c <= L'f') ? c - L'a' + 10
                                                    : (hex && c >= L'A' && c <= L'F') ? c - L'A' + 10 : -1;
        // Once the value has passed 0x10FFFF any further digit makes the whole reference literal;
        // a value that passes it only on its last digit becomes U+FFFD below.
        if (d < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
      }
      // Zero, values beyond Unicode and surrogate code points become U+FFFD.
      if (ok && (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) cp = 0xFFFD;
    } else {
      for (const auto& e : kEntities)
        if (name == e.name) cp = e.ch, ok = true;
    }
    if (!ok) {
      out += s[i];
      continue;
    }
    // Code points above 0xFFFF are written as a surrogate pair: 0x1F600 gives D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
    i = semi;
  }
  return out;
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f'; }

HtmlNode* AddChild(HtmlNode* parent, std::unique_ptr<HtmlNode> n) {
  n->parent = parent;
  parent->kids.push_back(std::move(n));
  return parent->kids.back().get();
}

// Empty text adds nothing; text next to an existing text child is merged into it, so runs split by
// flushes stay one node.
void AddText(HtmlNode* parent, const std::wstring& text) {
  if (text.empty()) return;
  if (!parent->kids.empty() && parent->kids.back()->kind == HtmlNode::Text) {
    parent->kids.back()->text += text;
    return;
  }
  auto n = std::make_unique<HtmlNode>();
  n->kind = HtmlNode::Text;
  n->text = text;
  AddChild(parent, std::move(n));
}

// Depth-first pre-order search: the first match in document order, or null.
const HtmlNode* FindFirst(const HtmlNode* n, const wchar_t* tag) {
  if (n->kind == HtmlNode::Element && n->name == tag) return n;
  for (auto& k : n->kids)
    if (const HtmlNode* f = FindFirst(k.get(), tag)) return f;
  return nullptr;
}

// Writes a node back as markup: attributes always double-quoted, void elements without end tag,
// every other element with an explicit end tag even where the source left it out.
void Serialise(const HtmlNode* n, std::wstring* out) {
  switch (n->kind) {
    case HtmlNode::Text:
      if (n->parent && SerialisesRaw(n->parent->name)) *out += n->text;
      else *out += Html_EscapeText(n->text);
      return;
    case HtmlNode::Comment:
      *out += L"<!--" + n->text + L"-->";
      return;
    case HtmlNode::Doctype:
      *out += L"<!" + n->text + L">";
      return;
    case HtmlNode::Element:
      *out += L"<" + n->name;
      for (auto& a : n->attrs) *out += L" " + a.first + L"=\"" + Html_EscapeAttr(a.second) + L"\"";
      *out += L">";
      if (IsVoid(n->name)) return;
      for (auto& k : n->kids) Serialise(k.get(), out);
      *out += L"</" + n->name + L">";
      return;
  }
}
}  // namespace

// Exact, case-sensitive match; the parser stores attribute names lower-cased and keeps only the
// first of duplicates, so callers pass lower-case names.
const std::wstring* HtmlNode::Attr(const wchar_t* n) const {
  for (auto& a : attrs)
    if (a.first == n) return &a.second;
  return nullptr;
}

// Escapes &, non-breaking space, < and >; quotes stay as they are in text.
std::wstring Html_EscapeText(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    if (c == L'&') out += L"&amp;";
    else if (c == 0xA0) out += L"&nbsp;";
    else if (c == L'<') out += L"&lt;";
    else if (c == L'>') out += L"&gt;";
    else out += c;
  }
  return out;
}

// Escapes &, non-breaking space and the double quote, the delimiter Serialise always uses; < and >
// stay.
std::wstring Html_EscapeAttr(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    if (c == L'&') out += L"&amp;";
    else if (c == 0xA0) out += L"&nbsp;";
    else if (c == L'"') out += L"&quot;";
    else out += c;
  }
  return out;
}

// Single pass with a stack of open elements: text is buffered and flushed as one decoded node
// before each tag, comment or declaration; end tags pop back to the nearest open element of that
// name, and a few implied end tags apply before each start tag. Afterwards a body is found or
// built and the title read.
HtmlDoc Html_Parse(const std::wstring& h) {
  HtmlDoc doc;
  doc.root = std::make_unique<HtmlNode>();
  doc.root->name = L"#document";
  std::vector<HtmlNode*> stack{doc.root.get()};
  size_t i = 0, n = h.size();
  std::wstring text;
  auto flush = [&] {
    AddText(stack.back(), DecodeEntities(text));
    text.clear();
  };
  while (i < n) {
    // A '<' as the very last character is plain text.
    if (h[i] != L'<' || i + 1 >= n) {
      text += h[i++];
      continue;
    }
    if (h.compare(i, 4, L"<!--") == 0) {
      flush();
      size_t end = h.find(L"-->", i + 4);
      auto c = std::make_unique<HtmlNode>();
      c->kind = HtmlNode::Comment;
      c->text = h.substr(i + 4, end == std::wstring::npos ? std::wstring::npos : end - i - 4);
      AddChild(stack.back(), std::move(c));
      i = end == std::wstring::npos ? n : end + 3;
      continue;
    }
    // "<!DOCTYPE ...>", other "<!" declarations and "<?...>" all become Doctype nodes holding the
    // text between "<!" or "<?" and the next '>'.
    if (h[i + 1] == L'!' || h[i + 1] == L'?') {
      flush();
      size_t end = h.find(L'>', i);
      auto c = std::make_unique<HtmlNode>();
      c->kind = HtmlNode::Doctype;
      c->text = h.substr(i + 2, end == std::wstring::npos ? std::wstring::npos : end - i - 2);
      AddChild(stack.back(), std::move(c));
      i = end == std::wstring::npos ? n : end + 1;
      continue;
    }
    // An end tag name is letters, digits and hyphens; "</>" or "</ x" without a name stays text.
    if (h[i + 1] == L'/') {
      size_t j = i + 2;
      while (j < n && (iswalnum(h[j]) || h[j] == L'-')) ++j;
      if (j == i + 2) {
        text += h[i++];
        continue;
      }
      flush();
      std::wstring name = Wke_Lower(h.substr(i + 2, j - i - 2));
      size_t end = h.find(L'>', j);
      i = end == std::wstring::npos ? n : end + 1;
      // Searches down to, but not including, the root; an end tag with no open element of that
      // name is ignored, and closing an outer element closes everything inside it, so
      // "<b><i>x</b>" leaves both closed.
      for (size_t k = stack.size(); k-- > 1;) {
        if (stack[k]->name == name) {
          stack.resize(k);
          break;
        }
      }
      continue;
    }
    if (!iswalpha(h[i + 1])) {
      text += h[i++];
      continue;
    }
    flush();
    size_t j = i + 1;
    while (j < n && !IsSpace(h[j]) && h[j] != L'>' && h[j] != L'/') ++j;
    auto el = std::make_unique<HtmlNode>();
    el->name = Wke_Lower(h.substr(i + 1, j - i - 1));
    bool selfClose = false;
    // Each parsed attribute resets selfClose, so it stays true only when '/' is the last thing
    // before '>'.
    while (j < n && h[j] != L'>') {
      if (IsSpace(h[j])) {
        ++j;
        continue;
      }
      if (h[j] == L'/') {
        selfClose = true;
        ++j;
        continue;
      }
      size_t a = j;
      while (j < n && !IsSpace(h[j]) && h[j] != L'=' && h[j] != L'>' && !(h[j] == L'/' && j + 1 < n && h[j + 1] == L'>'))
        ++j;
      std::wstring an = Wke_Lower(h.substr(a, j - a));
      while (j < n && IsSpace(h[j])) ++j;
      std::wstring av;
      if (j < n && h[j] == L'=') {
        ++j;
        while (j < n && IsSpace(h[j])) ++j;
        if (j < n && (h[j] == L'"' || h[j] == L'\'')) {
          wchar_t q = h[j++];
          size_t e = h.find(q, j);
          av = h.substr(j, e == std::wstring::npos ? std::wstring::npos : e - j);
          j = e == std::wstring::npos ? n : e + 1;
        } else {
          size_t e = j;
          while (e < n && !IsSpace(h[e]) && h[e] != L'>') ++e;
          av = h.substr(j, e - j);
          j = e;
        }
      }
      // Names are lower-cased and values entity-decoded; a name already present is dropped.
      if (!an.empty() && !el->Attr(an.c_str())) el->attrs.emplace_back(an, DecodeEntities(av));
      selfClose = false;
    }
    // A start tag never closed by '>' consumes the rest of the input.
    i = j < n ? j + 1 : n;
    // Implied end tags of the common cases.
    const std::wstring& nm = el->name;
    auto top = [&] { return stack.back()->name; };
    // E.g. "<p>a<div>" closes the p first, so the div becomes its sibling; only an open p at the
    // top is closed.
    if ((nm == L"p" || nm == L"div" || nm == L"ul" || nm == L"ol" || nm == L"table" || nm == L"h1" || nm == L"h2") &&
        top() == L"p")
      stack.pop_back();
    if (nm == L"li" && top() == L"li") stack.pop_back();
    if (nm == L"option" && top() == L"option") stack.pop_back();
    if ((nm == L"td" || nm == L"th") && (top() == L"td" || top() == L"th")) stack.pop_back();
    // A new row closes open cells and the previous row, stopping at the first other element such
    // as tbody.
    if (nm == L"tr") {
      while (stack.size() > 1 && (top() == L"td" || top() == L"th" || top() == L"tr")) stack.pop_back();
    }
    HtmlNode* added = AddChild(stack.back(), std::move(el));
    // Void and "/>" elements are never pushed, so what follows goes to their parent.
    if (IsVoid(added->name) || selfClose) continue;
    // Raw text runs to the first "</" followed by the element's name in any case; with none the
    // rest of the document becomes its text.
    if (IsRawText(added->name)) {
      std::wstring close = L"</" + added->name;
      size_t e = i;
      for (;;) {
        e = h.find(L"</", e);
        if (e == std::wstring::npos) break;
        if (Wke_Lower(h.substr(e, close.size())) == close) break;
        e += 2;
      }
      std::wstring inner = h.substr(i, e == std::wstring::npos ? std::wstring::npos : e - i);
      // Only title and textarea content has entities decoded; script, style and the rest keep them
      // as written.
      bool rcdata = added->name == L"title" || added->name == L"textarea";
      AddText(added, rcdata ? DecodeEntities(inner) : inner);
      if (e == std::wstring::npos) {
        i = n;
      } else {
        size_t gt = h.find(L'>', e);
        i = gt == std::wstring::npos ? n : gt + 1;
      }
      continue;
    }
    // Deeper elements stay leaves: every walk over the tree recurses, and a hostile page
    // must not be able to exhaust the stack.
    if (stack.size() < kMaxDepth) stack.push_back(added);
  }
  // Text after the last tag.
  flush();
  doc.body = FindFirst(doc.root.get(), L"body");
  if (!doc.body) {
    // No body element: as a browser does, everything but the head's matter goes into one.
    HtmlNode* holder = const_cast<HtmlNode*>(FindFirst(doc.root.get(), L"html"));
    if (!holder) holder = doc.root.get();
    auto body = std::make_unique<HtmlNode>();
    body->name = L"body";
    // Head matter and leading whitespace stay under the holder in order; everything else moves
    // into the new body in order, and the body is appended last, so "<title>t</title><p>x" gives
    // #document[title, body[p]].
    std::vector<std::unique_ptr<HtmlNode>> keep;
    for (auto& k : holder->kids) {
      bool headMatter = k->kind == HtmlNode::Doctype ||
                        (k->kind == HtmlNode::Element &&
                         (k->name == L"head" || k->name == L"title" || k->name == L"meta" || k->name == L"link" ||
                          k->name == L"base" || k->name == L"style" || k->name == L"html"));
      bool blank = k->kind == HtmlNode::Text && k->text.find_first_not_of(L" \t\r\n\f") == std::wstring::npos;
      if (headMatter || (blank && body->kids.empty())) {
        keep.push_back(std::move(k));
      } else {
        k->parent = body.get();
        body->kids.push_back(std::move(k));
      }
    }
    holder->kids = std::move(keep);
    doc.body = AddChild(holder, std::move(body));
  }
  // The first title anywhere, its whitespace runs collapsed to one space and its ends trimmed: "
  // A \n B " gives "A B".
  if (const HtmlNode* t = FindFirst(doc.root.get(), L"title")) {
    std::wstring s = Html_TextContent(t), out;
    bool space = false;
    for (wchar_t c : s) {
      if (IsSpace(c)) {
        space = !out.empty();
        continue;
      }
      if (space) out += L' ';
      space = false;
      out += c;
    }
    doc.title = out;
  }
  return doc;
}

// Only the children are serialised, so the node's own tag is left out; null gives an empty string.
std::wstring Html_InnerHtml(const HtmlNode* node) {
  std::wstring out;
  if (!node) return out;
  for (auto& k : node->kids) Serialise(k.get(), &out);
  return out;
}

// Concatenates all descendant text in document order, skipping comments and declarations; a text
// node gives its own text.
std::wstring Html_TextContent(const HtmlNode* node) {
  std::wstring out;
  if (!node) return out;
  if (node->kind == HtmlNode::Text) return node->text;
  for (auto& k : node->kids)
    if (k->kind == HtmlNode::Text || k->kind == HtmlNode::Element) out += Html_TextContent(k.get());
  return out;
}

// Appends matches in pre-order, the node itself included; entries already in out are kept.
void Html_Find(const HtmlNode* node, const wchar_t* tag, std::vector<const HtmlNode*>* out) {
  if (!node) return;
  if (node->kind == HtmlNode::Element && node->name == tag) out->push_back(node);
  for (auto& k : node->kids) Html_Find(k.get(), tag, out);
}

namespace {
// Maps a charset label to a Windows code page after trimming quotes, spaces and semicolons; an
// unknown label gives 0, which callers read as not found.
unsigned CodePageOf(std::string name) {
  name = Wke_LowerA(name);
  while (!name.empty() && (name.back() == '"' || name.back() == '\'' || name.back() == ' ' || name.back() == ';'))
    name.pop_back();
  while (!name.empty() && (name[0] == '"' || name[0] == '\'' || name[0] == ' ')) name.erase(0, 1);
  if (name == "utf-8" || name == "utf8") return CP_UTF8;
  if (name == "gbk" || name == "gb2312" || name == "x-gbk" || name == "cp936" || name == "gb_2312-80") return 936;
  if (name == "gb18030") return 54936;
  if (name == "big5") return 950;
  if (name == "shift_jis" || name == "sjis") return 932;
  if (name == "euc-kr") return 949;
  if (name == "iso-8859-1" || name == "latin1" || name == "windows-1252" || name == "us-ascii") return 1252;
  return 0;
}

// Reads the value after the first "charset=" up to a quote, ';', space, '>' or '/'; a value
// starting with a quote is read up to the next quote, so "text/html; charset=\"GBK\"" gives 936.
unsigned CharsetIn(const std::string& text) {
  std::string low = Wke_LowerA(text);
  size_t p = low.find("charset=");
  if (p == std::string::npos) return 0;
  p += 8;
  size_t e = p;
  while (e < low.size() && low[e] != '"' && low[e] != '\'' && low[e] != ';' && low[e] != ' ' && low[e] != '>' &&
         low[e] != '/')
    ++e;
  if (e == p && p < low.size() && (low[p] == '"' || low[p] == '\'')) {
    ++p;
    e = p;
    while (e < low.size() && low[e] != '"' && low[e] != '\'') ++e;
  }
  return CodePageOf(low.substr(p, e - p));
}
}  // namespace

// The header wins; otherwise each "<meta" in the first 4096 bytes is tried in order and the first
// naming a known charset decides, with UTF-8 when none does.
unsigned Html_Charset(const std::string& bytes, const std::string& contentType) {
  if (unsigned cp = CharsetIn(contentType)) return cp;
  std::string head = bytes.substr(0, 4096);
  std::string low = Wke_LowerA(head);
  size_t m = 0;
  while ((m = low.find("<meta", m)) != std::string::npos) {
    size_t e = low.find('>', m);
    // A meta whose '>' lies past the 4096-byte slice is read up to the slice's end.
    std::string tag = head.substr(m, e == std::string::npos ? std::string::npos : e - m);
    if (unsigned cp = CharsetIn(tag)) return cp;
    m += 5;
  }
  return CP_UTF8;
}

// Only the first meta with http-equiv refresh (any case) and a content is used: its leading number
// goes to seconds even when false is returned, and a missing or empty url= part gives false
// without trying later metas; "5; URL='/next'" gives 5 and "/next".
bool Html_MetaRefresh(const HtmlDoc& doc, int* seconds, std::wstring* url) {
  std::vector<const HtmlNode*> metas;
  Html_Find(doc.root.get(), L"meta", &metas);
  for (const HtmlNode* m : metas) {
    const std::wstring* eq = m->Attr(L"http-equiv");
    const std::wstring* content = m->Attr(L"content");
    if (!eq || !content || Wke_Lower(*eq) != L"refresh") continue;
    std::wstring c = *content;
    *seconds = _wtoi(c.c_str());
    size_t u = Wke_Lower(c).find(L"url=");
    if (u == std::wstring::npos) return false;  // a plain reload timer: not followed
    std::wstring target = c.substr(u + 4);
    while (!target.empty() && (target[0] == L'\'' || target[0] == L'"' || IsSpace(target[0]))) target.erase(0, 1);
    while (!target.empty() && (target.back() == L'\'' || target.back() == L'"' || IsSpace(target.back()))) target.pop_back();
    if (target.empty()) return false;
    *url = target;
    return true;
  }
  return false;
}
