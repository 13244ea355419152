/* A console program that only waits: copied under the adb and fastboot names
   so that the device-info stop path has real processes to find and end. */
#include <windows.h>

int main(void)
{
    Sleep(INFINITE);
    return 0;
}
