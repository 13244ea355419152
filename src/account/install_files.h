// The installer's file work, apart from its window: the checks on the server's
// file entries, MD5 of files on disk, size and name texts, the download with
// its status callback, and the text and writing of the batch file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "service/json_doc.h"

// Where downloaded files wait, named by their "md5" text.
extern const char kInstall_CacheDir[];    // "cache\upfile\"
extern const char kInstall_BatchFile[];   // "upfile.bat"
// Held by the program from the batch's start until its process ends.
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
// pass the checks above: -1, else the index of the first that fails.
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
// the download's result (0 on success).
HRESULT InstallWnd_DownloadFile(const char* url, const char* path, InstallProgressFn progress);

// The batch file's text for the entries left to install, lines ending in CR
// LF: a short pause; a wait, bounded by waitSeconds, until the lock file is
// gone (the program has ended); a copy of each installed file; one copy line
// per entry (cache file over the installed one), each checked; on a failed
// copy the files already replaced put back; then the restart (the new program
// after every copy went through, else the old one) and the batch deleting itself.
std::string Install_BuildBatch(const JsonDoc& files, int waitSeconds = kInstall_WaitSeconds);
// Creates the lock file (and the cache folders) for the batch to wait on: the
// handle is to be kept open until the process ends; INVALID_HANDLE_VALUE on failure.
HANDLE Install_HoldLock(const char* path = kInstall_LockFile);
// Writes the text whole under a temporary name, then puts it in place, so that
// no half-written batch file is ever there to run. False on any failure.
bool Install_WriteBatch(const std::string& text, const char* path = kInstall_BatchFile);
