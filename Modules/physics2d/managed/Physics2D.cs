// "QuarnEngine.Physics2DModule.dll": the managed side of the 2D physics module. The
// records the engine hands to scripts (Collision2D, ContactPoint2D, RaycastHit2D,
// ContactFilter2D, ColliderDistance2D) and the static Physics2D class. The components
// are in files of their own.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public sealed class PhysicsMaterial2D : Object {}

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

        public Collider2D collider { get { return ObjectFromInstanceID(m_Collider) as Collider2D; } }
        public Collider2D otherCollider { get { return ObjectFromInstanceID(m_OtherCollider) as Collider2D; } }
        public Rigidbody2D rigidbody { get { return ObjectFromInstanceID(m_Rigidbody) as Rigidbody2D; } }
        public Rigidbody2D otherRigidbody { get { return ObjectFromInstanceID(m_OtherRigidbody) as Rigidbody2D; } }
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
        static extern Object ObjectFromInstanceID(int instanceID);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern ContactPoint2D[] CreateCollisionContacts(Collider2D collider, Collider2D otherCollider, Rigidbody2D rigidbody,
            Rigidbody2D otherRigidbody, bool enabled);
    }

    public static class Physics2D
    {
        public static extern int velocityIterations { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern int positionIterations { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool queriesHitTriggers { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool queriesStartInColliders { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool changeStopsCallbacks { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool callbacksOnDisable { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool autoSyncTransforms { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool autoSimulation { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern float defaultContactOffset { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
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
    }
}
