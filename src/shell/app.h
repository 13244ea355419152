// Life of the process: start-up, the start routine and the exit path.
#pragma once

// Runs the program and ends the process with exit code 0; never returns.
[[noreturn]] void App_InitSequence();
