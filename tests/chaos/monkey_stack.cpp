// Reads the threads' stacks of the program under the monkey: each thread is suspended, its
// context taken and its stack walked with dbghelp, which unwinds through the images' unwind
// tables and names the frames from the debug information beside each image.
#include "monkey_stack.h"

#include <dbghelp.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "ui/app_base.h"
#include "ui/text_wide.h"

namespace {
const int kMaxFrames = 64;

// The registers a walk starts from, on either build.
#ifdef _WIN64
constexpr DWORD kMachine = IMAGE_FILE_MACHINE_AMD64;
DWORD64 Pc_Of(const CONTEXT& c) { return c.Rip; }
DWORD64 Frame_Of(const CONTEXT& c) { return c.Rbp; }
DWORD64 Sp_Of(const CONTEXT& c) { return c.Rsp; }
#else
constexpr DWORD kMachine = IMAGE_FILE_MACHINE_I386;
DWORD64 Pc_Of(const CONTEXT& c) { return c.Eip; }
DWORD64 Frame_Of(const CONTEXT& c) { return c.Ebp; }
DWORD64 Sp_Of(const CONTEXT& c) { return c.Esp; }
#endif

std::vector<DWORD> Threads_Of(DWORD pid, DWORD first)
{
    std::vector<DWORD> out;
    if (first) out.push_back(first);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == pid && te.th32ThreadID != first) out.push_back(te.th32ThreadID);
    CloseHandle(snap);
    return out;
}

// The names from the .debug files: a second dbghelp session, in which each image that has
// one beside it is loaded from that file at the image's base (this dbghelp does not follow an
// image's debug link by itself). The main session still unwinds: it has the real images.
class DebugNames {
public:
    DebugNames()
    {
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &m_id, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        m_ready = m_id && SymInitialize(m_id, nullptr, FALSE);
    }
    ~DebugNames()
    {
        if (m_ready) SymCleanup(m_id);
        if (m_id) CloseHandle(m_id);
    }
    DebugNames(const DebugNames&) = delete;
    DebugNames& operator=(const DebugNames&) = delete;

    // The session that names pc: this one once the .debug file of its image is loaded.
    HANDLE For(HANDLE process, DWORD64 pc)
    {
        IMAGEHLP_MODULE64 mod{};
        mod.SizeOfStruct = sizeof mod;
        if (!m_ready || !SymGetModuleInfo64(process, pc, &mod)) return process;
        auto known = m_loaded.find(mod.BaseOfImage);
        if (known == m_loaded.end()) {
            const std::string image = mod.LoadedImageName[0] ? mod.LoadedImageName : mod.ImageName;
            const std::string debug = image + ".debug";
            const bool has = GetFileAttributesA(debug.c_str()) != INVALID_FILE_ATTRIBUTES &&
                             SymLoadModuleEx(m_id, nullptr, debug.c_str(), mod.ModuleName, mod.BaseOfImage,
                                             mod.ImageSize, nullptr, 0) != 0;
            known = m_loaded.emplace(mod.BaseOfImage, has).first;
        }
        return known->second ? m_id : process;
    }

private:
    HANDLE m_id = nullptr;  // a handle of our own process stands for the session
    bool m_ready = false;
    std::map<DWORD64, bool> m_loaded;  // image base: whether its .debug file was loaded
};

// One frame: module!function+offset (file:line). A return address is looked up one byte back,
// inside the call it returns from.
std::string Frame_Text(HANDLE process, DebugNames& names, DWORD64 pc, bool returnAddress)
{
    const DWORD64 at = returnAddress ? pc - 1 : pc;
    char out[1024];
    IMAGEHLP_MODULE64 mod{};
    mod.SizeOfStruct = sizeof mod;
    const char* module = SymGetModuleInfo64(process, at, &mod) ? mod.ModuleName : "?";
    const HANDLE session = names.For(process, at);
    alignas(SYMBOL_INFO) char buf[sizeof(SYMBOL_INFO) + 512];
    SYMBOL_INFO* sym = reinterpret_cast<SYMBOL_INFO*>(buf);
    sym->SizeOfStruct = sizeof(SYMBOL_INFO);
    sym->MaxNameLen = 511;
    DWORD64 off = 0;
    int n = SymFromAddr(session, at, &off, sym)
                ? snprintf(out, sizeof out, "%s!%s+0x%llx", module, sym->Name,
                           (unsigned long long)(pc - sym->Address))
                : snprintf(out, sizeof out, "%s+0x%llx", module, (unsigned long long)(pc - mod.BaseOfImage));
    IMAGEHLP_LINE64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD col = 0;
    if (n > 0 && n < (int)sizeof out && SymGetLineFromAddr64(session, at, &col, &line) && line.FileName) {
        // Paths from the build tree are long: from src/, kit/ or tests/ on (dlls/ for the system's).
        std::string file = line.FileName;
        for (char& c : file)
            if (c == '\\') c = '/';
        size_t from = std::string::npos;
        for (const char* root : {"/src/", "/kit/", "/tests/", "/dlls/"}) from = std::min(from, file.find(root));
        if (from != std::string::npos) file.erase(0, from + 1);
        snprintf(out + n, sizeof out - (size_t)n, " (%s:%lu)", file.c_str(), (unsigned long)line.LineNumber);
    }
    return out;
}

