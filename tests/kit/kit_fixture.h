// kit_fixture.h: shared set-up of the kit tests: the kit started on the test's main thread, the
// test archives read from disk, and small helpers around the test interface.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xcgui.h"

extern const wchar_t kKitPassword[];

// The packed test archive (deflated or stored entries), read once.
const std::string& Kit_Archive(bool stored = false);
// Loads res\resource.res of the test archive (once per process).
void Kit_LoadResources();
// Builds a window from a layout of the test archive.
HWINDOW Kit_Load(const wchar_t* entry, HWINDOW parent = 0);
// The window-client rectangle of a named object.
RECT Kit_Rect(const wchar_t* name);
// Every live kit window closed, the queues drained.
void Kit_CloseAll();

// A picture as it shows over white: 0x00RRGGBB, row by row from the top.
struct Kit_Pixels {
    int w = 0, h = 0;
    std::vector<DWORD> px;
    DWORD At(int x, int y) const { return px[(size_t)y * (size_t)w + (size_t)x] & 0xFFFFFF; }
};
// How the system's own decoder shows a picture file, drawn over white the way the kit paints its
// pictures (through a premultiplied copy).
bool Kit_SystemPicture(const std::wstring& path, Kit_Pixels* out);
// How the kit shows one of its pictures: on a shape in a window of its own, from a screenshot. A
// picture loaded from memory that nothing else holds goes with that window.
bool Kit_ShownPicture(HIMG img, Kit_Pixels* out);

inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}
