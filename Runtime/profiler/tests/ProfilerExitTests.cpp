// What the profiler and the temporary allocator leave registered once the process
// has exited: their thread-slot clean-ups are removed with the other statics.
#include "Runtime/profiler/ThreadProfilerBuffer.h"

#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
// Set by the child of the death test before it exits; read by the exit probe.
bool s_ProbeArmed = false;
uint64_t s_ProfilerSlotCleanup = 0;
uint64_t s_TemporaryAllocatorSlotReset = 0;

// Registered before any of the program's statics are made, so it runs after every
// one of them is destroyed.
void ProbeRegistrationsAtExit()
{
    if (!s_ProbeArmed)
        return;
    const int profilerLeft = RegisterRuntimeInitializeAndCleanup::IsRegistered(s_ProfilerSlotCleanup) ? 1 : 0;
    const int allocatorLeft = RegisterRuntimeInitializeAndCleanup::IsRegistered(s_TemporaryAllocatorSlotReset) ? 2 : 0;
    _exit(10 + profilerLeft + allocatorLeft);
}

__attribute__((constructor(101))) void RegisterExitProbe()
{
    atexit(ProbeRegistrationsAtExit);
}
} // namespace

TEST(ProfilerExitDeathTest, TheThreadSlotCleanupsAreRemovedAtProcessExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit status 10: neither left; 11 the profiler's, 12 the allocator's, 13 both.
    EXPECT_EXIT(
        {
            s_ProfilerSlotCleanup = GetThreadProfilerBufferSlotCleanupRegistration();
            s_TemporaryAllocatorSlotReset = RegisterRuntimeInitializeAndCleanup::GetTemporaryAllocatorSlotResetRegistration();
            if (!RegisterRuntimeInitializeAndCleanup::IsRegistered(s_ProfilerSlotCleanup) ||
                !RegisterRuntimeInitializeAndCleanup::IsRegistered(s_TemporaryAllocatorSlotReset))
                _exit(2);
            s_ProbeArmed = true;
            exit(0);
        },
        ::testing::ExitedWithCode(10), "");
}
