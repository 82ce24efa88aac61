#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include "Runtime/memory/LogHook.h"
#include "Runtime/memory/TLSAllocator.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstdlib>

namespace
{
    struct Entry
    {
        int32_t order;
        void* userData;
        RegisterRuntimeInitializeAndCleanup::CallbackFunction initialize;
        RegisterRuntimeInitializeAndCleanup::CallbackFunction cleanup;
        uint64_t registrationNumber;
        bool initialized;
    };

    // Plain zero-initialised static storage: no constructor runs, so static
    // initialisers of other translation units may register before or after this
    // one is "initialised".
    struct Table
    {
        Entry entries[RegisterRuntimeInitializeAndCleanup::kMaxEntries];
        int32_t count;
        uint64_t nextRegistrationNumber;
    };

    Table s_Table;

    // The temporary allocator's thread slots are the run's last clean-up; the
    // allocators sit below this table, so it registers them itself.
    void ResetTemporaryAllocatorSlots(void*)
    {
        TLSAllocator::ResetThreadSlots();
    }

    void SortEntries()
    {
        if (s_Table.count == 0)
            return;
        std::sort(s_Table.entries, s_Table.entries + s_Table.count,
            [](const Entry& a, const Entry& b) { return a.order < b.order; });
    }
}

RegisterRuntimeInitializeAndCleanup::RegisterRuntimeInitializeAndCleanup(CallbackFunction initialize, CallbackFunction cleanup, int32_t order, void* userData)
{
    m_RegistrationNumber = Register(initialize, cleanup, order, userData);
}

uint64_t RegisterRuntimeInitializeAndCleanup::Register(CallbackFunction initialize, CallbackFunction cleanup, int32_t order, void* userData)
{
    if (s_Table.count >= kMaxEntries)
    {
        // The line number is part of the report's fixed identity.
        EngineString message = FormatString("RegisterRuntimeInitializeAndCleanup::Register has reached the limit %d MaxLimit %d", s_Table.count, kMaxEntries);
        LogThroughHook(message.c_str(), 0, "", 41, 0x11);
        message = EngineString();
        exit(-1);
    }

    Entry& entry = s_Table.entries[s_Table.count];
    s_Table.count++;
    entry.order = order;
    entry.userData = userData;
    entry.initialize = initialize;
    entry.cleanup = cleanup;
    entry.registrationNumber = s_Table.nextRegistrationNumber++;
    entry.initialized = false;
    return entry.registrationNumber;
}

void RegisterRuntimeInitializeAndCleanup::Unregister()
{
    Unregister(m_RegistrationNumber);
}

void RegisterRuntimeInitializeAndCleanup::Unregister(uint64_t registrationNumber)
{
    for (int32_t i = 0; i < s_Table.count; i++)
    {
        if (s_Table.entries[i].registrationNumber != registrationNumber)
            continue;
        s_Table.count--;
        std::swap(s_Table.entries[i], s_Table.entries[s_Table.count]);
        return;
    }
}

void RegisterRuntimeInitializeAndCleanup::ExecuteInitializations()
{
    SortEntries();
    // The count is re-read every step: entries registered by a callback are
    // appended past the sorted part and run in this same pass.
    for (int32_t i = 0; i < s_Table.count; i++)
    {
        Entry& entry = s_Table.entries[i];
        if (entry.initialize == nullptr || entry.initialized)
            continue;
        entry.initialize(entry.userData);
        // The callback may have unregistered entries; index i still names the
        // slot that was run.
        s_Table.entries[i].initialized = true;
    }
}

void RegisterRuntimeInitializeAndCleanup::ExecuteCleanup()
{
    SortEntries();
    const int32_t count = s_Table.count;
    for (int32_t i = count - 1; i >= 0; i--)
    {
        Entry& entry = s_Table.entries[i];
        if (entry.cleanup != nullptr)
            entry.cleanup(entry.userData);
        entry.initialized = false;
    }
}

bool RegisterRuntimeInitializeAndCleanup::IsRegistered(uint64_t registrationNumber)
{
    for (int32_t i = 0; i < s_Table.count; i++)
        if (s_Table.entries[i].registrationNumber == registrationNumber)
            return true;
    return false;
}

namespace
{
    // Removed again at process exit.
    ScopedRuntimeInitializeAndCleanup s_TemporaryAllocatorSlotReset(nullptr, ResetTemporaryAllocatorSlots, -1000000);
}

uint64_t RegisterRuntimeInitializeAndCleanup::GetTemporaryAllocatorSlotResetRegistration()
{
    return s_TemporaryAllocatorSlotReset.GetRegistrationNumber();
}
