// What the next start of the program makes of an update that its batch left
// halfway (killed, power lost): from the journal and the files on disk it
// finishes the update, once the program itself is new, or else undoes it; an
// undo that would put back a module of the starting process is left to a
// batch that runs once the process has ended and then starts it again.
#include "account/install_files.h"
#include "account/install_wnd.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ui/text_wide.h"

namespace {
std::string New_Of(const std::string& file) { return file + kInstall_NewSuffix; }
std::string Old_Of(const std::string& file) { return file + kInstall_OldSuffix; }
bool Path_Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool Kept(const InstallTarget& t) { return t.kind != INSTALL_ADDED; }

// A process's start time, which tells it from a later one under the same id.
bool Process_Started(HANDLE process, uint64_t* started)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
    *started = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return true;
}

// Whether another handle has the file open (a running program's lock, a
// running batch's run file). A file left by a power cut is held by nobody.
bool Held_Open(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Whether the batch still runs: its run file is held, and by the batch
// itself. A child that the interpreter started holds the run file too (every
// child inherits it), and one that was being started when the batch was killed
// can stay stuck for good (seen under Wine): then the recorded process has
// ended and the batch is over. Without a record (or one that cannot be read)
// a held run file counts as a running batch.
bool Batch_Running()
{
    if (!Held_Open(kInstall_RunFile)) return false;
    HANDLE file = CreateFileA(kInstall_PidFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    char text[64] = {};
    DWORD got = 0;
    const bool read = ReadFile(file, text, sizeof text - 1, &got, nullptr) != FALSE;
    CloseHandle(file);
    unsigned long id = 0;
    unsigned long long recorded = 0;
    if (!read || sscanf(text, "%lu %llu", &id, &recorded) != 2 || id == 0) return true;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process: it has ended
    uint64_t started = 0;
    const bool same = !Process_Started(process, &started) || started == recorded;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return same && alive;
}

// The file's identity on its volume; false when it cannot be opened.
bool File_Id(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* info)
{
    HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(file, info) != FALSE;
    CloseHandle(file);
    return ok;
}

// Whether the installed file is a module of this process (the program or a
// DLL it has loaded): the system keeps it mapped, so it is not to be renamed
// over while the process runs. Only the program's own folder holds such files,
// and a module is known by its base name; the file itself tells whether it is
// the one in this folder.
bool Module_Loaded(const std::string& file)
{
    if (file.find('\\') != std::string::npos) return false;
    const std::wstring name = Text_ToWide(file);
    HMODULE module = GetModuleHandleW(name.c_str());
    if (!module) return false;
    wchar_t path[MAX_PATH * 2];
    const DWORD got = GetModuleFileNameW(module, path, MAX_PATH * 2);
    BY_HANDLE_FILE_INFORMATION loaded{}, installed{};
    if (got == 0 || got >= MAX_PATH * 2 || !File_Id(path, &loaded) || !File_Id(name.c_str(), &installed)) return false;
    return loaded.dwVolumeSerialNumber == installed.dwVolumeSerialNumber &&
           loaded.nFileIndexHigh == installed.nFileIndexHigh && loaded.nFileIndexLow == installed.nFileIndexLow;
}

// A staging to take back: the staged and kept copies, then the journal, which
// stays while a copy does (the next start tries again; nothing installed is
// touched either way).
void Drop_Staging(const std::vector<InstallTarget>& targets)
{
    bool gone = true;
    for (const InstallTarget& t : targets)
        gone = Install_DeleteFile(Old_Of(t.file)) && Install_DeleteFile(New_Of(t.file)) && gone;
    if (gone) DeleteFileA(kInstall_JobFile);
}

// Every new file is in place (the program's came last): the renames are through.
bool Through(const std::vector<InstallTarget>& targets)
{
    for (const InstallTarget& t : targets)
        if (Path_Exists(New_Of(t.file)) || (Kept(t) && !Path_Exists(t.file))) return false;
    return true;
}

// One step of an undo: the kept copy over the installed name, or a file the
// update brought deleted.
struct UndoStep {
    const InstallTarget* target;
    bool restore;
};

// What an undo still has to do, last first: a kept copy goes back over a file
// that was replaced (its staged copy is gone) or whose name is empty (the
// version before this one renamed the installed file aside first); a file
// that the update brought and put in place goes.
std::vector<UndoStep> Undo_Steps(const std::vector<InstallTarget>& targets)
{
    std::vector<UndoStep> steps;
    for (auto t = targets.rbegin(); t != targets.rend(); ++t) {
        if (Kept(*t)) {
            if (Path_Exists(Old_Of(t->file)) && (!Path_Exists(New_Of(t->file)) || !Path_Exists(t->file)))
                steps.push_back({&*t, true});
        } else if (!Path_Exists(New_Of(t->file)) && Path_Exists(t->file)) {
            steps.push_back({&*t, false});
        }
    }
    return steps;
}

bool Undo_Step(const UndoStep& step)
{
    const std::string& file = step.target->file;
    if (!step.restore) return Install_DeleteFile(file);
    // The system refuses a rename over a read-only file.
    const DWORD attributes = GetFileAttributesA(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return MoveFileExA(Old_Of(file).c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

InstallRecovery Held(const std::string& file) { return {InstallRecovery::kHeld, file}; }

// The journal of an update in hand, whichever phase it is in: 'u' (undoing),
// 's' (renaming) or 'j' (staged), with its path; 0 when there is none.
char Read_Phase(std::vector<InstallTarget>* targets, bool* damaged, const char** path)
{
    static const struct {
        char phase;
        const char* path;
    } kPhases[] = {{'u', kInstall_UndoFile}, {'s', kInstall_SwapFile}, {'j', kInstall_JobFile}};
    for (const auto& p : kPhases)
        if (Install_ReadJournal(p.path, targets, damaged)) {
            *path = p.path;
            return p.phase;
        }
    return 0;
}
}  // namespace

bool Install_RecordBatch(HANDLE process, const wchar_t* directory)
{
    uint64_t started = 0;
    if (!process || !Process_Started(process, &started)) return false;
    const std::string text = std::to_string(GetProcessId(process)) + " " + std::to_string(started) + "\r\n";
    std::wstring path = directory ? directory : L"";
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += L"cache\\upfile\\upfile.pid";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(file);
    return ok;
}

InstallRecovery Install_Recover()
{
    std::vector<InstallTarget> targets;
    bool damaged = false;
    const char* journal = nullptr;
    const char phase = Read_Phase(&targets, &damaged, &journal);
    if (!phase && !Path_Exists(kInstall_RunFile)) {
        Install_DeleteFile(kInstall_AgainFile);
        return {};
    }
    // The program that started the batch, or the batch, still runs: it sees
    // the update through itself.
    if (Held_Open(kInstall_LockFile) || Batch_Running()) return {};
    // What a cut batch left of itself. A run file that a stuck child of it
    // still holds goes under another name first: the next batch's interpreter,
    // which opens its output for writing, could not open it under its own.
    if (Held_Open(kInstall_RunFile)) {
        char aside[MAX_PATH];
        snprintf(aside, sizeof aside, "%s.%lu.%llu", kInstall_RunFile, GetCurrentProcessId(),
                 static_cast<unsigned long long>(GetTickCount64()));
        if (MoveFileExA(kInstall_RunFile, aside, 0)) DeleteFileA(aside);
    } else {
        DeleteFileA(kInstall_RunFile);
    }
    DeleteFileA(kInstall_PidFile);
    DeleteFileA(kInstall_BatchFile);
    if (damaged) {
        // Staged only: nothing installed was touched, and the copies cannot be named.
        if (phase == 'j') DeleteFileA(kInstall_JobFile);
        return phase == 'j' ? InstallRecovery{} : InstallRecovery{InstallRecovery::kDamaged, journal};
    }
    if (phase != 'u' && phase != 's') {
        if (phase == 'j') Drop_Staging(targets);
        Install_DeleteFile(kInstall_AgainFile);
        return {};
    }
    if (phase == 's' && Through(targets)) {
        // Only the kept copies and the journal are left; the journal goes last.
        bool gone = true;
        for (const InstallTarget& t : targets)
            if (Kept(t)) gone = Install_DeleteFile(Old_Of(t.file)) && gone;
        if (gone) DeleteFileA(kInstall_SwapFile);
        Install_DeleteFile(kInstall_AgainFile);
        return {};
    }
    // Otherwise undo, as the batch does, last first.
    const std::vector<UndoStep> steps = Undo_Steps(targets);
    for (const UndoStep& step : steps) {
        if (!Module_Loaded(step.target->file)) continue;
        // A batch was given this once already, and it is still there to do:
        // something else holds the file. The next start by hand tries again.
        if (Path_Exists(kInstall_AgainFile)) {
            Install_DeleteFile(kInstall_AgainFile);
            return Held(steps.front().target->file);
        }
        return {InstallRecovery::kRestart, step.target->file};
    }
    // The journal says "undoing" before the first file goes back.
    if (phase == 's' && !MoveFileExA(kInstall_SwapFile, kInstall_UndoFile, MOVEFILE_WRITE_THROUGH))
        return Held(kInstall_SwapFile);
    for (const UndoStep& step : steps)
        if (!Undo_Step(step)) return Held(step.target->file);
    for (const InstallTarget& t : targets)
        if (t.kind == INSTALL_KEPT_READONLY) {
            const DWORD attributes = GetFileAttributesA(t.file.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES)
                SetFileAttributesA(t.file.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
        }
    // Every installed file is the old one again: what is left is a staging.
    if (!MoveFileExA(kInstall_UndoFile, kInstall_JobFile, MOVEFILE_WRITE_THROUGH)) return Held(kInstall_UndoFile);
    Drop_Staging(targets);
    Install_DeleteFile(kInstall_AgainFile);
    return {};
}

bool Install_ResolveAfterExit()
{
    std::vector<InstallTarget> targets;
    bool damaged = false;
    const char* journal = nullptr;
    const char phase = Read_Phase(&targets, &damaged, &journal);
    if ((phase != 'u' && phase != 's') || damaged) return false;
    // Written first: the start that the batch makes knows it was handed over.
    HANDLE again = CreateFileA(kInstall_AgainFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    if (again == INVALID_HANDLE_VALUE) return false;
    CloseHandle(again);
    // Never closed here: the system closes it with the process, and the batch
    // waits for that.
    HANDLE lock = Install_HoldLock();
    wchar_t directory[MAX_PATH * 2];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, directory);
    const bool started = lock != INVALID_HANDLE_VALUE && n > 0 && n < MAX_PATH * 2 &&
                         Install_WriteBatch(Install_BuildUndoBatch(targets)) &&
                         InstallWnd_RunBatchHidden(kInstall_BatchFile, directory);
    if (!started) {
        if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
        DeleteFileA(kInstall_BatchFile);
        Install_DeleteFile(kInstall_AgainFile);
    }
    return started;
}

std::string Install_UnfinishedText(const InstallRecovery& recovery)
{
    switch (recovery.state) {
    case InstallRecovery::kDamaged:
        return "更新未能完成，更新记录“" + recovery.file + "”已损坏，无法确定哪些文件已经更新。\n"
               "请重新安装本程序。";
    case InstallRecovery::kRestart:
        return "更新未能完成，无法还原正在使用的文件“" + recovery.file + "”。\n请重新启动本程序。";
    default:
        return "更新未能完成，文件“" + recovery.file + "”正被其他程序占用。\n"
               "请关闭占用它的程序后，重新启动本程序。";
    }
}
