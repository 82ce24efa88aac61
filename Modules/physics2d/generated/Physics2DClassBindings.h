#pragma once

// The registrations of the 2D physics classes' script calls, one per managed class.
// RegisterPhysics2DClassBindings runs them all in the order below.

void RegisterPhysics2DClassBindings();
// The 56 query calls, registered before the class calls.
void RegisterPhysics2DQueryBindings();
// Classes of the module's assembly from its scripting cache (built on first use,
// rebuilt after a domain reload); null when the assembly lacks them.
struct MonoClass;
MonoClass* GetPhysics2DContactPointClass();
MonoClass* GetPhysics2DCollisionClass();

void RegisterBindings_Physics2D();
void RegisterBindings_Rigidbody2D();
void RegisterBindings_Collider2D();
void RegisterBindings_EdgeCollider2D();
void RegisterBindings_CompositeCollider2D();
void RegisterBindings_PolygonCollider2D();
void RegisterBindings_CircleCollider2D();
void RegisterBindings_CapsuleCollider2D();
void RegisterBindings_BoxCollider2D();
void RegisterBindings_Joint2D();
void RegisterBindings_AnchoredJoint2D();
void RegisterBindings_SpringJoint2D();
void RegisterBindings_DistanceJoint2D();
void RegisterBindings_FrictionJoint2D();
void RegisterBindings_HingeJoint2D();
void RegisterBindings_RelativeJoint2D();
void RegisterBindings_SliderJoint2D();
void RegisterBindings_TargetJoint2D();
void RegisterBindings_FixedJoint2D();
void RegisterBindings_WheelJoint2D();
void RegisterBindings_Effector2D();
void RegisterBindings_AreaEffector2D();
void RegisterBindings_BuoyancyEffector2D();
void RegisterBindings_PointEffector2D();
void RegisterBindings_PlatformEffector2D();
void RegisterBindings_SurfaceEffector2D();
void RegisterBindings_ConstantForce2D();
void RegisterBindings_PhysicsMaterial2D();
