// The hand-over from the installer to the batch file: the new files staged
// beside the installed ones and checked, the journal, the batch that puts them
// in place by renames, and the recovery at the next start of an update that a
// batch left halfway.
//
// Every replacement is a rename within one folder: T.upnew (the checked copy)
// becomes T, and T becomes T.upold first. A rename leaves no half-written file
// whatever stops it, so each installed file is always the old or the new one,
// and which renames took place can be read off the disk: with the journal's
// list, what a cut batch leaves is enough to finish or undo it.
#include "account/install_files.h"

#include <cstdio>
#include <string>
#include <vector>

const char kInstall_CacheDir[] = "cache\\upfile\\";
const char kInstall_BatchFile[] = "upfile.bat";
const char kInstall_LockFile[] = "cache\\upfile\\upfile.lock";
const char kInstall_JobFile[] = "cache\\upfile\\upfile.job";
const char kInstall_SwapFile[] = "cache\\upfile\\upfile.swap";
const char kInstall_RunFile[] = "cache\\upfile\\upfile.run";
const char kInstall_PidFile[] = "cache\\upfile\\upfile.pid";
const char kInstall_NewSuffix[] = ".upnew";
const char kInstall_OldSuffix[] = ".upold";

std::vector<InstallTarget> Install_Targets(const JsonDoc& files)
{
    std::vector<InstallTarget> targets, program;
    for (int i = 0; i < files.GetCount(""); ++i) {
        JsonDoc entry = files.GetItem("", i);
        InstallTarget target{entry.GetText("file"), entry.GetText("md5")};
        // xcopy and move read a "/" as the start of a switch.
        for (char& c : target.file)
            if (c == '/') c = '\\';
        (_stricmp(target.file.c_str(), "tarvomi.exe") == 0 ? program : targets).push_back(target);
    }
    targets.insert(targets.end(), program.begin(), program.end());
    return targets;
}

namespace {
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }
std::string New_Of(const std::string& file) { return file + kInstall_NewSuffix; }
std::string Old_Of(const std::string& file) { return file + kInstall_OldSuffix; }
// Quietly: del asks before it empties a folder of that name, and nobody answers.
std::string Delete_Line(const std::string& path)
{
    return "if exist " + Quoted(path) + " del /q " + Quoted(path) + "\r\n";
}

// The lines that follow the wait, while the program is gone: the renames, the
// check, the cleanup, the undo and the drop of a staging no longer wanted.
std::string Batch_Swap(const std::vector<InstallTarget>& targets)
{
    const std::string job = Quoted(kInstall_JobFile), swap = Quoted(kInstall_SwapFile);
    // A moment more for the system to let go of the ended program's files. A
    // staged file that is gone was taken back (the update is given up).
    std::string text = "ping 127.0.0.1 -n 2 >nul\r\n";
    for (const InstallTarget& t : targets) text += "if not exist " + Quoted(New_Of(t.file)) + " goto upfile_drop\r\n";
    // From here on the journal says that renames may have taken place.
    text += "ren " + job + " upfile.swap\r\n"
            "if not exist " + swap + " goto upfile_drop\r\n";
    // The old file aside, the new one in its place; a file that is held cannot
    // be renamed, and then everything goes back.
    for (const InstallTarget& t : targets) {
        const std::string file = Quoted(t.file), fresh = Quoted(New_Of(t.file)), old = Quoted(Old_Of(t.file));
        text += "if exist " + file + " move /y " + file + " " + old + " >nul\r\n"
                "if exist " + file + " goto upfile_undo\r\n"
                "move /y " + fresh + " " + file + " >nul\r\n"
                "if not exist " + file + " goto upfile_undo\r\n";
    }
    // Each installed file is now its cache file (whose MD5 the program checked,
    // as it did the staged copy's): the sizes agree, or everything goes back.
    for (const InstallTarget& t : targets)
        text += "set upfile_size=\r\n"
                "for %%A in (" + Quoted(kInstall_CacheDir + t.md5) + ") do set upfile_size=%%~zA\r\n"
                "for %%A in (" + Quoted(t.file) + ") do if not \"%%~zA\"==\"%upfile_size%\" goto upfile_undo\r\n";
    for (const InstallTarget& t : targets) text += Delete_Line(Old_Of(t.file));
    text += "del /q " + swap + "\r\n"
            "goto :eof\r\n";
    // Undo, last first: the new file back to its staged name and the old one
    // back to its own; a file that the update brought (nothing kept) goes back
    // aside too. Only when every one is back do the staged copies go; until
    // then the journal stays for the next start of the program.
    text += ":upfile_undo\r\n";
    for (auto t = targets.rbegin(); t != targets.rend(); ++t) {
        const std::string file = Quoted(t->file), fresh = Quoted(New_Of(t->file)), old = Quoted(Old_Of(t->file));
        text += "if exist " + old + " if exist " + file + " move /y " + file + " " + fresh + " >nul\r\n"
                "if exist " + old + " move /y " + old + " " + file + " >nul\r\n"
                "if not exist " + fresh + " if exist " + file + " move /y " + file + " " + fresh + " >nul\r\n";
    }
    for (const InstallTarget& t : targets)
        text += "if exist " + Quoted(Old_Of(t.file)) + " goto :eof\r\n"
                "if not exist " + Quoted(New_Of(t.file)) + " goto :eof\r\n";
    text += "ren " + swap + " upfile.job\r\n";
    // Nothing was replaced, or everything is back: the staged copies go.
    text += ":upfile_drop\r\n";
    for (const InstallTarget& t : targets) text += Delete_Line(New_Of(t.file));
    text += Delete_Line(kInstall_JobFile) + "goto :eof\r\n";
    return text;
}
}  // namespace

