// "QuarnEngine.Physics2DModule.dll": the managed side of the 2D physics module. The
// records the engine hands to scripts (Collision2D, ContactPoint2D, RaycastHit2D,
// ContactFilter2D, ColliderDistance2D) and the static Physics2D class. The components
// are in files of their own.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public sealed partial class PhysicsMaterial2D : Object
    {
        public PhysicsMaterial2D() { Create_Internal(this, null); }
        public PhysicsMaterial2D(string name) { Create_Internal(this, name); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Create_Internal(PhysicsMaterial2D scriptMaterial, string name);

    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ContactPoint2D
    {
        internal Vector2 m_Point;
        internal Vector2 m_Normal;
        internal Vector2 m_RelativeVelocity;
        internal float m_Separation;
        internal float m_NormalImpulse;
        internal float m_TangentImpulse;
        internal int m_Collider;
        internal int m_OtherCollider;
        internal int m_Rigidbody;
        internal int m_OtherRigidbody;
        internal int m_Enabled;
        public Vector2 point { get { return m_Point; } }
        public Vector2 normal { get { return m_Normal; } }
        public float separation { get { return m_Separation; } }
        public float normalImpulse { get { return m_NormalImpulse; } }
        public float tangentImpulse { get { return m_TangentImpulse; } }
        public Vector2 relativeVelocity { get { return m_RelativeVelocity; } }
        public bool enabled { get { return m_Enabled == 1; } }
        public Collider2D collider { get { return Physics2D.GetColliderFromInstanceID(m_Collider); } }
        public Collider2D otherCollider { get { return Physics2D.GetColliderFromInstanceID(m_OtherCollider); } }
        public Rigidbody2D rigidbody { get { return Physics2D.GetRigidbodyFromInstanceID(m_Rigidbody); } }
        public Rigidbody2D otherRigidbody { get { return Physics2D.GetRigidbodyFromInstanceID(m_OtherRigidbody); } }
    }

    // The filter of the touching tests and queries, read by the engine in place (28 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct ContactFilter2D
    {
        public bool useTriggers;
        public bool useLayerMask;
        public bool useDepth;
        public bool useOutsideDepth;
        public bool useNormalAngle;
        public bool useOutsideNormalAngle;
        byte m_Unused0;
        byte m_Unused1;
        public int layerMask;
        public float minDepth;
        public float maxDepth;
        public float minNormalAngle;
        public float maxNormalAngle;
    }

    // The closest points of two colliders, copied whole from the engine (32 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct ColliderDistance2D
    {
        internal Vector2 m_PointA;
        internal Vector2 m_PointB;
        internal Vector2 m_Normal;
        internal float m_Distance;
        internal int m_IsValid;
        public Vector2 pointA { get { return m_PointA; } }
        public Vector2 pointB { get { return m_PointB; } }
        public Vector2 normal { get { return m_Normal; } }
        public float distance { get { return m_Distance; } }
        public bool isValid { get { return m_IsValid != 0; } }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct RaycastHit2D
    {
        internal Vector2 m_Centroid;
        internal Vector2 m_Point;
        internal Vector2 m_Normal;
        internal float m_Distance;
        internal float m_Fraction;
        internal Collider2D m_Collider;
        public Vector2 centroid { get { return m_Centroid; } }
        public Vector2 point { get { return m_Point; } }
        public Vector2 normal { get { return m_Normal; } }
        public float distance { get { return m_Distance; } }
        public float fraction { get { return m_Fraction; } }
        public Collider2D collider { get { return m_Collider; } }
    }

    // Made by the engine for a collision message, without a constructor: "collider" is
    // the other collider, "otherCollider" the one that receives the message.
    [StructLayout(LayoutKind.Sequential)]
    public class Collision2D
    {
        internal int m_Collider;
        internal int m_OtherCollider;
        internal int m_Rigidbody;
        internal int m_OtherRigidbody;
        internal ContactPoint2D[] m_Contacts;
        internal Vector2 m_RelativeVelocity;
        internal int m_Enabled;

        // The engine stores only collider and body ids here, so the module's own
        // lookups serve.
        public Collider2D collider { get { return Physics2D.GetColliderFromInstanceID(m_Collider); } }
        public Collider2D otherCollider { get { return Physics2D.GetColliderFromInstanceID(m_OtherCollider); } }
        public Rigidbody2D rigidbody { get { return Physics2D.GetRigidbodyFromInstanceID(m_Rigidbody); } }
        public Rigidbody2D otherRigidbody { get { return Physics2D.GetRigidbodyFromInstanceID(m_OtherRigidbody); } }
        public Transform transform { get { Rigidbody2D body = rigidbody; return body != null ? body.transform : collider.transform; } }
        public GameObject gameObject { get { Rigidbody2D body = rigidbody; return body != null ? body.gameObject : collider.gameObject; } }
        public Vector2 relativeVelocity { get { return m_RelativeVelocity; } }
        public bool enabled { get { return m_Enabled == 1; } }
        // Built on first use from the pair the message was about.
        public ContactPoint2D[] contacts
        {
            get
            {
                if (m_Contacts == null)
                    m_Contacts = CreateCollisionContacts(collider, otherCollider, rigidbody, otherRigidbody, enabled);
                return m_Contacts != null ? m_Contacts : new ContactPoint2D[0];
            }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern ContactPoint2D[] CreateCollisionContacts(Collider2D collider, Collider2D otherCollider, Rigidbody2D rigidbody,
            Rigidbody2D otherRigidbody, bool enabled);
    }

    public static partial class Physics2D
    {
        public static Color colliderAwakeColor
        {
            get { Color value; get_colliderAwakeColor_Injected(out value); return value; }
            set { set_colliderAwakeColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_colliderAwakeColor_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_colliderAwakeColor_Injected(ref Color value);
        public static Color colliderAsleepColor
        {
            get { Color value; get_colliderAsleepColor_Injected(out value); return value; }
            set { set_colliderAsleepColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_colliderAsleepColor_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_colliderAsleepColor_Injected(ref Color value);
        public static Color colliderContactColor
        {
            get { Color value; get_colliderContactColor_Injected(out value); return value; }
            set { set_colliderContactColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_colliderContactColor_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_colliderContactColor_Injected(ref Color value);
        public static Color colliderAABBColor
        {
            get { Color value; get_colliderAABBColor_Injected(out value); return value; }
            set { set_colliderAABBColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_colliderAABBColor_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_colliderAABBColor_Injected(ref Color value);
        public static ColliderDistance2D Distance(Collider2D colliderA, Collider2D colliderB)
        {
            ColliderDistance2D result;
            Distance_Internal_Injected(colliderA, colliderB, out result);
            return result;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Distance_Internal_Injected(Collider2D colliderA, Collider2D colliderB, out ColliderDistance2D result);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void IgnoreCollision(Collider2D collider1, Collider2D collider2, bool ignore);
        public static void IgnoreCollision(Collider2D collider1, Collider2D collider2) { IgnoreCollision(collider1, collider2, true); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetIgnoreCollision(Collider2D collider1, Collider2D collider2);
        public static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true) { IgnoreLayerCollision_Internal(layer1, layer2, ignore); }
        public static bool GetIgnoreLayerCollision(int layer1, int layer2) { return GetIgnoreLayerCollision_Internal(layer1, layer2); }
        public static void SetLayerCollisionMask(int layer, int layerMask) { SetLayerCollisionMask_Internal(layer, layerMask); }
        public static int GetLayerCollisionMask(int layer) { return GetLayerCollisionMask_Internal(layer); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsTouching(Collider2D collider1, Collider2D collider2);
        public static bool IsTouching(Collider2D collider1, Collider2D collider2, ContactFilter2D contactFilter) { return IsTouching_TwoCollidersWithFilter_Injected(collider1, collider2, ref contactFilter); }
        public static bool IsTouching(Collider2D collider, ContactFilter2D contactFilter) { return IsTouching_SingleColliderWithFilter_Injected(collider, ref contactFilter); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsTouchingLayers(Collider2D collider, int layerMask = -1);

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void IgnoreLayerCollision_Internal(int layer1, int layer2, bool ignore);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIgnoreLayerCollision_Internal(int layer1, int layer2);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLayerCollisionMask_Internal(int layer, int layerMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLayerCollisionMask_Internal(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsTouching_TwoCollidersWithFilter_Injected(Collider2D collider1, Collider2D collider2, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsTouching_SingleColliderWithFilter_Injected(Collider2D collider, ref ContactFilter2D contactFilter);
        public static Vector2 gravity
        {
            get { Vector2 value; get_gravity_Injected(out value); return value; }
            set { set_gravity_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool Simulate(float step);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SyncTransforms();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Rigidbody2D GetRigidbodyFromInstanceID(int instanceID);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Collider2D GetColliderFromInstanceID(int instanceID);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void get_gravity_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void set_gravity_Injected(ref Vector2 value);

        // ---- Queries. The layer-mask forms build a filter of the mask and the depth range.
        public const int AllLayers = -1;

        internal static ContactFilter2D CreateLegacyFilter(int layerMask, float minDepth, float maxDepth)
        {
            ContactFilter2D filter = new ContactFilter2D();
            filter.useTriggers = queriesHitTriggers;
            filter.useLayerMask = true;
            filter.layerMask = layerMask;
            filter.useDepth = true;
            filter.minDepth = minDepth;
            filter.maxDepth = maxDepth;
            return filter;
        }

        public static RaycastHit2D Linecast(Vector2 start, Vector2 end, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            RaycastHit2D hit = new RaycastHit2D();
            INTERNAL_CALL_Internal_Linecast(ref start, ref end, ref filter, ref hit);
            return hit;
        }
        public static RaycastHit2D[] LinecastAll(Vector2 start, Vector2 end, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_LinecastAll(ref start, ref end, ref filter);
        }
        public static int LinecastNonAlloc(Vector2 start, Vector2 end, RaycastHit2D[] results, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_LinecastNonAlloc(ref start, ref end, ref filter, results);
        }
        public static int Linecast(Vector2 start, Vector2 end, ContactFilter2D contactFilter, RaycastHit2D[] results)
        {
            return INTERNAL_CALL_Internal_LinecastNonAlloc(ref start, ref end, ref contactFilter, results);
        }

        public static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            RaycastHit2D hit = new RaycastHit2D();
            INTERNAL_CALL_Internal_Raycast(ref origin, ref direction, distance, ref filter, ref hit);
            return hit;
        }
        public static RaycastHit2D[] RaycastAll(Vector2 origin, Vector2 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_RaycastAll(ref origin, ref direction, distance, ref filter);
        }
        public static int RaycastNonAlloc(Vector2 origin, Vector2 direction, RaycastHit2D[] results, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_RaycastNonAlloc(ref origin, ref direction, distance, ref filter, results);
        }
        public static int Raycast(Vector2 origin, Vector2 direction, ContactFilter2D contactFilter, RaycastHit2D[] results, float distance = float.PositiveInfinity)
        {
            return INTERNAL_CALL_Internal_RaycastNonAlloc(ref origin, ref direction, distance, ref contactFilter, results);
        }

        public static RaycastHit2D CircleCast(Vector2 origin, float radius, Vector2 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            RaycastHit2D hit = new RaycastHit2D();
            INTERNAL_CALL_Internal_CircleCast(ref origin, radius, ref direction, distance, ref filter, ref hit);
            return hit;
        }
        public static RaycastHit2D[] CircleCastAll(Vector2 origin, float radius, Vector2 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_CircleCastAll(ref origin, radius, ref direction, distance, ref filter);
        }
        public static int CircleCastNonAlloc(Vector2 origin, float radius, Vector2 direction, RaycastHit2D[] results, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_CircleCastNonAlloc(ref origin, radius, ref direction, distance, ref filter, results);
        }

        public static RaycastHit2D BoxCast(Vector2 origin, Vector2 size, float angle, Vector2 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            RaycastHit2D hit = new RaycastHit2D();
            INTERNAL_CALL_Internal_BoxCast(ref origin, ref size, angle, ref direction, distance, ref filter, ref hit);
            return hit;
        }
        public static RaycastHit2D[] BoxCastAll(Vector2 origin, Vector2 size, float angle, Vector2 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_BoxCastAll(ref origin, ref size, angle, ref direction, distance, ref filter);
        }
        public static int BoxCastNonAlloc(Vector2 origin, Vector2 size, float angle, Vector2 direction, RaycastHit2D[] results, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_BoxCastNonAlloc(ref origin, ref size, angle, ref direction, distance, ref filter, results);
        }

        public static RaycastHit2D CapsuleCast(Vector2 origin, Vector2 size, int capsuleDirection, float angle, Vector2 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            RaycastHit2D hit = new RaycastHit2D();
            INTERNAL_CALL_Internal_CapsuleCast(ref origin, ref size, capsuleDirection, angle, ref direction, distance, ref filter, ref hit);
            return hit;
        }
        public static RaycastHit2D[] CapsuleCastAll(Vector2 origin, Vector2 size, int capsuleDirection, float angle, Vector2 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_CapsuleCastAll(ref origin, ref size, capsuleDirection, angle, ref direction, distance, ref filter);
        }
        public static int CapsuleCastNonAlloc(Vector2 origin, Vector2 size, int capsuleDirection, float angle, Vector2 direction, RaycastHit2D[] results, float distance = float.PositiveInfinity, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_CapsuleCastNonAlloc(ref origin, ref size, capsuleDirection, angle, ref direction, distance, ref filter, results);
        }

        // A 3D ray (origin, direction) against the colliders at their depths.
        public static RaycastHit2D GetRayIntersection(Vector3 origin, Vector3 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers)
        {
            Ray2DQuery ray = new Ray2DQuery(origin, direction);
            RaycastHit2D hit = new RaycastHit2D();
            INTERNAL_CALL_Internal_GetRayIntersection(ref ray, distance, layerMask, ref hit);
            return hit;
        }
        public static RaycastHit2D[] GetRayIntersectionAll(Vector3 origin, Vector3 direction, float distance = float.PositiveInfinity, int layerMask = AllLayers)
        {
            Ray2DQuery ray = new Ray2DQuery(origin, direction);
            return INTERNAL_CALL_GetRayIntersectionAll(ref ray, distance, layerMask);
        }
        public static int GetRayIntersectionNonAlloc(Vector3 origin, Vector3 direction, RaycastHit2D[] results, float distance = float.PositiveInfinity, int layerMask = AllLayers)
        {
            Ray2DQuery ray = new Ray2DQuery(origin, direction);
            return INTERNAL_CALL_GetRayIntersectionNonAlloc(ref ray, distance, layerMask, results);
        }

        public static Collider2D OverlapPoint(Vector2 point, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapPoint(ref point, ref filter);
        }
        public static Collider2D[] OverlapPointAll(Vector2 point, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapPointAll(ref point, ref filter);
        }
        public static int OverlapPointNonAlloc(Vector2 point, Collider2D[] results, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapPointNonAlloc(ref point, ref filter, results);
        }
        public static Collider2D OverlapCircle(Vector2 point, float radius, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapCircle(ref point, radius, ref filter);
        }
        public static Collider2D[] OverlapCircleAll(Vector2 point, float radius, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapCircleAll(ref point, radius, ref filter);
        }
        public static int OverlapCircleNonAlloc(Vector2 point, float radius, Collider2D[] results, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapCircleNonAlloc(ref point, radius, ref filter, results);
        }
        public static Collider2D OverlapBox(Vector2 point, Vector2 size, float angle, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapBox(ref point, ref size, angle, ref filter);
        }
        public static Collider2D[] OverlapBoxAll(Vector2 point, Vector2 size, float angle, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapBoxAll(ref point, ref size, angle, ref filter);
        }
        public static int OverlapBoxNonAlloc(Vector2 point, Vector2 size, float angle, Collider2D[] results, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapBoxNonAlloc(ref point, ref size, angle, ref filter, results);
        }
        public static Collider2D OverlapArea(Vector2 pointA, Vector2 pointB, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapArea(ref pointA, ref pointB, ref filter);
        }
        public static Collider2D[] OverlapAreaAll(Vector2 pointA, Vector2 pointB, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapAreaAll(ref pointA, ref pointB, ref filter);
        }
        public static int OverlapAreaNonAlloc(Vector2 pointA, Vector2 pointB, Collider2D[] results, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapAreaNonAlloc(ref pointA, ref pointB, ref filter, results);
        }
        public static Collider2D OverlapCapsule(Vector2 point, Vector2 size, int direction, float angle, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapCapsule(ref point, ref size, direction, angle, ref filter);
        }
        public static Collider2D[] OverlapCapsuleAll(Vector2 point, Vector2 size, int direction, float angle, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapCapsuleAll(ref point, ref size, direction, angle, ref filter);
        }
        public static int OverlapCapsuleNonAlloc(Vector2 point, Vector2 size, int direction, float angle, Collider2D[] results, int layerMask = AllLayers, float minDepth = float.NegativeInfinity, float maxDepth = float.PositiveInfinity)
        {
            ContactFilter2D filter = CreateLegacyFilter(layerMask, minDepth, maxDepth);
            return INTERNAL_CALL_Internal_OverlapCapsuleNonAlloc(ref point, ref size, direction, angle, ref filter, results);
        }
        public static int OverlapCollider(Collider2D collider, ContactFilter2D contactFilter, Collider2D[] results)
        {
            return INTERNAL_CALL_OverlapCollider(collider, ref contactFilter, results);
        }

        public static int GetContacts(Collider2D collider, ContactFilter2D contactFilter, ContactPoint2D[] contacts)
        {
            return INTERNAL_CALL_GetColliderContacts(collider, ref contactFilter, contacts);
        }
        public static int GetContacts(Collider2D collider1, Collider2D collider2, ContactFilter2D contactFilter, ContactPoint2D[] contacts)
        {
            return INTERNAL_CALL_GetColliderColliderContacts(collider1, collider2, ref contactFilter, contacts);
        }
        public static int GetContacts(Rigidbody2D rigidbody, ContactFilter2D contactFilter, ContactPoint2D[] contacts)
        {
            return INTERNAL_CALL_GetRigidbodyContacts(rigidbody, ref contactFilter, contacts);
        }
        public static int GetContacts(Collider2D collider, ContactFilter2D contactFilter, Collider2D[] colliders)
        {
            return INTERNAL_CALL_GetColliderContactsCollidersOnly(collider, ref contactFilter, colliders);
        }
        public static int GetContacts(Rigidbody2D rigidbody, ContactFilter2D contactFilter, Collider2D[] colliders)
        {
            return INTERNAL_CALL_GetRigidbodyContactsCollidersOnly(rigidbody, ref contactFilter, colliders);
        }

        [StructLayout(LayoutKind.Sequential)]
        struct Ray2DQuery
        {
            Vector3 m_Origin;
            Vector3 m_Direction;
            public Ray2DQuery(Vector3 origin, Vector3 direction) { m_Origin = origin; m_Direction = direction; }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_Linecast(ref Vector2 start, ref Vector2 end, ref ContactFilter2D contactFilter, ref RaycastHit2D raycastHit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern RaycastHit2D[] INTERNAL_CALL_Internal_LinecastAll(ref Vector2 start, ref Vector2 end, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_LinecastNonAlloc(ref Vector2 start, ref Vector2 end, ref ContactFilter2D contactFilter, RaycastHit2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_Raycast(ref Vector2 origin, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter, ref RaycastHit2D raycastHit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern RaycastHit2D[] INTERNAL_CALL_Internal_RaycastAll(ref Vector2 origin, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_RaycastNonAlloc(ref Vector2 origin, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter, RaycastHit2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_CircleCast(ref Vector2 origin, float radius, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter, ref RaycastHit2D raycastHit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern RaycastHit2D[] INTERNAL_CALL_Internal_CircleCastAll(ref Vector2 origin, float radius, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_CircleCastNonAlloc(ref Vector2 origin, float radius, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter, RaycastHit2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_BoxCast(ref Vector2 origin, ref Vector2 size, float angle, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter, ref RaycastHit2D raycastHit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern RaycastHit2D[] INTERNAL_CALL_Internal_BoxCastAll(ref Vector2 origin, ref Vector2 size, float angle, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_BoxCastNonAlloc(ref Vector2 origin, ref Vector2 size, float angle, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter, RaycastHit2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_CapsuleCast(ref Vector2 origin, ref Vector2 size, int capsuleDirection, float angle, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter, ref RaycastHit2D raycastHit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern RaycastHit2D[] INTERNAL_CALL_Internal_CapsuleCastAll(ref Vector2 origin, ref Vector2 size, int capsuleDirection, float angle, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_CapsuleCastNonAlloc(ref Vector2 origin, ref Vector2 size, int capsuleDirection, float angle, ref Vector2 direction, float distance, ref ContactFilter2D contactFilter, RaycastHit2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_GetRayIntersection(ref Ray2DQuery ray, float distance, int layerMask, ref RaycastHit2D raycastHit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern RaycastHit2D[] INTERNAL_CALL_GetRayIntersectionAll(ref Ray2DQuery ray, float distance, int layerMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_GetRayIntersectionNonAlloc(ref Ray2DQuery ray, float distance, int layerMask, RaycastHit2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D INTERNAL_CALL_Internal_OverlapPoint(ref Vector2 point, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D[] INTERNAL_CALL_Internal_OverlapPointAll(ref Vector2 point, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_OverlapPointNonAlloc(ref Vector2 point, ref ContactFilter2D contactFilter, Collider2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D INTERNAL_CALL_Internal_OverlapCircle(ref Vector2 point, float radius, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D[] INTERNAL_CALL_Internal_OverlapCircleAll(ref Vector2 point, float radius, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_OverlapCircleNonAlloc(ref Vector2 point, float radius, ref ContactFilter2D contactFilter, Collider2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D INTERNAL_CALL_Internal_OverlapBox(ref Vector2 point, ref Vector2 size, float angle, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D[] INTERNAL_CALL_Internal_OverlapBoxAll(ref Vector2 point, ref Vector2 size, float angle, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_OverlapBoxNonAlloc(ref Vector2 point, ref Vector2 size, float angle, ref ContactFilter2D contactFilter, Collider2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D INTERNAL_CALL_Internal_OverlapArea(ref Vector2 pointA, ref Vector2 pointB, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D[] INTERNAL_CALL_Internal_OverlapAreaAll(ref Vector2 pointA, ref Vector2 pointB, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_OverlapAreaNonAlloc(ref Vector2 pointA, ref Vector2 pointB, ref ContactFilter2D contactFilter, Collider2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D INTERNAL_CALL_Internal_OverlapCapsule(ref Vector2 point, ref Vector2 size, int direction, float angle, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Collider2D[] INTERNAL_CALL_Internal_OverlapCapsuleAll(ref Vector2 point, ref Vector2 size, int direction, float angle, ref ContactFilter2D contactFilter);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_OverlapCapsuleNonAlloc(ref Vector2 point, ref Vector2 size, int direction, float angle, ref ContactFilter2D contactFilter, Collider2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_OverlapCollider(Collider2D collider, ref ContactFilter2D contactFilter, Collider2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_GetColliderContacts(Collider2D collider, ref ContactFilter2D contactFilter, ContactPoint2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_GetColliderColliderContacts(Collider2D collider1, Collider2D collider2, ref ContactFilter2D contactFilter, ContactPoint2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_GetRigidbodyContacts(Rigidbody2D rigidbody, ref ContactFilter2D contactFilter, ContactPoint2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_GetColliderContactsCollidersOnly(Collider2D collider, ref ContactFilter2D contactFilter, Collider2D[] results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_GetRigidbodyContactsCollidersOnly(Rigidbody2D rigidbody, ref ContactFilter2D contactFilter, Collider2D[] results);
    }
}
