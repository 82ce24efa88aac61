#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/threads/ThreadScriptingContext.h"

#include <cstdint>

// Threads other than the main thread bracket their managed work with an attach and a
// detach. Under the latest runtime nested pairs are counted per thread, so only the
// outermost pair attaches to and detaches from the runtime; under the legacy runtime
// a worker attaches once and stays attached until it ends. Any thread.
namespace scripting
{
struct ThreadAttachGuard
{
};

void AttachCurrentThread(ThreadAttachGuard& guard, MonoDomain* domain);
void DetachCurrentThread(ThreadAttachGuard& guard);
// The number of threads with an open attachment under the latest runtime.
int32_t GetAttachedThreadCount();
// The loading thread attaches to the domain current when it starts (and detaches when
// it quits); installed by the scripting manager.
void InstallLoadingThreadAttachment();

// Attaches in the constructor and detaches in the destructor.
class ScopedThreadAttach
{
public:
    explicit ScopedThreadAttach(MonoDomain* domain) { AttachCurrentThread(m_Guard, domain); }
    ~ScopedThreadAttach() { DetachCurrentThread(m_Guard); }
    ScopedThreadAttach(const ScopedThreadAttach&) = delete;
    ScopedThreadAttach& operator=(const ScopedThreadAttach&) = delete;

private:
    ThreadAttachGuard m_Guard;
};
} // namespace scripting