std::string Install_BuildBatch(const JsonDoc& files, int waitSeconds)
{
    const std::vector<InstallTarget> targets = Install_Targets(files);
    std::string text = "@ping 127.0.0.1 -n 1\r\n@echo off\r\n";
    // cmd takes no network path for its current folder and starts in the
    // system's instead: the batch then goes into its own. Only then, since
    // Wine's cmd expands a "%" in the folder's name once more.
    text += "set upfile_net=\r\n"
            "if not exist upfile.bat (pushd \"%~dp0\" & set upfile_net=1)\r\n";
    // The run file stays open while the batch works: a start of the program
    // in the meantime leaves the update alone.
    text += "call :upfile_run >" + Quoted(kInstall_RunFile) + "\r\n"
            "goto upfile_start\r\n"
            ":upfile_run\r\n";
    // The program holds the lock file until its process has ended and the
    // system deletes it then: nothing is replaced while the program, its DLLs
    // or its single-instance guard are still there. A program that does not end
    // within the bound is brought to the front by the start below, unchanged.
    const std::string timeout = targets.empty() ? ":eof" : "upfile_drop";
    text += "set upfile_try=0\r\n"
            ":upfile_wait\r\n"
            "if not exist " + Quoted(kInstall_LockFile) + " goto upfile_ended\r\n"
            "set /a upfile_try+=1\r\n"
            "if %upfile_try% geq " + std::to_string(waitSeconds) + " goto " + timeout + "\r\n"
            "ping 127.0.0.1 -n 2 >nul\r\n"
            "goto upfile_wait\r\n"
            ":upfile_ended\r\n";
    text += targets.empty() ? "goto :eof\r\n" : Batch_Swap(targets);
    text += ":upfile_start\r\n" + Delete_Line(kInstall_RunFile) + Delete_Line(kInstall_PidFile);
    // From a network folder, the drive that pushd lent goes back first, and the
    // program starts from the network path itself.
    text += "if defined upfile_net (popd & start \"\" \"%~dp0tarvomi.exe\" & del \"%~f0\")\r\n";
    text += "start \"\" tarvomi.exe\r\n";
    text += "del upfile.bat\r\n";
    return text;
}

