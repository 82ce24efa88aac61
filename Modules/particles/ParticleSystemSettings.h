#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <algorithm>
#include <cstdint>

inline constexpr char kTransformReferenceTypeString[] = "PPtr<Transform>";

// The cycle time a system's settings govern (the rest of the run-time state comes
// with the component).
struct ParticleCycleState
{
    float playbackTime = 0.0f;
    int32_t loopCount = 0;
};

// The serialized settings of one particle system. Stored inline in the component's
// data (component version 5); every transfer pass clamps each field into its range
// right after transferring it, so a write writes the stored value and the record is
// clamped afterwards. Owned by the component; main thread after its jobs are synced.
struct ParticleSystemSettings
{
    // startDelay with the label, then the defaults, startDelay last as constant 0.
    explicit ParticleSystemSettings(MemoryLabel label = kMemParticles);

    // The defaults; moveWithCustomTransform keeps its value.
    void Reset();
    // Without looping prewarm is off; with looping and prewarm the start delay is
    // constant 0 (a prewarmed system starts without delay).
    void CheckConsistency();
    // playbackTime += dt; without looping held at lengthInSec; with looping one cycle
    // is taken off when it passes lengthInSec, counting a loop. The state is any record
    // with playbackTime and loopCount: a ParticleCycleState or a system's whole state.
    template<typename CycleState>
    void AdvanceCycleTime(CycleState& state, float dt) const;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer);

    MinMaxCurve startDelay;
    float lengthInSec;
    float simulationSpeed;
    int32_t randomSeed;
    uint8_t autoRandomSeed;
    uint8_t looping;
    uint8_t prewarm;
    uint8_t playOnAwake;
    uint8_t useUnscaledTime;
    uint8_t useRigidbodyForVelocity;
    int32_t stopAction;
    int32_t moveWithTransform;
    int32_t scalingMode;
    ReferenceByID<kTransformReferenceTypeString> moveWithCustomTransform;

    // A negative scalar and a negative lower constant of the start delay become 0 (so
    // do ones that are not numbers), the optimized form rebuilt: after every transfer
    // and every script write of the delay.
    void ClampStartDelay();
};

template<typename CycleState>
void ParticleSystemSettings::AdvanceCycleTime(CycleState& state, float dt) const
{
    state.playbackTime += dt;
    if (!looping)
    {
        state.playbackTime = std::min(lengthInSec, state.playbackTime);
        return;
    }
    if (state.playbackTime > lengthInSec)
    {
        state.playbackTime -= lengthInSec;
        ++state.loopCount;
    }
}

// A stored float held within [low, high]; one that is not a number takes low (std::clamp
// would keep it).
inline float ClampStoredSetting(float value, float low, float high)
{
    return value > low ? std::min(value, high) : low;
}

template<typename TransferFunction>
void ParticleSystemSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(lengthInSec, "lengthInSec");
    lengthInSec = ClampStoredSetting(lengthInSec, 0.0001f, 100000.0f);
    transfer.Transfer(simulationSpeed, "simulationSpeed");
    simulationSpeed = ClampStoredSetting(simulationSpeed, 0.0f, 100.0f);
    transfer.Transfer(stopAction, "stopAction");
    stopAction = std::clamp(stopAction, 0, 3);
    // The flags are stored as "bool" bytes.
    const auto transferFlag = [&transfer](uint8_t& flag, const char* name) {
        bool value = flag != 0;
        transfer.Transfer(value, name);
        flag = value ? 1 : 0;
    };
    transferFlag(looping, "looping");
    transferFlag(prewarm, "prewarm");
    transferFlag(playOnAwake, "playOnAwake");
    transferFlag(useUnscaledTime, "useUnscaledTime");
    transferFlag(autoRandomSeed, "autoRandomSeed");
    transferFlag(useRigidbodyForVelocity, "useRigidbodyForVelocity");
    transfer.Align();

    bool oldForm = false;
    if constexpr (TransferFunction::IsSafeReading())
        oldForm = transfer.IsVersionAtMost(1);
    if (oldForm)
    {
        // Version 1 stored the start delay as one float and had no scaling mode (the
        // old behaviour is mode 2).
        float delay = 0.0f;
        transfer.Transfer(delay, "startDelay");
        if (transfer.DidReadLastField())
            startDelay.Reset(kMinMaxCurveConstant, delay);
        ClampStartDelay();
    }
    else
    {
        transfer.Transfer(startDelay, "startDelay");
        ClampStartDelay();
    }
    transfer.Align();

    bool boolSpace = false;
    if constexpr (TransferFunction::IsSafeReading())
        boolSpace = transfer.IsVersionAtMost(4);
    if (boolSpace)
    {
        // Version 4 and older: true meant local space (0), false world space (1).
        bool local = false;
        transfer.Transfer(local, "moveWithTransform");
        if (transfer.DidReadLastField())
            moveWithTransform = local ? 0 : 1;
    }
    else
    {
        transfer.Transfer(moveWithTransform, "moveWithTransform");
    }
    moveWithTransform = std::clamp(moveWithTransform, 0, 2);
    transfer.Align();

    transfer.Transfer(moveWithCustomTransform, "moveWithCustomTransform");
    if (oldForm)
    {
        scalingMode = 2;
    }
    else
    {
        transfer.Transfer(scalingMode, "scalingMode");
        scalingMode = std::clamp(scalingMode, 0, 2);
    }

    bool implicitSeed = false;
    if constexpr (TransferFunction::IsSafeReading())
        implicitSeed = transfer.IsVersionAtMost(3);
    if (implicitSeed)
    {
        // Version 3 and older: seed 0 meant a fresh seed at every start.
        int32_t seed = 0;
        transfer.Transfer(seed, "randomSeed");
        if (transfer.DidReadLastField())
        {
            randomSeed = seed;
            autoRandomSeed = seed == 0 ? 1 : 0;
        }
    }
    else
    {
        transfer.Transfer(randomSeed, "randomSeed");
    }
}
