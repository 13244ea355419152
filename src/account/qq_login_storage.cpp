// What the sign-in window keeps outside itself: the web view's storage directory
// under the temporary directory, and the window's icon.
#include <olectl.h>
#include <windows.h>

#include <cstring>

#include "account/qq_login.h"

namespace {
// The tail every storage directory ends in; QqLogin_DeleteStorage refuses any path without it, so
// it deletes only directories shaped like those QqLogin_StorageDir builds.
const char kStorageTail[] = "\\wkeBrowser\\";

// A tail longer than the text answers false before compare runs, so compare never starts before
// the text's beginning.
bool Ends_With(const std::string& text, const char* tail)
{
    size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// "X:\..." or "\\server\share\...", with no "." or ".." step that could climb out.
bool Is_PlainAbsolute(const std::string& path)
{
    // The drive form needs a letter, a colon and a backslash, as in "C:\". The UNC form refuses a
    // third backslash and the "\\?\" and "\\.\" prefixes.
    bool drive = path.size() >= 3 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
    bool unc = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\' && path[2] != '?' &&
               path[2] != '.';
    if (!drive && !unc) return false;
    if (path.find('/') != std::string::npos) return false;
    // Steps are scanned from just past the root. "C:\a\..\b" splits into "a", "..", "b" and is
    // refused. Empty steps from doubled or trailing backslashes pass.
    size_t start = drive ? 3 : 2;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(start, end - start);
        if (step == "." || step == "..") return false;
        start = end + 1;
    }
    return true;
}

// Deletes a directory's contents and then the directory. A reparse point (a
// junction, a symbolic link) is removed as a link, never entered.
void Tree_Delete(const std::string& dir)
{
    // A missing path or a plain file returns here and nothing is deleted.
    DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    // A reparse point skips the listing and goes straight to RemoveDirectoryA, which removes the
    // link and leaves its target untouched.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..")) continue;
                std::string path = dir + "\\" + found.cFileName;
                DWORD a = found.dwFileAttributes;
                // The read-only bit is cleared first, because DeleteFileA fails on a read-only
                // file.
                if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
                // Real subdirectories recurse. Linked directories are only unlinked. Everything
                // else is deleted as a file.
                if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
                    Tree_Delete(path);
                else if (a & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryA(path.c_str());
                else
                    DeleteFileA(path.c_str());
            } while (FindNextFileA(find, &found));
            FindClose(find);
        }
    }
    // Failures along the way are not reported; the caller finds out the result by testing whether
    // dir still exists.
    RemoveDirectoryA(dir.c_str());
}
}  // namespace

std::string Path_GetTemp()
{
    char buffer[260];
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    // GetTempPathA answers with the size it needs when the path does not fit, so any n of 260 or
    // more means nothing usable was written.
    if (n == 0 || n >= sizeof buffer) return std::string();  // failed, or truncated
    std::string path(buffer, n);
    // A closing separator lets an application id be appended as a child directory.
    if (path.back() != '\\') path += '\\';
    return path;
}

std::string QqLogin_StorageDir(const std::string& appId)
{
    std::string temp = Path_GetTemp();
    // An empty part gives "" rather than a tail-shaped directory directly under the temporary
    // root.
    if (temp.empty() || appId.empty()) return std::string();
    // For example, temp "C:\Temp\" and appId "123" give "C:\Temp\123\wkeBrowser\".
    return temp + appId + kStorageTail;
}

bool QqLogin_DeleteStorage(const std::string& dir)
{
    // "C:\Temp\123\wkeBrowser\" passes both checks. A relative "x\wkeBrowser\", or any path with a
    // ".." step, is refused and nothing is touched.
    if (!Ends_With(dir, kStorageTail) || !Is_PlainAbsolute(dir)) return false;
    std::string path = dir.substr(0, dir.size() - 1);  // without the trailing backslash
    Tree_Delete(path);
    // True only when the directory is absent afterwards, including when it never existed.
    return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

HICON Icon_FromImageBytes(const void* bytes, size_t length)
{
    // The upper bound keeps length within the LONG that OleLoadPicture takes.
    if (!bytes || length == 0 || length > 0x7FFFFFFF) return nullptr;
    // CreateStreamOnHGlobal reads from an HGLOBAL, so the bytes are copied into one. With FALSE
    // the stream does not own the block, and GlobalFree below frees it.
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, length);
    if (!memory) return nullptr;
    memcpy(reinterpret_cast<void*>(memory), bytes, length);
    // COM is uninitialised only when this call succeeded. A thread already in another apartment
    // mode gets a failure and is left as it was.
    HRESULT com = CoInitialize(nullptr);
    HICON icon = nullptr;
    IStream* stream = nullptr;
    if (SUCCEEDED(CreateStreamOnHGlobal(memory, FALSE, &stream))) {
        IPicture* picture = nullptr;
        if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(length), FALSE, IID_IPicture,
                                     reinterpret_cast<void**>(&picture)))) {
            SHORT type = 0;
            OLE_HANDLE handle = 0;
            if (SUCCEEDED(picture->get_Type(&type)) && SUCCEEDED(picture->get_Handle(&handle)) && handle) {
                // OLE_HANDLE is a 32-bit value; it is widened back to a pointer-sized handle.
                HANDLE h = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle));
                if (type == PICTYPE_ICON) {
                    // The icon is copied so that it does not depend on the picture released below.
                    icon = CopyIcon(static_cast<HICON>(h));
                } else if (type == PICTYPE_BITMAP) {
                    // A bitmap handle is no icon: make one whose colour and mask it is.
                    HBITMAP copy = static_cast<HBITMAP>(CopyImage(h, IMAGE_BITMAP, 0, 0, LR_COPYRETURNORG));
                    if (copy) {
                        // The same bitmap serves as colour and as mask, with fIcon TRUE and no
                        // hotspot.
                        ICONINFO info{TRUE, 0, 0, copy, copy};
                        icon = CreateIconIndirect(&info);
                        // CreateIconIndirect keeps its own copies of the bitmaps, so the temporary
                        // copy is freed. When CopyImage handed back the picture's own handle, that
                        // handle is left to the picture.
                        if (copy != h) DeleteObject(copy);
                    }
                }
            }
            picture->Release();
        }
        stream->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    // The stream and the picture are released first, so nothing reads the block once it is freed.
    GlobalFree(memory);
    return icon;
}
