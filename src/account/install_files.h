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

// A server-given "file" text (GBK) that may reach a path and the batch file:
// a non-empty relative path inside the program directory, with no drive or UNC
// prefix, no leading separator, no empty or ".." segment, and none of the
// characters that quote, expand, chain or redirect in a batch line (" % ! ^ &
// | < >), nor : * ? or a control character.
bool Install_IsSafeFileName(std::string_view file);
// Exactly 32 hexadecimal characters, either case.
bool Install_IsMd5Text(std::string_view md5);
// Only web addresses are fetched: "http://" or "https://" (any case), no
// space or control character.
bool Install_IsFetchableUrl(std::string_view url);
// Every entry of the file list is an object whose "file", "md5" and "url"
// pass the checks above: -1, else the index of the first that fails.
int Install_FirstBadEntry(const JsonDoc& files);

// The upper-case MD5 of the file's whole content; false when it cannot be read.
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

// The batch file's text for the entries left to install: a short pause, one
// copy line per entry (cache file over the installed one), the restart and the
// batch deleting itself; lines end in CR LF.
std::string Install_BuildBatch(const JsonDoc& files);
// Writes the text whole under a temporary name, then puts it in place, so that
// no half-written batch file is ever there to run. False on any failure.
bool Install_WriteBatch(const std::string& text, const char* path = kInstall_BatchFile);
