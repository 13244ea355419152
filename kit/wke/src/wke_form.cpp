// Form submission: a click on a submit button sends its form's fields (their default
// values, as pages here hold no editable content) by GET or POST, form-encoded.
#include "wke_core.h"

namespace {
// Prefix of the hit-box targets built by Form_Target; it starts with the 0x1F control character,
// which no ordinary address starts with.
const wchar_t kFormPrefix[] = L"\x1F" L"form:";

// Form-urlencodes the UTF-8 bytes: ASCII letters and digits and "-_.*" stay, a space becomes '+',
// any other byte becomes upper-case %XX; "a b&c" gives "a+b%26c".
std::string Encode(const std::wstring& w) {
  std::string u8 = Wke_ToUtf8(w), out;
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : u8) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else out += '%', out += hex[c >> 4], out += hex[c & 15];
  }
  return out;
}

std::wstring AttrOr(const HtmlNode* n, const wchar_t* name) {
  const std::wstring* a = n->Attr(name);
  return a ? *a : std::wstring();
}

// Walks the form's subtree in document order, appending name=value pairs joined by '&'; an input,
// textarea or select is a leaf here, so nothing nested inside it is visited.
void Collect(const HtmlNode* n, std::string* out) {
  if (n->kind != HtmlNode::Element) return;
  std::wstring name = AttrOr(n, L"name");
  auto add = [&](const std::wstring& value) {
    // Fields without a name, or with a disabled attribute of any value, add nothing.
    if (name.empty() || n->Attr(L"disabled")) return;
    if (!out->empty()) *out += '&';
    *out += Encode(name) + "=" + Encode(value);
  };
  if (n->name == L"input") {
    std::wstring type = Wke_Lower(AttrOr(n, L"type"));
    // Button-like and file inputs never contribute; the pressed submitter is added separately by
    // Form_Submit.
    if (type == L"submit" || type == L"button" || type == L"image" || type == L"reset" || type == L"file") return;
    if ((type == L"checkbox" || type == L"radio") && !n->Attr(L"checked")) return;
    // Unchecked boxes and radios are left out; a checked one without a value sends "on", and any
    // other input without a value sends an empty string.
    add(n->Attr(L"value") ? AttrOr(n, L"value") : (type == L"checkbox" || type == L"radio") ? L"on" : L"");
    return;
  }
  if (n->name == L"textarea") {
    add(Html_TextContent(n));
    return;
  }
  if (n->name == L"select") {
    std::vector<const HtmlNode*> options;
    Html_Find(n, L"option", &options);
    // The last option marked selected wins; with none the first option is sent, and a select with
    // no options sends nothing.
    const HtmlNode* pick = options.empty() ? nullptr : options[0];
    for (const HtmlNode* o : options)
      if (o->Attr(L"selected")) pick = o;
    if (pick) add(pick->Attr(L"value") ? AttrOr(pick, L"value") : Html_TextContent(pick));
    return;
  }
  for (auto& k : n->kids) Collect(k.get(), out);
}
}  // namespace

// A button submits unless its type is "button" or "reset", so one with no type submits; an input
// submits only with type submit or image.
bool Form_IsSubmitter(const HtmlNode* n) {
  if (n->kind != HtmlNode::Element) return false;
  if (n->name == L"button") return Wke_Lower(AttrOr(n, L"type")) != L"button" && Wke_Lower(AttrOr(n, L"type")) != L"reset";
  if (n->name != L"input") return false;
  std::wstring type = Wke_Lower(AttrOr(n, L"type"));
  return type == L"submit" || type == L"image";
}

// The hit-box target of a submit button: its form's number and the button itself.
std::wstring Form_Target(const HtmlDoc& doc, const HtmlNode* button) {
  // Nearest enclosing form; a button outside any form gets an empty target.
  const HtmlNode* form = button->parent;
  while (form && !(form->kind == HtmlNode::Element && form->name == L"form")) form = form->parent;
  if (!form) return std::wstring();
  std::vector<const HtmlNode*> forms, buttons;
  Html_Find(doc.root.get(), L"form", &forms);
  Html_Find(form, button->name.c_str(), &buttons);
  size_t fi = 0, bi = 0;
  while (fi < forms.size() && forms[fi] != form) ++fi;
  while (bi < buttons.size() && buttons[bi] != button) ++bi;
  // E.g. the third <button> in the second form gives the prefix then "1:button:2"; the index
  // counts every element of that tag in the form, matching the lookup Form_Submit repeats.
  return kFormPrefix + std::to_wstring(fi) + L":" + button->name + L":" + std::to_wstring(bi);
}

bool Form_Submit(View* v, const std::wstring& target) {
  // Only the main frame's document is searched; any prefixed target returns true even when it no
  // longer resolves to a form, and false means the target was not a form target at all.
  if (target.rfind(kFormPrefix, 0) != 0 || v->frames.empty()) return false;
  WkeFrame* f = v->frames[0].get();
  std::wstring rest = target.substr(wcslen(kFormPrefix));
  // The first and last colons split off the tag name; both must exist and differ.
  size_t c1 = rest.find(L':'), c2 = rest.rfind(L':');
  if (c1 == std::wstring::npos || c2 == c1) return true;
  size_t fi = static_cast<size_t>(_wtoi(rest.substr(0, c1).c_str()));
  std::wstring tag = rest.substr(c1 + 1, c2 - c1 - 1);
  size_t bi = static_cast<size_t>(_wtoi(rest.substr(c2 + 1).c_str()));
  std::vector<const HtmlNode*> forms, buttons;
  Html_Find(f->doc.root.get(), L"form", &forms);
  if (fi >= forms.size()) return true;
  const HtmlNode* form = forms[fi];
  Html_Find(form, tag.c_str(), &buttons);
  std::string data;
  Collect(form, &data);
  // A named pressed button adds its own pair after the fields.
  if (bi < buttons.size()) {
    std::wstring name = AttrOr(buttons[bi], L"name");
    if (!name.empty()) {
      if (!data.empty()) data += '&';
      data += Encode(name) + "=" + Encode(AttrOr(buttons[bi], L"value"));
    }
  }
  std::wstring action = Url_Resolve(f->url, AttrOr(form, L"action"));
  if (Wke_Lower(AttrOr(form, L"method")) == L"post") {
    Load_Start(v, action, WKE_NAVIGATION_TYPE_FORMSUBMITTE, "POST", data, true, f->url);
  } else {
    // For GET the action's own query and fragment are dropped and replaced by the form data, so an
    // action "/s?x=1#t" with field q=a loads "/s?q=a".
    size_t q = action.find_first_of(L"?#");
    if (q != std::wstring::npos) action.resize(q);
    Load_Start(v, action + L"?" + Wke_FromUtf8(data), WKE_NAVIGATION_TYPE_FORMSUBMITTE, "GET", std::string(), true,
               f->url);
  }
  return true;
}
