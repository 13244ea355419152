// The hand-over from the installer to the batch file: the new files staged
// beside the installed ones, with a copy of each installed one, and checked;
// the journal; and the batch that puts them in place by renames.
//
// Every replacement is one rename within one folder over the installed name:
// T.upnew (the checked copy) becomes T, which the file system does in one
// step, so T holds the old file or the new one at every instant and a program
// or DLL is never missing, whatever stops the batch. An undo renames the kept
// copy T.upold over T the same way; a file that the update brought is deleted.
// Which renames took place can be read off the disk: with the journal's list
// and its phase (the journal's name), what a cut batch leaves is enough to
// finish or undo it (install_recover.cpp).
#include "account/install_files.h"

#include <cstdio>
#include <string>
#include <vector>

const char kInstall_CacheDir[] = "cache\\upfile\\";
const char kInstall_BatchFile[] = "upfile.bat";
const char kInstall_LockFile[] = "cache\\upfile\\upfile.lock";
const char kInstall_JobFile[] = "cache\\upfile\\upfile.job";
const char kInstall_SwapFile[] = "cache\\upfile\\upfile.swap";
const char kInstall_UndoFile[] = "cache\\upfile\\upfile.undo";
const char kInstall_RunFile[] = "cache\\upfile\\upfile.run";
const char kInstall_PidFile[] = "cache\\upfile\\upfile.pid";
const char kInstall_AgainFile[] = "cache\\upfile\\upfile.again";
const char kInstall_NewSuffix[] = ".upnew";
const char kInstall_OldSuffix[] = ".upold";

