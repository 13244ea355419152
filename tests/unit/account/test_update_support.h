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

// A fresh directory under the temporary folder, made the current directory
// (the program works relative to it); the destructor goes back and removes it.
class UpdateTest_WorkDir {
public:
    UpdateTest_WorkDir();
    ~UpdateTest_WorkDir();
    UpdateTest_WorkDir(const UpdateTest_WorkDir&) = delete;
    UpdateTest_WorkDir& operator=(const UpdateTest_WorkDir&) = delete;
    const std::wstring& Path() const { return m_path; }
    bool Ok() const { return !m_path.empty(); }

private:
    std::wstring m_previous;
    std::wstring m_path;
};

// A file's bytes, "<missing>" when it cannot be read; writing creates the folders.
std::string UpdateTest_ReadFile(const std::string& path);
bool UpdateTest_WriteFile(const std::string& path, const std::string& bytes);
bool UpdateTest_Exists(const std::string& path);
// A text's lines (CR LF ends them; the last may lack it).
std::vector<std::string> UpdateTest_Lines(const std::string& text);

// The init answer as the init check gets it: queues the variants (a JSON array
// text) for "client/init.php", requests it and parses it into g_jsonInit.
bool UpdateTest_LoadInit(FakeApi& api, const std::string& variantsJson);
// Exactly what the fake serves under /files/<rel>; "" on failure.
std::string UpdateTest_Served(FakeApi& api, const std::string& rel);
// How many requests the fake logged whose path starts with the prefix.
int UpdateTest_Requests(FakeApi& api, const std::string& pathPrefix);
// UTF-8 (test source text) to UTF-16.
std::wstring UpdateTest_Wide(const std::string& utf8);
