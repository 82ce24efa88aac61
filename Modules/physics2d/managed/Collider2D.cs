// QuarnEngine.Collider2D and the concrete colliders bound so far: every property and
// method is one internal call.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public class Collider2D : Behaviour
    {
        public extern float density { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool isTrigger { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool usedByEffector { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool usedByComposite { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern CompositeCollider2D composite { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public Vector2 offset
        {
            get { Vector2 value; get_offset_Injected(out value); return value; }
            set { set_offset_Injected(ref value); }
        }
        public extern Rigidbody2D attachedRigidbody { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int shapeCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public Bounds bounds { get { Bounds value; get_bounds_Injected(out value); return value; } }
        internal extern int errorState { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal extern bool compositeCapable { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern PhysicsMaterial2D sharedMaterial { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float friction { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float bounciness { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsTouching(Collider2D collider);
        public bool IsTouching(Collider2D collider, ContactFilter2D contactFilter) { return IsTouching_OtherColliderWithFilter_Injected(collider, ref contactFilter); }
        public bool IsTouching(ContactFilter2D contactFilter) { return IsTouching_AnyColliderWithFilter_Injected(ref contactFilter); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsTouchingLayers(int layerMask = -1);
        public bool OverlapPoint(Vector2 point) { return OverlapPoint_Injected(ref point); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_offset_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_offset_Injected(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_bounds_Injected(out Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsTouching_OtherColliderWithFilter_Injected(Collider2D collider, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsTouching_AnyColliderWithFilter_Injected(ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool OverlapPoint_Injected(ref Vector2 point);
    }

    public sealed class CircleCollider2D : Collider2D
    {
        public extern float radius { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }

    public sealed class BoxCollider2D : Collider2D
    {
        public Vector2 size
        {
            get { Vector2 value; get_size_Injected(out value); return value; }
            set { set_size_Injected(ref value); }
        }
        public extern float edgeRadius { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool autoTiling { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_Injected(ref Vector2 value);
    }

    public sealed class CapsuleCollider2D : Collider2D
    {
        public Vector2 size
        {
            get { Vector2 value; get_size_Injected(out value); return value; }
            set { set_size_Injected(ref value); }
        }
        public extern int direction { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_Injected(ref Vector2 value);
    }

    public sealed class EdgeCollider2D : Collider2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Reset();
        public extern float edgeRadius { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int edgeCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int pointCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    public sealed class PolygonCollider2D : Collider2D
    {
        public extern int pathCount { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int GetTotalPointCount();
        public extern bool autoTiling { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }

    public sealed class CompositeCollider2D : Collider2D
    {
        public enum GeometryType { Outlines = 0, Polygons = 1 }
        public enum GenerationType { Synchronous = 0, Manual = 1 }

        public extern GeometryType geometryType { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern GenerationType generationType { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float vertexDistance { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float edgeRadius { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void GenerateGeometry();
        public int GetPathPointCount(int index) { return GetPathPointCount_Internal(index); }
        public extern int pathCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int pointCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPathPointCount_Internal(int index);
    }
}
