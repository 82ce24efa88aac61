#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/objects/ModuleInterfaces.h"

#include <cstdint>

class Cloth;
class PxScene;
class SkinnedMeshRenderer;

// The cloth module's services to the skinned renderers it drives and to 3D physics,
// published with SetClothModule (null while the module is absent). A Cloth stays the
// module's own type: the renderers hold it only as a pointer and ask the module about
// it. The module owns one cloth scene, separate from the physics world, in which every
// cloth is simulated by one job per frame. The object is freed through its own type.
class ClothModuleInterface
{
public:
    // The cloth scene, made on first use with the physics gravity.
    virtual PxScene* GetClothScene() = 0;
    // The cloth scene's gravity, when there is a scene.
    virtual void SetGravity(const Vector3f& gravity) = 0;
    // The skinned vertices of a cloth-driven renderer (normals and tangents null when
    // the mesh has none; tangents are not used), stride bytes apart, become the cloth's
    // targets; with readBack the cloth writes its particles back into them at once.
    virtual void SetUpSkinnedBuffers(Cloth& cloth, uint8_t* positions, uint8_t* normals, uint8_t* tangents, int32_t stride, bool readBack) = 0;
    // Sets the cloth up again when the renderer draws another mesh; true when it did.
    virtual bool CheckMeshChanged(Cloth& cloth, SkinnedMeshRenderer& renderer) = 0;
    // Waits for the cloth job and has the frame's cloth renderers upload their vertices.
    virtual void FinishSimulation() = 0;
    // The cloth's collision spheres and root pose of this frame, read on the main thread.
    virtual void UpdateCollisionSpheres(Cloth& cloth) = 0;
    // Installs the cloth stages of the player loop.
    virtual void Initialize() = 0;
    // The scene pointer becomes null without releasing anything.
    virtual void ForgetClothScene() = 0;
    virtual void ReleaseClothScene() = 0;
    // The cloth scene's inter-collision settings (0 without a scene).
    virtual float GetClothInterCollisionDistance() = 0;
    virtual void SetClothInterCollisionDistance(float distance) = 0;
    virtual float GetClothInterCollisionStiffness() = 0;
    virtual void SetClothInterCollisionStiffness(float stiffness) = 0;

protected:
    ~ClothModuleInterface() = default;
};