bool Symbol_Is(HANDLE process, DWORD64 at, const char* name)
{
    alignas(SYMBOL_INFO) char buf[sizeof(SYMBOL_INFO) + 128];
    SYMBOL_INFO* sym = reinterpret_cast<SYMBOL_INFO*>(buf);
    sym->SizeOfStruct = sizeof(SYMBOL_INFO);
    sym->MaxNameLen = 127;
    DWORD64 off = 0;
    return SymFromAddr(process, at, &off, sym) && strcmp(sym->Name, name) == 0;
}

template <typename T>
bool Read(HANDLE process, DWORD64 at, T* out)
{
    SIZE_T got = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(at)), out, sizeof *out, &got) &&
           got == sizeof *out;
}

// A window procedure that the system calls while a thread waits in a system call (a message
// sent to it, a paint) runs on a call-back frame that the unwind tables do not lead out of:
// the system's dispatcher was entered on the thread's own stack just below the arguments it
// copied there, which end where the thread's stack stood in the system call. Past them is
// the return address of the call; the walk goes on from there. frameSp is the stack pointer
// inside the dispatcher, which keeps its arguments (id, pointer, length) in its home slots.
bool Callback_Caller(HANDLE process, DWORD64 frameSp, CONTEXT* ctx)
{
#ifdef _WIN64
    const DWORD64 entry = frameSp + 0x158;  // one push and 0x150 of frame
    DWORD64 args = 0;
    DWORD len = 0;
    if (!Read(process, entry + 0x10, &args) || !Read(process, entry + 0x18, &len)) return false;
    if (args != entry + 0x28 || len > (1u << 24)) return false;  // not the layout it was built for
    // The stack pointer of the system call lies 8 past a multiple of 16, the copy just below it.
    DWORD64 sp = (args + len + 7) & ~(DWORD64)7;
    if (sp % 16 != 8) sp += 8;
    DWORD64 ret = 0;
    if (!Read(process, sp, &ret) || ret == 0) return false;
    ctx->Rip = ret;
    ctx->Rsp = sp + 8;
    return true;
#else
    // The 32-bit dispatcher keeps another frame: the walk ends there.
    (void)process;
    (void)frameSp;
    (void)ctx;
    return false;
#endif
}

std::string Thread_Stack(HANDLE process, DebugNames& names, DWORD tid)
{
    HANDLE t = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, tid);
    if (!t) return "  (the thread could not be opened: error " + std::to_string(GetLastError()) + ")\n";
    if (SuspendThread(t) == (DWORD)-1) {
        CloseHandle(t);
        return "  (the thread could not be held)\n";
    }
    std::string out;
    // CONTEXT must be 16-byte aligned on x86_64.
    alignas(16) CONTEXT ctx{};
    ctx.ContextFlags = CONTEXT_FULL;
    if (!GetThreadContext(t, &ctx)) {
        out = "  (no context)\n";
    } else {
        STACKFRAME64 f{};
        bool fresh = true;  // the walk starts (again) at ctx
        for (int i = 0; i < kMaxFrames; ++i) {
            if (fresh) {
                f = STACKFRAME64{};
                f.AddrPC.Offset = Pc_Of(ctx);
                f.AddrPC.Mode = AddrModeFlat;
                f.AddrFrame.Offset = Frame_Of(ctx);
                f.AddrFrame.Mode = AddrModeFlat;
                f.AddrStack.Offset = Sp_Of(ctx);
                f.AddrStack.Mode = AddrModeFlat;
            }
            if (!StackWalk64(kMachine, process, t, &f, &ctx, nullptr, SymFunctionTableAccess64,
                             SymGetModuleBase64, nullptr) ||
                f.AddrPC.Offset == 0)
                break;
            const bool returnAddress = i > 0;
            char head[16];
            snprintf(head, sizeof head, "  #%-2d ", i);
            out += head + Frame_Text(process, names, f.AddrPC.Offset, returnAddress) + "\n";
            fresh = false;
            if (Symbol_Is(process, f.AddrPC.Offset - (returnAddress ? 1 : 0), "KiUserCallbackDispatcher")) {
                if (!Callback_Caller(process, Sp_Of(ctx), &ctx)) break;
                out += "      (called back from a system call)\n";
                fresh = true;
            }
        }
        if (out.empty()) out = "  (no frames)\n";
    }
    ResumeThread(t);
    CloseHandle(t);
    return out;
}
}  // namespace

std::string Monkey_Stacks(DWORD pid, DWORD first)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return "(the program's process could not be opened for its stacks)\n";
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS);
    // The images and their .debug files lie in the program's directory.
    const std::string dir = Text_FromWide(App_ProgramDirectory(), CP_ACP);
    if (!SymInitialize(process, dir.c_str(), TRUE)) {
        CloseHandle(process);
        return "(dbghelp did not take the program's process)\n";
    }
    std::string out;
    {
        DebugNames names;
        for (DWORD tid : Threads_Of(pid, first)) {
            out += (tid == first ? "the UI thread " : "thread ") + std::to_string(tid) + ":\n";
            out += Thread_Stack(process, names, tid);
        }
    }
    SymCleanup(process);
    CloseHandle(process);
    return out;
}
