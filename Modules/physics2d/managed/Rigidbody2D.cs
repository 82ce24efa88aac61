// QuarnEngine.Rigidbody2D: every property and method is one internal call.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed partial class Rigidbody2D : Component
    {
        public Vector2 position
        {
            get { Vector2 value; get_position_Injected(out value); return value; }
            set { set_position_Injected(ref value); }
        }
        public void MovePosition(Vector2 position) { MovePosition_Injected(ref position); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void MoveRotation(float angle);
        public Vector2 velocity
        {
            get { Vector2 value; get_velocity_Injected(out value); return value; }
            set { set_velocity_Injected(ref value); }
        }
        public Vector2 centerOfMass
        {
            get { Vector2 value; get_centerOfMass_Injected(out value); return value; }
            set { set_centerOfMass_Injected(ref value); }
        }
        public Vector2 worldCenterOfMass { get { Vector2 value; get_worldCenterOfMass_Injected(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal extern void SetDragBehaviour(bool dragged);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsSleeping();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsAwake();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Sleep();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void WakeUp();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsTouching(Collider2D collider);
        public bool IsTouching(Collider2D collider, ContactFilter2D contactFilter) { return IsTouching_OtherColliderWithFilter_Internal_Injected(collider, ref contactFilter); }
        public bool IsTouching(ContactFilter2D contactFilter) { return IsTouching_AnyColliderWithFilter_Internal_Injected(ref contactFilter); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsTouchingLayers(int layerMask);
        public bool OverlapPoint(Vector2 point) { return OverlapPoint_Injected(ref point); }
        public ColliderDistance2D Distance(Collider2D collider) { ColliderDistance2D result; Distance_Internal_Injected(collider, out result); return result; }
        public void AddForce(Vector2 force, int mode = 0) { AddForce_Injected(ref force, mode); }
        public void AddRelativeForce(Vector2 relativeForce, int mode = 0) { AddRelativeForce_Injected(ref relativeForce, mode); }
        public void AddForceAtPosition(Vector2 force, Vector2 position, int mode = 0) { AddForceAtPosition_Injected(ref force, ref position, mode); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void AddTorque(float torque, int mode = 0);
        public Vector2 GetPoint(Vector2 point) { Vector2 value; GetPoint_Injected(ref point, out value); return value; }
        public Vector2 GetRelativePoint(Vector2 relativePoint) { Vector2 value; GetRelativePoint_Injected(ref relativePoint, out value); return value; }
        public Vector2 GetVector(Vector2 vector) { Vector2 value; GetVector_Injected(ref vector, out value); return value; }
        public Vector2 GetRelativeVector(Vector2 relativeVector) { Vector2 value; GetRelativeVector_Injected(ref relativeVector, out value); return value; }
        public Vector2 GetPointVelocity(Vector2 point) { Vector2 value; GetPointVelocity_Injected(ref point, out value); return value; }
        public Vector2 GetRelativePointVelocity(Vector2 relativePoint) { Vector2 value; GetRelativePointVelocity_Injected(ref relativePoint, out value); return value; }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int GetAttachedColliders(Collider2D[] results);
        public int OverlapCollider(ContactFilter2D contactFilter, Collider2D[] results) { return INTERNAL_CALL_OverlapCollider(this, ref contactFilter, results); }
        public int Cast(Vector2 direction, RaycastHit2D[] results, float distance = float.PositiveInfinity) { return INTERNAL_CALL_Cast(this, ref direction, results, distance); }
        public int Cast(Vector2 direction, ContactFilter2D contactFilter, RaycastHit2D[] results, float distance = float.PositiveInfinity)
        {
            return INTERNAL_CALL_Internal_Cast(this, ref direction, ref contactFilter, results, distance);
        }
        public int GetContacts(ContactPoint2D[] contacts) { return Physics2D.GetContacts(this, new ContactFilter2D(), contacts); }
        public int GetContacts(Collider2D[] colliders) { return Physics2D.GetContacts(this, new ContactFilter2D(), colliders); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_OverlapCollider(Rigidbody2D self, ref ContactFilter2D contactFilter, Collider2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Cast(Rigidbody2D self, ref Vector2 direction, RaycastHit2D[] results, float distance);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_Cast(Rigidbody2D self, ref Vector2 direction, ref ContactFilter2D contactFilter, RaycastHit2D[] results, float distance);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_position_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_position_Injected(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void MovePosition_Injected(ref Vector2 position);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_velocity_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_velocity_Injected(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_centerOfMass_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_centerOfMass_Injected(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_worldCenterOfMass_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsTouching_OtherColliderWithFilter_Internal_Injected(Collider2D collider, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsTouching_AnyColliderWithFilter_Internal_Injected(ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool OverlapPoint_Injected(ref Vector2 point);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Distance_Internal_Injected(Collider2D collider, out ColliderDistance2D result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void AddForce_Injected(ref Vector2 force, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void AddRelativeForce_Injected(ref Vector2 relativeForce, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void AddForceAtPosition_Injected(ref Vector2 force, ref Vector2 position, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPoint_Injected(ref Vector2 point, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetRelativePoint_Injected(ref Vector2 relativePoint, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetVector_Injected(ref Vector2 vector, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetRelativeVector_Injected(ref Vector2 relativeVector, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPointVelocity_Injected(ref Vector2 point, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetRelativePointVelocity_Injected(ref Vector2 relativePoint, out Vector2 value);
    }
}