std::vector<InstallTarget> Install_Targets(const JsonDoc& files)
{
    std::vector<InstallTarget> targets, program;
    for (int i = 0; i < files.GetCount(""); ++i) {
        JsonDoc entry = files.GetItem("", i);
        InstallTarget target{entry.GetText("file"), entry.GetText("md5")};
        // move and del read a "/" as the start of a switch.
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
bool Kept(const InstallTarget& t) { return t.kind != INSTALL_ADDED; }
// Quietly (del asks before it empties a folder of that name, and nobody
// answers), and read-only files too.
std::string Delete_Line(const std::string& path)
{
    return "if exist " + Quoted(path) + " del /f /q " + Quoted(path) + "\r\n";
}

// Back to what was there before the update, last first: the kept copy over a
// file that was replaced, a file that the update brought deleted, the
// read-only mark set again. Only when every one is back does the journal say
// "staged", and the copies go; until then it stays for the next start.
std::string Batch_Undo(const std::vector<InstallTarget>& targets)
{
    const std::string swap = Quoted(kInstall_SwapFile), undo = Quoted(kInstall_UndoFile);
    std::string text = ":upfile_undo\r\n"
                       "if exist " + swap + " ren " + swap + " upfile.undo\r\n"
                       "if not exist " + undo + " goto :eof\r\n";
    for (auto t = targets.rbegin(); t != targets.rend(); ++t) {
        const std::string file = Quoted(t->file), fresh = Quoted(New_Of(t->file)), old = Quoted(Old_Of(t->file));
        if (Kept(*t)) {
            text += "if exist " + old + " if not exist " + fresh + " move /y " + old + " " + file + " >nul\r\n";
            if (t->kind == INSTALL_KEPT_READONLY) text += "attrib +r " + file + " >nul\r\n";
        } else {
            text += "if not exist " + fresh + " if exist " + file + " del /f /q " + file + "\r\n";
        }
    }
    for (const InstallTarget& t : targets) {
        const std::string file = Quoted(t.file), fresh = Quoted(New_Of(t.file)), old = Quoted(Old_Of(t.file));
        text += Kept(t) ? "if exist " + old + " if not exist " + fresh + " goto :eof\r\n"
                        : "if not exist " + fresh + " if exist " + file + " goto :eof\r\n";
    }
    return text + "ren " + undo + " upfile.job\r\n";
}

// Nothing was replaced, or everything is back: the staged and kept copies go.
std::string Batch_Drop(const std::vector<InstallTarget>& targets)
{
    std::string text = ":upfile_drop\r\n";
    for (const InstallTarget& t : targets) {
        if (Kept(t)) text += Delete_Line(Old_Of(t.file));
        text += Delete_Line(New_Of(t.file));
    }
    return text + Delete_Line(kInstall_JobFile) + "goto :eof\r\n";
}

// The lines that follow the wait, while the program is gone: the renames, the
// check, the cleanup, then the undo and the drop of a staging no longer wanted.
std::string Batch_Swap(const std::vector<InstallTarget>& targets)
{
    const std::string swap = Quoted(kInstall_SwapFile);
    // A moment more for the system to let go of the ended program's files. A
    // staged or kept copy that is gone was taken back (the update is given up).
    std::string text = "ping 127.0.0.1 -n 2 >nul\r\n";
    for (const InstallTarget& t : targets) {
        text += "if not exist " + Quoted(New_Of(t.file)) + " goto upfile_drop\r\n";
        if (Kept(t)) text += "if not exist " + Quoted(Old_Of(t.file)) + " goto upfile_drop\r\n";
    }
    // From here on the journal says that renames may have taken place.
    text += "ren " + Quoted(kInstall_JobFile) + " upfile.swap\r\n"
            "if not exist " + swap + " goto upfile_drop\r\n";
    // Each new file over the installed one in one rename; one that is held
    // stays where it is, and then everything goes back. The system refuses a
    // rename over a read-only file: its mark goes first (the kept copy is the
    // file as it was, and an undo sets the mark again).
    for (const InstallTarget& t : targets) {
        const std::string file = Quoted(t.file), fresh = Quoted(New_Of(t.file));
        if (t.kind == INSTALL_KEPT_READONLY) text += "attrib -r " + file + " >nul\r\n";
        text += "move /y " + fresh + " " + file + " >nul\r\n"
                "if exist " + fresh + " goto upfile_undo\r\n";
    }
    // Each installed file is now its cache file (whose MD5 the program checked,
    // as it did the staged copy's): the sizes agree, or everything goes back.
    for (const InstallTarget& t : targets)
        text += "set upfile_size=\r\n"
                "for %%A in (" + Quoted(kInstall_CacheDir + t.md5) + ") do set upfile_size=%%~zA\r\n"
                "for %%A in (" + Quoted(t.file) + ") do if not \"%%~zA\"==\"%upfile_size%\" goto upfile_undo\r\n";
    for (const InstallTarget& t : targets)
        if (Kept(t)) text += Delete_Line(Old_Of(t.file));
    text += "del /q " + swap + "\r\n"
            "goto :eof\r\n";
    return text + Batch_Undo(targets) + Batch_Drop(targets);
}

// The start of every batch: the folder, the run file held while it works, and
// the wait for the program to end, bounded by waitSeconds, after which it goes
// to `timeout`.
std::string Batch_Head(int waitSeconds, const std::string& timeout)
{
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
    // or its single-instance guard are still there.
    text += "set upfile_try=0\r\n"
            ":upfile_wait\r\n"
            "if not exist " + Quoted(kInstall_LockFile) + " goto upfile_ended\r\n"
            "set /a upfile_try+=1\r\n"
            "if %upfile_try% geq " + std::to_string(waitSeconds) + " goto " + timeout + "\r\n"
            "ping 127.0.0.1 -n 2 >nul\r\n"
            "goto upfile_wait\r\n"
            ":upfile_ended\r\n";
    return text;
}

// The end of every batch: the program started again, the batch gone.
std::string Batch_Tail()
{
    std::string text = ":upfile_start\r\n" + Delete_Line(kInstall_RunFile) + Delete_Line(kInstall_PidFile);
    // From a network folder, the drive that pushd lent goes back first, and the
    // program starts from the network path itself.
    text += "if defined upfile_net (popd & start \"\" \"%~dp0tarvomi.exe\" & del \"%~f0\")\r\n";
    text += "start \"\" tarvomi.exe\r\n";
    text += "del upfile.bat\r\n";
    return text;
}

// The journal's line of an entry: its kind, then its file.
std::string Journal_Line(const InstallTarget& t) { return std::string(1, t.kind) + "*" + t.file + "\r\n"; }

std::vector<InstallTarget> Journal_Targets(const std::string& text, bool* damaged)
{
    std::vector<InstallTarget> targets;
    *damaged = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        InstallTarget t;
        const size_t star = line.find('*');
        // A line of the version before this one names its file alone; it kept
        // every installed file aside, and a file it brought may stay after an undo.
        t.file = star == std::string::npos ? line : line.substr(star + 1);
        if (star != std::string::npos) t.kind = star == 1 ? line[0] : '?';
        if ((t.kind != INSTALL_KEPT && t.kind != INSTALL_KEPT_READONLY && t.kind != INSTALL_ADDED) ||
            !Install_IsSafeFileName(t.file))
            *damaged = true;
        targets.push_back(t);
    }
    if (targets.empty()) *damaged = true;
    return targets;
}
}  // namespace

