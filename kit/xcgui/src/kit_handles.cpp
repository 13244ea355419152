// kit_handles.cpp: the handle table, the kit lock, typed lookups, answer buffers and the stub log.
#include "kit_core.h"
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>

namespace kit {

namespace {
std::recursive_mutex g_lock;                   // guards every kit object
thread_local int t_depth = 0;                  // how often this thread holds g_lock
std::unordered_map<intptr_t, Obj*>* g_objects; // guarded by g_lock; never freed (workers may outlive exit)
intptr_t g_nextHandle = 0x10001;               // guarded by g_lock
std::set<std::string>* g_stubs;                // guarded by g_lock
std::deque<std::string>* g_log;                // the last refusals; guarded by g_lock
// Kit_Log drops the oldest line once g_log holds more than this.
const size_t kLogLines = 64;
}  // namespace

// t_depth mirrors how often this thread holds the recursive mutex. std::recursive_mutex does not
// expose that count, and Lock_ReleaseAll needs it to unwind fully.
void Lock_Acquire()
{
    g_lock.lock();
    ++t_depth;
}

void Lock_Release()
{
    --t_depth;
    g_lock.unlock();
}

// Drops every level this thread holds and answers how many, so Lock_Reacquire can restore the same
// depth. At depth 3 it unlocks three times and returns 3.
int Lock_ReleaseAll()
{
    int d = t_depth;
    for (int i = 0; i < d; ++i) Lock_Release();
    return d;
}

void Lock_Reacquire(int depth)
{
    for (int i = 0; i < depth; ++i) Lock_Acquire();
}

// Handles grow by one for each object, so a removed object's handle is not given out again by the
// next adds.
intptr_t Handle_Add(Obj* o)
{
    Guard g;
    if (!g_objects) g_objects = new std::unordered_map<intptr_t, Obj*>();
    o->h = g_nextHandle;
    g_nextHandle += 1;
    (*g_objects)[o->h] = o;
    return o->h;
}

// The object is unlinked before it is deleted, so a lookup under the lock cannot return it. An
// unknown handle is ignored.
void Handle_Remove(intptr_t h)
{
    Guard g;
    if (!g_objects) return;
    auto it = g_objects->find(h);
    if (it == g_objects->end()) return;
    Obj* o = it->second;
    g_objects->erase(it);
    delete o;
}

Obj* Handle_Get(intptr_t h)
{
    // Zero is answered before the lock is taken.
    if (h == 0) return nullptr;
    Guard g;
    if (!g_objects) return nullptr;
    auto it = g_objects->find(h);
    return it == g_objects->end() ? nullptr : it->second;
}

int Handle_Count()
{
    Guard g;
    return g_objects ? (int)g_objects->size() : 0;
}

bool Kind_IsShape(int kind) { return kind == XC_SHAPE_TEXT || kind == XC_SHAPE_PICTURE; }
bool Kind_IsButton(int kind) { return kind == XC_BUTTON || kind == XC_TEXTLINK; }

static bool Kind_IsNode(int kind)
{
    // Node kinds are the two window kinds, XC_ELE through XC_SCROLLBAR, text links, layouts and
    // shapes. Only these are cast to Node.
    return kind == XC_WINDOW || kind == XC_MODALWINDOW || (kind >= XC_ELE && kind <= XC_SCROLLBAR) ||
           kind == XC_TEXTLINK || kind == XC_LAYOUT || Kind_IsShape(kind);
}

Node* Node_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    if (!o || !Kind_IsNode(o->kind)) return nullptr;
    // A node marked dead stays in the table but is not returned, so every typed node lookup built
    // on this one skips it.
    Node* n = static_cast<Node*>(o);
    return n->dead ? nullptr : n;
}

Node* Ele_Get(intptr_t h)
{
    Node* n = Node_Get(h);
    // Windows are nodes but are not elements.
    if (!n || n->kind == XC_WINDOW || n->kind == XC_MODALWINDOW) return nullptr;
    return n;
}

Node* Ele_GetKind(intptr_t h, int kind)
{
    Node* n = Ele_Get(h);
    return (n && n->kind == kind) ? n : nullptr;
}

// Text links count as buttons.
Button* Btn_Of(Node* n) { return (n && Kind_IsButton(n->kind)) ? static_cast<Button*>(n) : nullptr; }

Button* Btn_Get(intptr_t h) { return Btn_Of(Ele_Get(h)); }

Picture* Pic_Of(Node* n) { return (n && n->kind == XC_SHAPE_PICTURE) ? static_cast<Picture*>(n) : nullptr; }

Window* Wnd_Get(intptr_t h)
{
    Node* n = Node_Get(h);
    if (!n || (n->kind != XC_WINDOW && n->kind != XC_MODALWINDOW)) return nullptr;
    return static_cast<Window*>(n);
}

Window* Wnd_Of(Node* n)
{
    // Answers null when the node's window handle no longer names a live window.
    return n ? Wnd_Get(n->window) : nullptr;
}

Font* Font_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_FONT) ? static_cast<Font*>(o) : nullptr;
}

Image* Image_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_IMAGE) ? static_cast<Image*>(o) : nullptr;
}

BkManager* BkM_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_BKMANAGER) ? static_cast<BkManager*>(o) : nullptr;
}

Font::~Font()
{
    if (hFont) DeleteObject(hFont);
}

std::wstring Utf8ToW(const char* s)
{
    if (!s || !*s) return std::wstring();
    // The -1 source length counts the terminator, so the string is resized to drop it: "ab" gives
    // n = 3 and a result of two characters.
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, &w[0], n);
    w.resize((size_t)n - 1);
    return w;
}

