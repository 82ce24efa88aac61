#pragma once

// Every fuzz target runs the engine on the system heap: the memory manager is set up
// with the system-heap allocators (as with "-systemallocator", the second suite pass's
// choice) before anything else of the engine runs, so that every block is one of the
// C library's heap and the address sanitizer checks its bounds. In the engine's own
// pools an overflow stays inside the pool, unseen until the heap breaks later.
// Called first in LLVMFuzzerInitialize, before the seeds are written; the command line
// is left empty again afterwards, as the engine saw it before.

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/utilities/CommandLine.h"

inline void UseSystemHeapForFuzzing()
{
    static const char* arguments[] = {"fuzzer", "-systemallocator"};
    SetupCommandLine(2, arguments);
    GetMemoryManager().InitializeMainThread();
    SetupCommandLine(0, nullptr);
}
