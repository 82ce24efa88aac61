#pragma once

#include "Runtime/objects/DestroyObjectDelayed.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>
#include <map>

// The clocks the delayed calls are timed by. The time manager fills them each frame;
// until it exists, whoever drives the frames (tests, tools) sets them.
struct FrameClocks
{
    // What scripts read as the time (the fixed-step clock inside the fixed-step block).
    double currentTime = 0.0;
    // The time of the last fixed step.
    double fixedTime = 0.0;
    // The time of the current frame; does not move during the fixed-step block.
    double frameTime = 0.0;
    int32_t frameCount = 0;
};
FrameClocks& GetFrameClocks();

// Mode flags of a delayed call.
enum DelayedCallMode : int32_t
{
    kDelayedCallFixedClock = 0x1,
    kDelayedCallFrameClock = 0x2,
    kDelayedCallNotBeforeNextFrame = 0x8,
    kDelayedCallRunOnClearAll = 0x40,
};

// Does the entry's user data match? (CancelCallDelayed, HasDelayedCall).
typedef bool (*DelayedCallMatchFunction)(void* userData, void* matchData);

// Native callbacks for objects at a later time, once or at a fixed rate. An entry is
// tied to an object by instance id and runs only while that object exists. The
// player loop runs Update several times a frame, each with a mask that selects which
// entries may run there. Main thread only.
class DelayedCallManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;

    DelayedCallManager(MemoryLabel label, CreationMode mode);
    ~DelayedCallManager() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Clears every entry (ClearAll) before the manager leaves its slot.
    void CleanupOnMainThread() override;
    // The stored form holds no fields of its own: the entries live only at run time.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void CallDelayed(DelayedCallFunction callback, int32_t instanceID, void* userData, DelayedCallCleanupFunction cleanup,
        int32_t modeFlags, float delay, float repeatRate);
    void CancelCallDelayed(int32_t instanceID, DelayedCallFunction callback, DelayedCallMatchFunction match, void* matchData);
    void CancelCallDelayed2(int32_t instanceID, DelayedCallFunction a, DelayedCallFunction b);
    bool HasDelayedCall(int32_t instanceID, DelayedCallFunction callback, DelayedCallMatchFunction match, void* matchData) const;
    // Runs the due entries whose mode flags share a bit with the mask.
    void Update(int32_t modeMask);
    // Entries with kDelayedCallRunOnClearAll run when their object exists; every
    // entry's clean-up runs; then nothing is left.
    void ClearAll();
    uint64_t GetEntryCount() const { return m_Count; }

private:
    struct DelayedCall
    {
        double time;
        int32_t frame;
        float repeatRate;
        bool repeat;
        void* userData;
        DelayedCallFunction callback;
        DelayedCallCleanupFunction cleanup;
        int32_t instanceID;
        int32_t modeFlags;
        int32_t passNumber;
    };
    typedef std::multimap<double, DelayedCall> Entries;

    Entries::iterator Remove(Entries::iterator entry);

    Entries m_Entries;
    uint64_t m_Count = 0;
    Entries::iterator m_Next;
    int32_t m_PassNumber = 0;
};

// The manager in its game-manager slot; null when there is none.
DelayedCallManager* GetDelayedCallManagerPtr();
DelayedCallManager& GetDelayedCallManager();
// CallDelayed on the manager in its slot; nothing when there is none.
void CallDelayed(DelayedCallFunction callback, int32_t instanceID, void* userData, DelayedCallCleanupFunction cleanup,
    int32_t modeFlags, float delay, float repeatRate);
