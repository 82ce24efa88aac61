// QuarnEngine.Collider2D and the concrete colliders bound so far: every property and
// method is one internal call.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public partial class Collider2D : Behaviour
    {
        public Vector2 offset
        {
            get { Vector2 value; get_offset_Injected(out value); return value; }
            set { set_offset_Injected(ref value); }
        }
        public Bounds bounds { get { Bounds value; get_bounds_Injected(out value); return value; } }
        internal extern int errorState { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal extern bool compositeCapable { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsTouching(Collider2D collider);
        public bool IsTouching(Collider2D collider, ContactFilter2D contactFilter) { return IsTouching_OtherColliderWithFilter_Injected(collider, ref contactFilter); }
        public bool IsTouching(ContactFilter2D contactFilter) { return IsTouching_AnyColliderWithFilter_Injected(ref contactFilter); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsTouchingLayers(int layerMask = -1);
        public ColliderDistance2D Distance(Collider2D collider) { return Physics2D.Distance(this, collider); }
        public bool OverlapPoint(Vector2 point) { return OverlapPoint_Injected(ref point); }
        public int Raycast(Vector2 direction, RaycastHit2D[] results, float distance = float.PositiveInfinity, int layerMask = Physics2D.AllLayers,
            float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = Physics2D.CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_Raycast(this, ref direction, ref filter, results, distance);
        }
        public int Raycast(Vector2 direction, ContactFilter2D contactFilter, RaycastHit2D[] results, float distance = float.PositiveInfinity)
        {
            return INTERNAL_CALL_Internal_Raycast(this, ref direction, ref contactFilter, results, distance);
        }
        public int Cast(Vector2 direction, RaycastHit2D[] results, float distance = float.PositiveInfinity, bool ignoreSiblingColliders = true)
        {
            ContactFilter2D filter = Physics2D.CreateLegacyFilter(Physics2D.AllLayers, float.NegativeInfinity, float.PositiveInfinity);
            return INTERNAL_CALL_Internal_Cast(this, ref direction, ref filter, ignoreSiblingColliders, results, distance);
        }
        public int Cast(Vector2 direction, ContactFilter2D contactFilter, RaycastHit2D[] results, float distance = float.PositiveInfinity, bool ignoreSiblingColliders = true)
        {
            return INTERNAL_CALL_Internal_Cast(this, ref direction, ref contactFilter, ignoreSiblingColliders, results, distance);
        }
        public int OverlapCollider(ContactFilter2D contactFilter, Collider2D[] results) { return Physics2D.OverlapCollider(this, contactFilter, results); }
        public int GetContacts(ContactPoint2D[] contacts) { return Physics2D.GetContacts(this, new ContactFilter2D(), contacts); }
        public int GetContacts(Collider2D[] colliders) { return Physics2D.GetContacts(this, new ContactFilter2D(), colliders); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_Raycast(Collider2D self, ref Vector2 direction, ref ContactFilter2D contactFilter, RaycastHit2D[] results, float distance);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_Cast(Collider2D self, ref Vector2 direction, ref ContactFilter2D contactFilter, bool ignoreSiblingColliders, RaycastHit2D[] results, float distance);

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_offset_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_offset_Injected(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_bounds_Injected(out Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsTouching_OtherColliderWithFilter_Injected(Collider2D collider, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsTouching_AnyColliderWithFilter_Injected(ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool OverlapPoint_Injected(ref Vector2 point);
    }

    public sealed partial class CircleCollider2D : Collider2D
    {
    }

    public sealed partial class BoxCollider2D : Collider2D
    {
        public Vector2 size
        {
            get { Vector2 value; get_size_Injected(out value); return value; }
            set { set_size_Injected(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_Injected(ref Vector2 value);
    }

    public sealed partial class CapsuleCollider2D : Collider2D
    {
        public Vector2 size
        {
            get { Vector2 value; get_size_Injected(out value); return value; }
            set { set_size_Injected(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_Injected(ref Vector2 value);
    }

    public sealed partial class EdgeCollider2D : Collider2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Reset();
    }

    public sealed partial class PolygonCollider2D : Collider2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int GetTotalPointCount();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Vector2[] GetPath(int index);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SetPath(int index, Vector2[] points);
        public void CreatePrimitive(int sides) { CreatePrimitive(sides, new Vector2(1, 1), new Vector2(0, 0)); }
        public void CreatePrimitive(int sides, Vector2 scale) { CreatePrimitive(sides, scale, new Vector2(0, 0)); }
        public void CreatePrimitive(int sides, Vector2 scale, Vector2 offset) { INTERNAL_CALL_CreatePrimitive(this, sides, ref scale, ref offset); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_CreatePrimitive(PolygonCollider2D self, int sides, ref Vector2 scale, ref Vector2 offset);
    }

    public sealed partial class CompositeCollider2D : Collider2D
    {
        public enum GeometryType { Outlines = 0, Polygons = 1 }
        public enum GenerationType { Synchronous = 0, Manual = 1 }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void GenerateGeometry();
        public int GetPathPointCount(int index) { return GetPathPointCount_Internal(index); }

        public int GetPath(int index, Vector2[] points) { return Internal_GetPath(index, points); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPathPointCount_Internal(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int Internal_GetPath(int index, Vector2[] points);
    }
}
