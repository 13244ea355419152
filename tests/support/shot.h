// Screenshots for tests: saved as PNG into the tree's shots/ folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Full path of shots/<name>.png (from TARVOMI_SHOTS_DIR, else the current folder).
std::wstring Shot_Path(const wchar_t* name);

// Saves a screen rectangle (the whole screen when rect is null) to shots/<name>.png.
bool Shot_SaveScreen(const wchar_t* name, const RECT* rect = nullptr);

// Saves what the window shows on screen (its window rectangle).
bool Shot_SaveWindow(const wchar_t* name, HWND hwnd);

// Saves a 32-bit top-down DIB section or any HBITMAP to a PNG file.
bool Shot_SaveBitmap(HBITMAP bitmap, const std::wstring& path);

// The pixels of a PNG file, 0x00RRGGBB, row by row.
struct ShotPixels {
    int w = 0, h = 0;
    std::vector<DWORD> px;
    DWORD At(int x, int y) const { return px[(size_t)y * (size_t)w + (size_t)x] & 0xFFFFFF; }
};
bool Shot_Load(const std::wstring& path, ShotPixels* out);
