// The installer's file work, apart from its window: the checks on the server's
// file entries, MD5 of files on disk, size and name texts, the download with
// its status callback, the staging of the new files, the batch file that puts
// them in place, and the recovery of an update that a batch left halfway.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/json_doc.h"

// Where downloaded files wait, named by their "md5" text.
extern const char kInstall_CacheDir[];    // "cache\upfile\"
extern const char kInstall_BatchFile[];   // "upfile.bat"
// Held by the program from the staging of the new files until its process ends.
extern const char kInstall_LockFile[];    // "cache\upfile\upfile.lock"
// How long the batch waits for the program to end, in seconds.
const int kInstall_WaitSeconds = 30;

// A server-given "file" text (GBK) that may reach a path and the batch file:
// a non-empty relative path inside the program directory, with no drive or UNC
// prefix, no leading separator, no empty or ".." segment, no segment that ends
// in a dot or a space or names a device (CON, NUL, COM3.txt, ...), and none of
// the characters that quote, expand, chain or redirect in a batch line (" % ! ^
// & | < >), nor : * ? or a control character.
bool Install_IsSafeFileName(std::string_view file);
// Exactly 32 hexadecimal characters, either case.
bool Install_IsMd5Text(std::string_view md5);
// "https://" in any case.
bool Install_IsHttps(std::string_view url);
// Only web addresses are fetched: "http://" or "https://" (any case), no
// space or control character; with httpsOnly (the list came over https) only
// "https://", so that no file comes over a weaker connection than its digest.
bool Install_IsFetchableUrl(std::string_view url, bool httpsOnly = false);
// Every entry of the file list is an object whose "file", "md5" and "url"
// pass the checks above, and no two name one file (in any case, with either
// separator), nor does a "file" end in the staging suffixes below, which would
// make one entry's staged or kept copy another's installed file: -1, else the
// index of the first that fails.
int Install_FirstBadEntry(const JsonDoc& files, bool httpsOnly = false);

// The upper-case MD5 of the file's whole content, read in pieces; false when
// it cannot be read.
bool Install_FileMd5(const char* path, std::string* upperHex);

// "1.5MB", "768KB", "1024KB" (exactly 1048576 bytes), "2.25GB".
std::string InstallWnd_FormatSize(int bytes);
// The part after the last separator (the whole text when there is none).
std::string InstallWnd_GetFileName(std::string_view path, std::string_view separator);

// Progress routine of a download: bytes so far and in all, signed 32-bit;
// answers 0 to go on (or a failure code to stop).
using InstallProgressFn = HRESULT (*)(int downloaded, int total);
// Drops the address from the system's URL cache, then downloads it to the path;
// the download's result (0 on success). The system's cache keeps nothing of it
// afterwards, whole or broken off.
HRESULT InstallWnd_DownloadFile(const char* url, const char* path, InstallProgressFn progress);
// The download in hand: its address and, once the system names it, the file
// of the system's cache that it fills. Held open while the download runs.
extern const char kInstall_FetchFile[];   // "cache\upfile\upfile.get"
// What a download that never came back (the program was ended during it)
// left in the system's cache goes: a file the cache does not list, which
// nothing else would remove. Nothing is done while a download holds the record.
void Install_DropCutDownload();

// The batch file's text for the entries left to install (already staged by
// Install_Stage, whose journal says which of them had an installed file),
// lines ending in CR LF. It waits, bounded by waitSeconds, until the lock file
// is gone (the program has ended); then it puts each staged file in place by
// one rename over the installed one, in the order of Install_Targets, so that
// the installed name always holds the old file or the new one; a rename that
// fails puts the kept copies back the same way. The kept copies go once every
// installed file has the size of its cache file. It ends starting
// "tarvomi.exe" (the new one, or the old one after an undo) and deleting itself.
// It holds the run file open while it works; a network-path folder, which cmd
// refuses as its current one, it enters itself.
std::string Install_BuildBatch(const JsonDoc& files, int waitSeconds = kInstall_WaitSeconds);
// Creates the lock file (and the cache folders) for the batch to wait on: the
// handle is to be kept open until the process ends; INVALID_HANDLE_VALUE on failure.
HANDLE Install_HoldLock(const char* path = kInstall_LockFile);
// Writes the text whole under a temporary name, then puts it in place, so that
// no half-written batch file (or journal) is ever there to read. False on any
// failure, with the failing step's error as the last error.
bool Install_WriteBatch(const std::string& text, const char* path = kInstall_BatchFile);

