// Helpers of the update prompt and installer tests: kit windows by layout,
// object info, a private working directory standing in for the program
// directory, and the init answer loaded from the fake service.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "fake_api.h"
#include "xcgui.h"

extern const wchar_t kUpdateLayout[];
extern const wchar_t kInstallLayout[];
extern const wchar_t kMainLayout[];
extern const wchar_t kMsgBoxLayout[];

// The visible kit window built from that layout; 0 when none shows in time.
HWINDOW UpdateTest_WaitWindow(const wchar_t* layout, int timeoutMs = 10000);
bool UpdateTest_HasWindow(const wchar_t* layout);
// Waits until no window of that layout is left.
bool UpdateTest_WaitGone(const wchar_t* layout, int timeoutMs = 10000);
// Closes every kit window but the host's.
void UpdateTest_CloseAll(HWINDOW keep);
// Saves the kit window as the kit draws it to shots/<name>.png (other tests'
// windows on the shared screen cannot get in the way).
bool UpdateTest_Shot(HWINDOW window, const wchar_t* name);
// The named object's info (zeroed when there is none).
XTEST_OBJECT_INFO UpdateTest_Info(const wchar_t* name);

// A fresh directory under the temporary folder (or under parent, its name
// starting with the given one), made the current directory (the program works
// relative to it); the destructor goes back and removes it.
class UpdateTest_WorkDir {
public:
    UpdateTest_WorkDir();
    UpdateTest_WorkDir(const std::wstring& parent, const std::wstring& name);
    ~UpdateTest_WorkDir();
    UpdateTest_WorkDir(const UpdateTest_WorkDir&) = delete;
    UpdateTest_WorkDir& operator=(const UpdateTest_WorkDir&) = delete;
    const std::wstring& Path() const { return m_path; }
    bool Ok() const { return !m_path.empty(); }

private:
    std::wstring m_previous;
    std::wstring m_path;
};

// A small disk: a tmpfs of that many MiB mounted for the test at a fresh
// folder (reached as Z:\tmp\...), unmounted and removed by the destructor
// whatever the test did. Not Ok() where the machine refuses the mount, and Why() says so.
class UpdateTest_SmallDisk {
public:
    explicit UpdateTest_SmallDisk(int megabytes);
    ~UpdateTest_SmallDisk();
    UpdateTest_SmallDisk(const UpdateTest_SmallDisk&) = delete;
    UpdateTest_SmallDisk& operator=(const UpdateTest_SmallDisk&) = delete;
    bool Ok() const { return m_mounted; }
    // Why it is not Ok().
    const std::string& Why() const { return m_why; }
    const std::wstring& Path() const { return m_path; }
    // Bytes still free on it.
    unsigned long long Free() const;
    // A file that takes all but `leave` bytes of what is free.
    bool Fill(const std::string& path, unsigned long long leave) const;

private:
    std::wstring m_path;
    std::string m_unix;
    std::string m_why;
    bool m_mounted = false;
};

// A network share as Wine offers one: \\<server>\share is the folder
// dosdevices\unc\<server>\share of the prefix. Removed by the destructor.
// Not Ok() outside Wine.
class UpdateTest_NetShare {
public:
    UpdateTest_NetShare();
    ~UpdateTest_NetShare();
    UpdateTest_NetShare(const UpdateTest_NetShare&) = delete;
    UpdateTest_NetShare& operator=(const UpdateTest_NetShare&) = delete;
    bool Ok() const { return !m_unc.empty(); }
    const std::wstring& Unc() const { return m_unc; }

private:
    std::wstring m_local, m_unc;
};

// Removes a folder with everything in it.
void UpdateTest_RemoveTree(const std::wstring& path);

// A file's bytes, "<missing>" when it cannot be read; writing creates the folders.
std::string UpdateTest_ReadFile(const std::string& path);
bool UpdateTest_WriteFile(const std::string& path, const std::string& bytes);
bool UpdateTest_Exists(const std::string& path);
// A text's lines (CR LF ends them; the last may lack it).
std::vector<std::string> UpdateTest_Lines(const std::string& text);

// One file of an update as the batch tests lay it out: the installed file
// with its old bytes (none when the update brings it), and the new bytes.
struct UpdateTest_File {
    std::string file;  // as listed, "/" separators
    std::string oldBytes, newBytes;
    bool existed;
};
// Writes each installed old file and each new one into the cache under its
// digest, as the installer leaves them once every download is through, in the
// current directory; answers the file list ("[...]" JSON text).
std::string UpdateTest_LayOut(const std::vector<UpdateTest_File>& files);
// "old" or "new" when every installed file is that version, else a text that
// says which file is neither or which files disagree.
std::string UpdateTest_Version(const std::vector<UpdateTest_File>& files);
// What an update in hand leaves beside the installed files and in the cache
// (staged and kept copies, the journal, the run file); "" when nothing.
std::string UpdateTest_Leftovers(const std::vector<UpdateTest_File>& files);

// The init answer as the init check gets it: queues the variants (a JSON array
// text) for "client/init.php", requests it and parses it into g_jsonInit.
bool UpdateTest_LoadInit(FakeApi& api, const std::string& variantsJson);
// Exactly what the fake serves under /files/<rel>; "" on failure.
std::string UpdateTest_Served(FakeApi& api, const std::string& rel);
// How many requests the fake logged whose path starts with the prefix.
int UpdateTest_Requests(FakeApi& api, const std::string& pathPrefix);
// UTF-8 (test source text) to UTF-16.
std::wstring UpdateTest_Wide(const std::string& utf8);
