#pragma once

#include <cstdint>

// Process-wide table of initialise and clean-up callbacks, filled by static
// initialisers that must not do real work during static initialisation. The
// table lives in zero-initialised static storage, allocates nothing and needs no
// construction, so it may be used from any static initialiser in any order.
//
// Smaller orders initialise earlier and clean up later. Entries of equal order
// run in no defined relative order. Not thread-safe: registration, removal and
// both runs happen on one thread at a time (static initialisation, then start-up
// and shut-down on the main thread).
//
// Typical use, as a static member or a file-level static:
//     static RegisterRuntimeInitializeAndCleanup s_Register(InitFn, CleanupFn, 0);
class RegisterRuntimeInitializeAndCleanup
{
public:
    typedef void (*CallbackFunction)(void* userData);

    // The table holds at most this many live entries; one more ends the process
    // with exit status 255 after logging an error.
    static constexpr int32_t kMaxEntries = 700;

    // Registers like Register and keeps the registration number in the handle.
    RegisterRuntimeInitializeAndCleanup(CallbackFunction initialize, CallbackFunction cleanup, int32_t order = 0, void* userData = nullptr);

    // Appends an entry (not yet initialised) and returns its registration number,
    // unique for the process lifetime. Either callback may be null.
    static uint64_t Register(CallbackFunction initialize, CallbackFunction cleanup, int32_t order, void* userData);

    // Remove the entry without running either callback; an unknown number does nothing.
    void Unregister();
    static void Unregister(uint64_t registrationNumber);

    // Sorts the table by order and runs every initialise callback that has not run
    // since the last clean-up. Entries registered by a callback during the run are
    // run later in the same pass, in registration order.
    static void ExecuteInitializations();

    // Sorts the table and runs every clean-up callback in reverse order (largest
    // order first), whether or not its initialise callback ran, and marks every
    // entry as not initialised.
    static void ExecuteCleanup();

    // Whether the entry of that number is still in the table.
    static bool IsRegistered(uint64_t registrationNumber);
    // The registration of the temporary allocator's thread-slot reset, the run's
    // last clean-up.
    static uint64_t GetTemporaryAllocatorSlotResetRegistration();

    uint64_t GetRegistrationNumber() const { return m_RegistrationNumber; }

private:
    uint64_t m_RegistrationNumber;
};

// A registration removed from the table again when the handle is destroyed: for a
// file-level static, at process exit.
class ScopedRuntimeInitializeAndCleanup : public RegisterRuntimeInitializeAndCleanup
{
public:
    using RegisterRuntimeInitializeAndCleanup::RegisterRuntimeInitializeAndCleanup;
    ~ScopedRuntimeInitializeAndCleanup() { Unregister(); }
    ScopedRuntimeInitializeAndCleanup(const ScopedRuntimeInitializeAndCleanup&) = delete;
    ScopedRuntimeInitializeAndCleanup& operator=(const ScopedRuntimeInitializeAndCleanup&) = delete;
};
