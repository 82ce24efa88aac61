#pragma once

#include <cstdint>

class Animation;

// One state's playing state as code outside the module moves it (the legacy network
// synchronisation): enabled flag, weight, time in seconds.
struct LegacyAnimationStateRecord
{
    bool enabled;
    float weight;
    float time;
};

// Reads and restores a legacy component's states as a block of records, in the
// component's state order; the states are built on first use. Published with
// SetLegacyAnimationModule while the Animation class is initialised.
class LegacyAnimationModuleInterface
{
public:
    virtual ~LegacyAnimationModuleInterface() = default;
    virtual int32_t GetStateCount(Animation& animation);
    // count comes from the caller (from peers, for the network code): it is cut to the
    // component's state count; 0 or less does nothing.
    virtual void GetStates(Animation& animation, LegacyAnimationStateRecord* records, int32_t count);
    virtual void SetStates(Animation& animation, const LegacyAnimationStateRecord* records, int32_t count);
};

void CreateLegacyAnimationModuleInterface();
void DestroyLegacyAnimationModuleInterface();
