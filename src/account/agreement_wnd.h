// The service agreement: the first-run window that must be accepted before the
// main window opens (acceptance remembered in the marker file "Tarvomi.lic" of
// the program directory), and the read-only viewer opened from the main window.
#pragma once

#include <cstdint>
#include <string>

#include "xcgui.h"

// The agreement's GBK text: CR LF between lines, no final line break, headings
// begin with "#".
extern const char kAgreement_Text[];
extern const unsigned kAgreement_TextBytes;

// The value the marker holds once the agreement is accepted.
constexpr int32_t kAgreement_Accepted = 210920;
// The marker's first 4 bytes as a little-endian signed integer, missing bytes
// counting as zero (so a missing or empty file reads as 0).
int32_t Agreement_ReadMarker(const char* path = "Tarvomi.lic");
bool Agreement_IsAccepted(const char* path = "Tarvomi.lic");
// Replaces the file with the 4 bytes of 210920; false when it cannot be written.
bool Agreement_WriteMarker(const char* path = "Tarvomi.lic");

// Fills a rich edit with the agreement: headings without their "#" in the bold
// font, other lines in the edit's own font, scrolled to the top.
void AgreementWnd_FillContent(HELE content);

// UI thread: opens the main window when the agreement is accepted, else the
// first-run window. True when that window opened.
bool AgreementWnd_FirstRun();
int XC_CALL AgreementWnd_OnReadCheck(HELE box, BOOL checked, BOOL* handled);
int XC_CALL AgreementWnd_OnAccept(HELE button, BOOL* handled);
// The viewer, modal over the main window.
void AgreementWnd_Show();
// The click handler of "@main:license": the viewer.
int XC_CALL AgreementWnd_ShowStub(HELE button, BOOL* handled);
