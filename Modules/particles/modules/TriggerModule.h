#pragma once

#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Component;
class Matrix4x4f;
class Physics2DModuleInterface;
class RaycastModuleInterface;
struct ParticleArrays;

// The colliders of an update's trigger pass, resolved on the main thread: 3D and 2D
// apart, in the order of the shapes that named them.
struct TriggerColliders
{
    Component* colliders3D[6] = {};
    Component* colliders2D[6] = {};
    size_t count3D = 0;
    size_t count2D = 0;
};

// What one trigger pass needs beyond the module: the colliders, the physics services
// that test them and the system's local-to-world matrix (null in world space).
struct TriggerPassContext
{
    const TriggerColliders* colliders = nullptr;
    RaycastModuleInterface* raycasts = nullptr;
    Physics2DModuleInterface* physics2D = nullptr;
    const Matrix4x4f* localToWorld = nullptr;
};

inline constexpr char kTriggerShapeReferenceTypeString[] = "PPtr<Component>";

// Trigger: tests the particles against up to six colliders and, for particles inside,
// outside, entering or exiting, ignores them (0), kills them (1) or lists them for the
// script callback (2).
class TriggerModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 2;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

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

    // Main thread: for each shape in order that names a loaded component on a
    // GameObject, the first Collider or Collider2D of that GameObject.
    void ResolveColliders(TriggerColliders& out) const;
    // The pass over particles first..count after a step of dt: each particle's sphere
    // swept from where it was a step ago to where it is is tested against the
    // colliders, and the actions list or kill the particles inside, outside, entering
    // and exiting. The inside and outside lists hold this pass only; the enter and
    // exit lists gather the frame's passes.
    void TestParticles(ParticleArrays& particles, size_t first, float dt, const TriggerPassContext& context) const;
    // Whether the pass keeps a bit per particle (entering or exiting is acted on).
    bool NeedsInsideBits() const { return enter == kCallback || exit == kKill || exit == kCallback; }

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
