// The order the 2D physics classes' calls are registered in.
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

// Registers the script calls of the 2D physics classes, one table after another in a fixed order.
// The query calls are not part of it: RegisterPhysics2DQueryBindings registers those and is meant
// to run first.
void RegisterPhysics2DClassBindings()
{
    RegisterBindings_Physics2D();
    RegisterBindings_Rigidbody2D();
    RegisterBindings_Collider2D();
    RegisterBindings_EdgeCollider2D();
    RegisterBindings_CompositeCollider2D();
    RegisterBindings_PolygonCollider2D();
    RegisterBindings_CircleCollider2D();
    RegisterBindings_CapsuleCollider2D();
    RegisterBindings_BoxCollider2D();
    // The joint base classes have tables of their own, so the concrete joints below do not bring
    // along members such as breakForce or anchor; these two calls are needed for them.
    RegisterBindings_Joint2D();
    RegisterBindings_AnchoredJoint2D();
    RegisterBindings_SpringJoint2D();
    RegisterBindings_DistanceJoint2D();
    RegisterBindings_FrictionJoint2D();
    RegisterBindings_HingeJoint2D();
    RegisterBindings_RelativeJoint2D();
    RegisterBindings_SliderJoint2D();
    RegisterBindings_TargetJoint2D();
    RegisterBindings_FixedJoint2D();
    RegisterBindings_WheelJoint2D();
    RegisterBindings_Effector2D();
    RegisterBindings_AreaEffector2D();
    RegisterBindings_BuoyancyEffector2D();
    RegisterBindings_PointEffector2D();
    RegisterBindings_PlatformEffector2D();
    RegisterBindings_SurfaceEffector2D();
    RegisterBindings_ConstantForce2D();
    RegisterBindings_PhysicsMaterial2D();
}
