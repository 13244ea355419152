// The real mouse and keyboard, for tests of what only their path shows (leave, capture, drags,
// clicks outside a menu, activation, double clicks, focus moved by a press): the display's own
// pointer moved, its buttons pressed and its keys struck, as a hand would,
// through a helper on the Linux side (xhand.py), so that Wine takes the input as real. Such tests
// take the CTest resource lock "cursor" and run alone, raise their window over every other one
// first, and park the cursor again before their windows close.
#pragma once

#include <windows.h>

#include <vector>

#include "xcgui.h"

// Where the cursor waits between tests: a corner no test window covers.
extern const POINT kRealParking;

// The window on top of all others and active, so the real input at its points reaches it.
void Real_Raise(HWINDOW window);
// The screen point of (x, y) in an element's coordinates (its centre for -1, -1).
POINT Real_PointOf(HXCGUI element, int x = -1, int y = -1);
// One input event at a screen point. With a window named, waits until that window has handled it.
bool Real_MoveTo(POINT screen, HWINDOW expect = 0);
bool Real_Button(bool down, bool right = false, HWINDOW expect = 0);
// Move, press and release at a point.
bool Real_Click(POINT screen, bool right = false, HWINDOW expect = 0);
// Move, then two left clicks sent together: a double click however loaded the machine is.
bool Real_DoubleClick(POINT screen, HWINDOW expect = 0);
// A key of the display's keyboard pressed and released, by its X keysym name ("a", "5", "Down",
// "Return"); with a window named, waits until that window has handled its key-down.
bool Real_Key(const char* keysym, HWINDOW expect = 0);
// Letters and digits typed one key at a time.
bool Real_Type(const char* text, HWINDOW expect = 0);
// The cursor back to its corner.
void Real_Park();
// On each column of an element's vertical bar, with the view back at the top before each, the
// real left button pressed and released on the track below the thumb, and pressed on the thumb,
// dragged down and released: the columns where an event did not reach the window, the view did
// not move, or the window's rectangle changed (a resize started). Nothing when every column
// scrolled both ways; {-1} when the element shows no vertical bar.
std::vector<int> Real_BarColumnsThatMiss(HWINDOW window, HELE element);