HANDLE Install_HoldLock(const char* path)
{
    CreateDirectoryA("cache", nullptr);
    CreateDirectoryA("cache\\upfile", nullptr);
    // Shared with nobody and deleted by the system when the last handle goes,
    // which is when the process ends, however it ends.
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

bool Install_WriteBatch(const std::string& text, const char* path)
{
    std::string temporary = std::string(path) + ".part";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size() && FlushFileBuffers(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (ok) {
        ok = MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        error = GetLastError();
    }
    if (!ok) DeleteFileA(temporary.c_str());
    SetLastError(error);  // the caller reports the step that failed, not the cleanup
    return ok;
}

namespace {
// A process's start time, which tells it from a later one under the same id.
bool Process_Started(HANDLE process, uint64_t* started)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
    *started = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return true;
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

namespace {
bool Path_Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HRESULT Last_Error()
{
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

int64_t File_Size(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The copy on the disk itself, not only in the system's buffers, before the
// batch may rename it into place: a power cut then leaves it whole.
bool File_Flush(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = FlushFileBuffers(file) != FALSE;
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return ok;
}

bool Is_Folder(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folders above a relative path, made one by one.
void Make_Parents(const std::string& file)
{
    for (size_t at = file.find('\\'); at != std::string::npos; at = file.find('\\', at + 1))
        CreateDirectoryA(file.substr(0, at).c_str(), nullptr);
}

// Deletes the files that exist; false when one of them stays.
bool Delete_All(const std::vector<std::string>& paths)
{
    bool ok = true;
    for (const std::string& path : paths)
        if (Path_Exists(path) && !DeleteFileA(path.c_str())) ok = false;
    return ok;
}

std::vector<std::string> Staged_Of(const std::vector<std::string>& files)
{
    std::vector<std::string> staged;
    for (const std::string& file : files) staged.push_back(New_Of(file));
    return staged;
}

std::vector<std::string> Files_Of(const std::vector<InstallTarget>& targets)
{
    std::vector<std::string> files;
    for (const InstallTarget& t : targets) files.push_back(t.file);
    return files;
}
}  // namespace

HRESULT Install_Stage(const JsonDoc& files)
{
    const std::vector<InstallTarget> targets = Install_Targets(files);
    if (targets.empty()) return 0;
    // An earlier update that the start of the program could not resolve: its
    // kept files are not to be touched.
    if (Path_Exists(kInstall_JobFile) || Path_Exists(kInstall_SwapFile))
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    // The journal comes first: a program that is stopped while it stages leaves
    // nothing that the next start does not find.
    std::string journal;
    for (const InstallTarget& t : targets) journal += t.file + "\r\n";
    if (!Install_WriteBatch(journal, kInstall_JobFile)) return Last_Error();
    HRESULT result = 0;
    for (const InstallTarget& t : targets) {
        const std::string cache = kInstall_CacheDir + t.md5, staged = New_Of(t.file);
        // A folder under one of the names would take the renames into it.
        if (Is_Folder(t.file) || Is_Folder(staged) || Is_Folder(Old_Of(t.file))) {
            result = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
            break;
        }
        Make_Parents(t.file);
        // A kept copy without a journal belongs to no update in hand (a cleanup
        // that did not go through): the batch needs the name free.
        DeleteFileA(Old_Of(t.file).c_str());
        if (!CopyFileA(cache.c_str(), staged.c_str(), FALSE) || !File_Flush(staged)) {
            result = Last_Error();
            break;
        }
        std::string digest;
        if (!Install_FileMd5(staged.c_str(), &digest) || _stricmp(digest.c_str(), t.md5.c_str()) != 0 ||
            File_Size(staged) != File_Size(cache)) {
            result = E_FAIL;
            break;
        }
    }
    if (result != 0) Install_Unstage(files);
    return result;
}

void Install_Unstage(const JsonDoc& files)
{
    Delete_All(Staged_Of(Files_Of(Install_Targets(files))));
    DeleteFileA(kInstall_JobFile);
}

namespace {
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

// The journal's lines; false when it is not there. Each must be a name the
// installer would have let through, else the file is none of ours.
bool Read_Journal(const char* path, std::vector<std::string>* files, bool* foreign)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (text.size() < (1u << 20) && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        files->push_back(text.substr(at, end - at));
        if (!Install_IsSafeFileName(files->back())) *foreign = true;
        at = end + 2;
    }
    return true;
}

// A staging to take back: the staged copies, then the journal.
bool Recover_Drop(const std::vector<std::string>& files)
{
    return Delete_All(Staged_Of(files)) && DeleteFileA(kInstall_JobFile);
}
}  // namespace

bool Install_Recover()
{
    std::vector<std::string> files;
    bool foreign = false;
    const bool swapping = Read_Journal(kInstall_SwapFile, &files, &foreign);
    const bool staged = !swapping && Read_Journal(kInstall_JobFile, &files, &foreign);
    if (!swapping && !staged && !Path_Exists(kInstall_RunFile)) return true;
    // The program that started the batch, or the batch, still runs: it sees
    // the update through itself.
    if (Held_Open(kInstall_LockFile) || Batch_Running()) return true;
    if (foreign) return false;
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
    if (!swapping) return !staged || Recover_Drop(files);
    // Every new file in place: only the old copies and the journal were left.
    bool allIn = true;
    for (const std::string& file : files)
        if (Path_Exists(New_Of(file))) allIn = false;
    if (allIn) {
        std::vector<std::string> old;
        for (const std::string& file : files) old.push_back(Old_Of(file));
        return Delete_All(old) && DeleteFileA(kInstall_SwapFile);
    }
    // Otherwise undo, as the batch does, last first.
    for (auto f = files.rbegin(); f != files.rend(); ++f) {
        const std::string& file = *f;
        if (Path_Exists(Old_Of(file))) {
            if (Path_Exists(file)) MoveFileExA(file.c_str(), New_Of(file).c_str(), 0);
            MoveFileExA(Old_Of(file).c_str(), file.c_str(), 0);
        } else if (!Path_Exists(New_Of(file)) && Path_Exists(file)) {
            MoveFileExA(file.c_str(), New_Of(file).c_str(), 0);  // a file the update brought
        }
    }
    for (const std::string& file : files)
        if (Path_Exists(Old_Of(file)) || !Path_Exists(New_Of(file))) return false;
    // Every installed file is the old one again: what is left is a staging.
    return MoveFileExA(kInstall_SwapFile, kInstall_JobFile, 0) && Recover_Drop(files);
}
