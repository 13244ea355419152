// Program entry: everything else lives in tarvomi_core.
#include <windows.h>

#include "shell/app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  App_InitSequence();
  return 0;
}
