#pragma once

#include <csignal>

// The player's handler for fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL): prints
// "Receiving unhandled NULL exception" and the native call stack to the log's file
// descriptor, then aborts. The handler formats into stack buffers and writes with
// write(2): it takes no lock and allocates through no engine allocator, so a crash
// inside the log or the allocator still ends the process. On entry it restores the
// default action of the four signals, so that a fault inside the handler ends the
// process at once instead of re-entering it.
void InstallCrashSignalHandlers();
// Installs the handler for one signal; a failure is printed.
void InstallCrashSignalHandler(int signalNumber);
[[noreturn]] void CrashSignalHandler(int signalNumber, siginfo_t* information, void* context);
// Writes one "#<n> <address> in <name>" line per frame above the handler's own.
void PrintNativeBacktrace();