std::string WToUtf8(const wchar_t* s)
{
    if (!s || !*s) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string r((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, -1, &r[0], n, nullptr, nullptr);
    r.resize((size_t)n - 1);
    return r;
}

// A small ring per thread, so an answer survives the next few text calls of the same thread.
const wchar_t* Ret_Text(const std::wstring& s)
{
    // Eight slots per thread: the ninth call on the same thread overwrites the first answer.
    thread_local std::wstring ring[8];
    thread_local int next = 0;
    std::wstring& slot = ring[next];
    next = (next + 1) % 8;
    slot = s;
    return slot.c_str();
}

void Stub_Called(const char* name)
{
    Guard g;
    if (!g_stubs) g_stubs = new std::set<std::string>();
    // A set keeps each stub name once and gives them back sorted.
    g_stubs->insert(name);
}

void Kit_Log(const char* fmt, ...)
{
    // vsnprintf cuts lines longer than the 512-byte buffer. The line goes to stderr before the
    // lock is taken, then into g_log.
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    fprintf(stderr, "xcgui: %s\n", line);
    fflush(stderr);
    Guard g;
    if (!g_log) g_log = new std::deque<std::string>();
    g_log->push_back(line);
    if (g_log->size() > kLogLines) g_log->pop_front();
}

}  // namespace kit

using namespace kit;

namespace {
// The texts one per line, into the caller's buffer cut to fit; answers the whole length. The
// list is read (and may be made) under the lock.
template <class Texts>
int Lines_Out(Texts* const& texts, wchar_t* pOut, int nLen)
{
    // texts is a reference to the pointer, so its value is read inside the lock.
    std::wstring all;
    {
        Guard g;
        if (texts)
            for (const auto& s : *texts) all += Utf8ToW(s.c_str()) + L"\n";
    }
    if (pOut && nLen > 0) {
        // At most nLen - 1 characters are copied, then a terminator. Ten characters into nLen 4
        // copies 3 and answers 10.
        size_t n = all.size() < (size_t)nLen - 1 ? all.size() : (size_t)nLen - 1;
        all.copy(pOut, n);
        pOut[n] = 0;
    }
    return (int)all.size();
}
}  // namespace

extern "C" {

XC_API int XC_CALL XTest_GetStubsCalled(wchar_t* pOut, int nLen) { return Lines_Out(g_stubs, pOut, nLen); }

XC_API void XC_CALL XTest_ClearStubs(void)
{
    Guard g;
    if (g_stubs) g_stubs->clear();
}

XC_API int XC_CALL XTest_LiveObjectCount(void) { return Handle_Count(); }

XC_API int XC_CALL XTest_GetLog(wchar_t* pOut, int nLen) { return Lines_Out(g_log, pOut, nLen); }

XC_API void XC_CALL XTest_ClearLog(void)
{
    Guard g;
    if (g_log) g_log->clear();
}

XC_API BOOL XC_CALL XC_IsHWINDOW(HXCGUI h)
{
    Guard g;
    Window* w = Wnd_Get(h);
    // a window whose thread ended went with it, without a word to the kit
    return w && (!w->hWnd || IsWindow(w->hWnd));
}

XC_API BOOL XC_CALL XC_IsHELE(HXCGUI h)
{
    Guard g;
    Node* n = Ele_Get(h);
    // Ele_Get answers shapes too; here they are not elements.
    return n && !Kind_IsShape(n->kind);
}

XC_API BOOL XC_CALL XC_IsHXCGUI(HXCGUI h, int nType)
{
    Guard g;
    Obj* o = Handle_Get(h);
    // Only the exact kind matches, so a text link is not XC_BUTTON here.
    if (!o || o->kind != nType) return FALSE;
    if (Kind_IsNode(o->kind) && static_cast<Node*>(o)->dead) return FALSE;
    return TRUE;
}

XC_API void XC_CALL _XC_BindData(HXCGUI h, intptr_t data)
{
    Guard g;
    Obj* o = Handle_Get(h);
    // Dead nodes neither take nor give bound data.
    if (!o || (Kind_IsNode(o->kind) && static_cast<Node*>(o)->dead)) return;
    o->bindData = data;
}

XC_API intptr_t XC_CALL _XC_GetBindData(HXCGUI h)
{
    Guard g;
    Obj* o = Handle_Get(h);
    if (!o || (Kind_IsNode(o->kind) && static_cast<Node*>(o)->dead)) return 0;
    return o->bindData;
}

XC_API const char* XC_CALL XC_atoutf8(const char* pGbk)
{
    // The answer lives in a buffer for each thread and stays valid until this thread's next call.
    // Null or unconvertible input gives an empty string.
    thread_local std::string buf;
    buf.clear();
    if (!pGbk) return buf.c_str();
    int n = MultiByteToWideChar(936, 0, pGbk, -1, nullptr, 0);
    if (n <= 0) return buf.c_str();
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(936, 0, pGbk, -1, &w[0], n);
    buf = WToUtf8(w.c_str());
    return buf.c_str();
}

XC_API const char* XC_CALL XC_wtoa(WSTR pText)
{
    // Same buffer rule as XC_atoutf8; the converted length counts the terminator, which the resize
    // drops.
    thread_local std::string buf;
    buf.clear();
    if (!pText) return buf.c_str();
    int n = WideCharToMultiByte(936, 0, pText, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return buf.c_str();
    buf.assign((size_t)n, '\0');
    WideCharToMultiByte(936, 0, pText, -1, &buf[0], n, nullptr, nullptr);
    buf.resize((size_t)n - 1);
    return buf.c_str();
}

}  // extern "C"