// ---- the hand-over to the batch, and what a cut one leaves behind ----
// The journal of an update in hand: the installed files it replaces, one a
// line in swap order, each after its kind and a "*" (a character no checked
// name holds). Under the first name from staging until the batch starts
// renaming, under the second from then until it is done, and under the third
// while renames are being undone.
extern const char kInstall_JobFile[];     // "cache\upfile\upfile.job"
extern const char kInstall_SwapFile[];    // "cache\upfile\upfile.swap"
extern const char kInstall_UndoFile[];    // "cache\upfile\upfile.undo"
// Held open by the batch while it runs.
extern const char kInstall_RunFile[];     // "cache\upfile\upfile.run"
// Which process runs the batch: its id and start time, written by whoever
// started it; deleted by the batch at its end.
extern const char kInstall_PidFile[];     // "cache\upfile\upfile.pid"
// Written by a start that hands a cut update to a batch to resolve once it
// has ended; the start after it shows what is still unresolved instead of
// handing it over again.
extern const char kInstall_AgainFile[];   // "cache\upfile\upfile.again"
// The new file waits beside the installed one under this suffix, and a copy of
// the installed one under the other until the update is through.
extern const char kInstall_NewSuffix[];   // ".upnew"
extern const char kInstall_OldSuffix[];   // ".upold"

// What an entry replaces, as the staging found it: an installed file, of which
// a copy is kept (read-only, which the batch lifts for its rename and an undo
// sets again), or nothing (the update brings the file).
enum InstallKind : char {
    INSTALL_KEPT = 'o',
    INSTALL_KEPT_READONLY = 'r',
    INSTALL_ADDED = 'n',
};
// An entry as the batch works with it: the installed file (system separators),
// the "md5" text that names its cache file, and its kind once staged.
struct InstallTarget {
    std::string file;
    std::string md5;
    char kind = INSTALL_KEPT;
};
// The entries in the order the batch replaces them: the list's own, with the
// program itself last. Until the very end a start finds the old program, which
// undoes a cut update; once the program is new, every other file is too.
std::vector<InstallTarget> Install_Targets(const JsonDoc& files);
// Writes the journal, then copies each entry's cache file beside its installed
// file, and the installed file beside it too, checking each copy's MD5 and size,
// flushed to the disk. 0 when every one is staged; else nothing staged is left
// and the answer is the failing step's HRESULT (a full disk:
// HRESULT_FROM_WIN32(ERROR_DISK_FULL)), or E_FAIL for a copy that came out wrong.
HRESULT Install_Stage(const JsonDoc& files);
// Takes back what Install_Stage left, when no batch will run: the copies and
// the journal.
void Install_Unstage(const JsonDoc& files);

// The journal's entries at that path; false when it is not there. Damaged
// when a line is none the installer writes (its name would not pass the
// checks, or its kind is unknown), or there is none.
bool Install_ReadJournal(const char* path, std::vector<InstallTarget>* targets, bool* damaged);
// The batch that only undoes the journal's update (in its swap or undo phase)
// once the program has ended, then starts it again.
std::string Install_BuildUndoBatch(const std::vector<InstallTarget>& targets,
                                   int waitSeconds = kInstall_WaitSeconds);
// Deletes the file, read-only or not; true when it is gone.
bool Install_DeleteFile(const std::string& path);
// Writes the record of the batch's process into the program directory given.
bool Install_RecordBatch(HANDLE process, const wchar_t* directory);

// What the start of the program made of an update that a batch left halfway.
struct InstallRecovery {
    enum State {
        kDone,     // nothing was left, or it is finished or undone: the program may run
        kRestart,  // a module this process has loaded must be put back: see Install_ResolveAfterExit
        kHeld,     // a file that must be put back is held by another process: `file`
        kDamaged,  // the journal is not one the installer wrote: `file` names it
    };
    State state = kDone;
    std::string file;
    explicit operator bool() const { return state == kDone; }
};
// At the start of the program, before anything else: an update that a batch
// left halfway (killed, power lost) is finished or undone from what is on disk.
// Nothing is done while the program that started the batch, or the batch,
// still runs. An undo that would put back a module of this very process
// (its program or a DLL it has loaded) is left whole to a batch (kRestart);
// one that a start after such a batch still finds undone is kHeld. What is not
// resolved stays for the next start.
InstallRecovery Install_Recover();
// For kRestart: takes the lock for the rest of the process, writes and starts
// the batch that undoes the update once this process has ended and then
// starts the program again. False when it could not (nothing is started).
bool Install_ResolveAfterExit();
// The box's text for a recovery that did not resolve (GBK).
std::string Install_UnfinishedText(const InstallRecovery& recovery);