bool Install_ReadJournal(const char* path, std::vector<InstallTarget>* targets, bool* damaged)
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
    *targets = Journal_Targets(text, damaged);
    return true;
}

std::string Install_BuildBatch(const JsonDoc& files, int waitSeconds)
{
    std::vector<InstallTarget> targets = Install_Targets(files);
    // Each entry's kind as the staging wrote it down.
    std::vector<InstallTarget> staged;
    bool damaged = false;
    if (!targets.empty() && Install_ReadJournal(kInstall_JobFile, &staged, &damaged) && !damaged)
        for (InstallTarget& t : targets)
            for (const InstallTarget& s : staged)
                if (_stricmp(s.file.c_str(), t.file.c_str()) == 0) t.kind = s.kind;
    // A program that does not end within the bound is brought to the front by
    // the start below, unchanged.
    std::string text = Batch_Head(waitSeconds, targets.empty() ? ":eof" : "upfile_drop");
    text += targets.empty() ? "goto :eof\r\n" : Batch_Swap(targets);
    return text + Batch_Tail();
}

std::string Install_BuildUndoBatch(const std::vector<InstallTarget>& targets, int waitSeconds)
{
    // Whatever the wait comes to, the update stays as it is for the next start.
    std::string text = Batch_Head(waitSeconds, ":eof");
    text += "ping 127.0.0.1 -n 2 >nul\r\n"
            "goto upfile_undo\r\n";
    return text + Batch_Undo(targets) + Batch_Drop(targets) + Batch_Tail();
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

bool Install_DeleteFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileA(path.c_str()) != FALSE;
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

// A copy flushed to the disk whose content is the source's, checked by MD5 and
// size, writable whatever the source's marks (the batch deletes it, and a
// read-only mark would make it refuse); 0 or the failing step's HRESULT.
HRESULT Copy_Checked(const std::string& from, const std::string& to, const std::string& md5)
{
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return Last_Error();
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!File_Flush(to)) return Last_Error();
    std::string digest;
    if (!Install_FileMd5(to.c_str(), &digest) || _stricmp(digest.c_str(), md5.c_str()) != 0 ||
        File_Size(to) != File_Size(from))
        return E_FAIL;
    return 0;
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
}  // namespace

HRESULT Install_Stage(const JsonDoc& files)
{
    std::vector<InstallTarget> targets = Install_Targets(files);
    if (targets.empty()) return 0;
    // An earlier update that the start of the program could not resolve: its
    // kept files are not to be touched.
    if (Path_Exists(kInstall_JobFile) || Path_Exists(kInstall_SwapFile) ||
        Path_Exists(kInstall_UndoFile))
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    // The journal comes first: a program that is stopped while it stages leaves
    // nothing that the next start does not find.
    std::string journal;
    for (InstallTarget& t : targets) {
        const DWORD attributes = GetFileAttributesA(t.file.c_str());
        t.kind = attributes == INVALID_FILE_ATTRIBUTES         ? INSTALL_ADDED
                 : (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? INSTALL_KEPT_READONLY
                                                               : INSTALL_KEPT;
        journal += Journal_Line(t);
    }
    if (!Install_WriteBatch(journal, kInstall_JobFile)) return Last_Error();
    HRESULT result = 0;
    for (const InstallTarget& t : targets) {
        const std::string staged = New_Of(t.file), old = Old_Of(t.file);
        // A folder under one of the names would take the renames into it.
        if (Is_Folder(t.file) || Is_Folder(staged) || Is_Folder(old)) {
            result = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
            break;
        }
        Make_Parents(t.file);
        // A kept copy without a journal belongs to no update in hand (a cleanup
        // that did not go through): the name is wanted again.
        Install_DeleteFile(old);
        result = Copy_Checked(kInstall_CacheDir + t.md5, staged, t.md5);
        if (result != 0) break;
        // The installed file as it is, for an undo: never renamed away, so that
        // its name is never empty.
        if (Kept(t)) {
            std::string digest;
            result = Install_FileMd5(t.file.c_str(), &digest) ? Copy_Checked(t.file, old, digest) : Last_Error();
            if (result != 0) break;
        }
    }
    if (result != 0) Install_Unstage(files);
    return result;
}

void Install_Unstage(const JsonDoc& files)
{
    for (const InstallTarget& t : Install_Targets(files)) {
        Install_DeleteFile(New_Of(t.file));
        Install_DeleteFile(Old_Of(t.file));
    }
    DeleteFileA(kInstall_JobFile);
}
