/*
 * Hooks 2D physics into the engine through one call: it registers the classes, installs the sprite
 * tiling services and leaves three functions with the engine's callback lists. No physics world is
 * built here; its manager comes into being when the engine runs the initialize callbacks and goes
 * when it runs the cleanup ones. The class registration is guarded against a second run by first
 * looking up one of its own types.
 */
#include "Modules/physics2d/Physics2DModule.h"

#include "Modules/physics2d/BoxCollider2D.h"
#include "Modules/physics2d/CircleCollider2D.h"
#include "Modules/physics2d/CapsuleCollider2D.h"
#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/EdgeCollider2D.h"
#include "Modules/physics2d/ConstantForce2D.h"
#include "Modules/physics2d/Effector2D.h"
#include "Modules/physics2d/Effectors2D.h"
#include "Modules/physics2d/Joint2D.h"
#include "Modules/physics2d/Joints2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/PolygonCollider2D.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/PhysicsMaterial2D.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/SpriteRendererTiling.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

void RegisterPhysics2DBindings();

// The 2D physics module ("Physics2D"): its 29 classes in their fixed order, the
// manager made by the engine's initialisation and destroyed by its clean-up, and the
// script calls registered when the scripting root domain is made.
void RegisterModule_Physics2D()
{
    // Without a type registry the classes are skipped. Physics2DSettings is the first class of the
    // block, so finding its class ID means the block has already run.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(Physics2DSettings::kClassID) == nullptr)
    {
        // General types come ahead of specific ones: Collider2D before the circle collider,
        // Joint2D before the distance joint, Effector2D before the area effector. A new class
        // belongs after the type it derives from.
        RegisterPhysics2DSettingsType();
        RegisterRigidbody2DType();
        RegisterPhysicsMaterial2DType();
        RegisterCollider2DType();
        RegisterCircleCollider2DType();
        RegisterCapsuleCollider2DType();
        RegisterPolygonCollider2DType();
        RegisterBoxCollider2DType();
        RegisterEdgeCollider2DType();
        RegisterCompositeCollider2DType();
        RegisterJoint2DType();
        RegisterAnchoredJoint2DType();
        RegisterDistanceJoint2DType();
        RegisterFrictionJoint2DType();
        RegisterHingeJoint2DType();
        RegisterRelativeJoint2DType();
        RegisterSliderJoint2DType();
        RegisterSpringJoint2DType();
        RegisterTargetJoint2DType();
        RegisterFixedJoint2DType();
        RegisterWheelJoint2DType();
        RegisterPhysicsUpdateBehaviour2DType();
        RegisterConstantForce2DType();
        RegisterEffector2DType();
        RegisterAreaEffector2DType();
        RegisterBuoyancyEffector2DType();
        RegisterPointEffector2DType();
        RegisterPlatformEffector2DType();
        RegisterSurfaceEffector2DType();
        for (TypeRecord* record : {&Physics2DSettings::s_TypeRecord, &Rigidbody2D::s_TypeRecord, &PhysicsMaterial2D::s_TypeRecord,
                 &Collider2D::s_TypeRecord, &CircleCollider2D::s_TypeRecord, &BoxCollider2D::s_TypeRecord})
            record->module = "Physics2D";
    }
    // Colliders with auto tiling follow the sprite renderers' drawn shapes.
    InstallSpriteRendererTilingServices();
    // The callback lists must exist by now, since the pointer is used without a test.
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterPhysics2DBindings);
    callbacks.initialize.Register(CreatePhysics2DWorldManager);
    callbacks.cleanup.Register(DestroyPhysics2DWorldManager);
}
