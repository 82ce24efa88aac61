#pragma once

#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"

#include <cstdint>

inline constexpr char kTriggerShapeReferenceTypeString[] = "PPtr<Component>";

// Trigger: tests the particles against up to six colliders and, for particles inside,
// outside, entering or exiting, ignores them (0), kills them (1) or lists them for the
// script callback (2).
class TriggerModule : public ParticleSystemModule
{
public:
    enum Action : int32_t
    {
        kIgnore = 0,
        kKill = 1,
        kCallback = 2,
    };
    static constexpr int kMaxShapes = 6;

    TriggerModule();

    // Disabled, kill inside, ignore the rest, radius scale 1, no shapes.
    void Reset();
    // Each action within 0..2, the radius scale at least 0.0001.
    void Clamp();

    int32_t inside;
    int32_t outside;
    int32_t enter;
    int32_t exit;
    float radiusScale;
    int32_t collisionShapes[kMaxShapes];

    static const char* GetTypeString() { return "TriggerModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        static const char* const kShapeNames[kMaxShapes] = { "collisionShape0", "collisionShape1", "collisionShape2", "collisionShape3",
            "collisionShape4", "collisionShape5" };
        for (int i = 0; i < kMaxShapes; ++i)
            TransferModuleReference<kTriggerShapeReferenceTypeString>(transfer, collisionShapes[i], kShapeNames[i]);
        transfer.Transfer(inside, "inside");
        transfer.Transfer(outside, "outside");
        transfer.Transfer(enter, "enter");
        transfer.Transfer(exit, "exit");
        transfer.Transfer(radiusScale, "radiusScale");
        Clamp();
    }
};
