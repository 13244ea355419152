// The frame set-up shared by every top-level window of the program.
#pragma once

#include <windows.h>

#include <climits>
#include <cstdint>

#include "xcgui.h"

// No maximise, and the raw-message filter below.
void Wnd_SetupFrame(HWINDOW window);
// Swallows left clicks into the top 10 pixels of the client area and every
// WM_SYSCHAR (Alt+letter); everything else passes.
LRESULT XC_CALL Wnd_FilterMessage(HWINDOW window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
// High 16 bits of the low 32 bits of a message parameter, unsigned.
inline int Int_HiWord(intptr_t value) { return static_cast<int>(static_cast<uint32_t>(value) >> 16); }

// Moves or sizes the window's native window; kWndKeep keeps that value.
constexpr int kWndKeep = INT_MIN;
bool Wnd_MoveOptional(HWINDOW window, int left = kWndKeep, int top = kWndKeep, int width = kWndKeep,
                      int height = kWndKeep);
