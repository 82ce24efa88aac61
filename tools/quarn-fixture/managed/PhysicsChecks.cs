// The physics game's script: checks, from inside the player, what scripts see of the
// physics module (queries and their degenerate inputs, caller buffers, settings and
// their limits, bodies, colliders, materials, the character controller), logs each
// failed check and "N passed, M failed", then quits.
using System;
using System.Reflection;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace Game
{
    public class PhysicsChecks : MonoBehaviour
    {
        int m_Passed;
        int m_Failed;
        bool m_Done;

        void Check(bool ok, string what)
        {
            if (ok)
                ++m_Passed;
            else
            {
                ++m_Failed;
                Debug.Log("FAILED: " + what);
            }
        }

        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (TargetInvocationException e)
            {
                return e.InnerException.GetType().Name;
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }

        static BoxCollider Box(string name, Vector3 position, Vector3 size)
        {
            var gameObject = new GameObject(name);
            gameObject.transform.position = position;
            var box = gameObject.AddComponent<BoxCollider>();
            box.size = size;
            return box;
        }

        void Update()
        {
            if (m_Done)
                return;
            m_Done = true;
            Box("Ground", new Vector3(0, -0.5f, 0), new Vector3(10, 1, 10));
            for (int i = 0; i < 5; ++i)
                Box("Slab" + i, new Vector3(20, i, 0), new Vector3(1, 0.2f, 1));

            RaycastHit hit;
            Check(Physics.Raycast(new Vector3(3, 3, 0), Vector3.down, out hit) && hit.collider.name == "Ground", "a ray down hits the ground");
            Check(Math.Abs(hit.distance - 3.0f) < 1e-4f && hit.triangleIndex == -1, "the hit's distance and face");
            Vector3 tiny = new Vector3(0, -0.00001f, 0);
            Check(!Physics.Raycast(new Vector3(3, 3, 0), tiny, out hit, 10, -1, QueryTriggerInteraction.UseGlobal) && hit.collider == null,
                "a direction of length 0.00001 hits nothing and clears the collider");
            Check(Physics.RaycastAll(Vector3.zero, tiny).Length == 0, "RaycastAll of a degenerate direction is empty");
            var two = new RaycastHit[2];
            Check(Physics.RaycastNonAlloc(new Vector3(20, 10, 0), Vector3.down, two, 100) == 2 && two[0].collider != null && two[1].collider != null,
                "RaycastNonAlloc with 2 slots and 5 hits fills 0 and 1");
            Check(Physics.OverlapSphereNonAlloc(Vector3.zero, 10, null) == 0, "a null overlap buffer gives 0");

            Bounds world = new Bounds(Vector3.zero, Vector3.one * 100);
            Check(Raised(() => Physics.RebuildBroadphaseRegions(world, 0)) == "ArgumentException", "0 subdivisions raise");
            Check(Raised(() => Physics.RebuildBroadphaseRegions(world, 17)) == "ArgumentException", "17 subdivisions raise");
            Check(Raised(() => Physics.RebuildBroadphaseRegions(world, 1)) == "none", "1 subdivision passes");
            Check(Raised(() => Physics.RebuildBroadphaseRegions(world, 16)) == "none", "16 subdivisions pass");
            Check(Raised(() => { Vector3 d; float f; Physics.ComputePenetration(null, Vector3.zero, Quaternion.identity, null, Vector3.zero, Quaternion.identity, out d, out f); })
                == "ArgumentNullException", "both colliders null raise for colliderA");
            Physics.maxAngularVelocity = 3;
            Physics.penetrationPenaltyForce = 3;
            Check(Physics.maxAngularVelocity == 0 && Physics.penetrationPenaltyForce == 0 && Physics.minPenetrationForPenalty == 0, "penalty getters are 0");
            float offset = Physics.defaultContactOffset;
            Physics.defaultContactOffset = 0;
            Check(Physics.defaultContactOffset == offset, "a contact offset of 0 is refused");
            Physics.IgnoreLayerCollision(32, 0, true);
            Check(!Physics.GetIgnoreLayerCollision(0, 1), "layer 32 changes nothing");

            var body = Box("Crate", new Vector3(0, 5, 0), Vector3.one).gameObject.AddComponent<Rigidbody>();
            Physics.Simulate(0.02f);
            Check(body.position.y == 5.0f, "Simulate under automatic simulation does not step");
            body.mass = 0;
            Check(body.mass == 1e-7f, "mass 0 is 1e-7");
            body.mass = 2e9f;
            Check(body.mass == 1e9f, "mass 2e9 is 1e9");
            body.solverIterations = 0;
            Check(body.solverIterations == 1, "iterations 0 are 1");
            body.solverIterations = 300;
            Check(body.solverIterations == 255, "iterations 300 are 255");
            body.useConeFriction = true;
            Check(!body.useConeFriction, "cone friction stays false");
            body.rotation = new Quaternion(0, 0, 0, 2);
            Check(body.rotation.w == 1.0f, "a rotation of length 2 is refused");
            BoxCollider crateBox = body.GetComponent<BoxCollider>();
            PhysicMaterial first = crateBox.material, second = crateBox.material;
            Check(first == second && first.name == "Default (Instance)", "get_material twice gives the same instance");
            first.dynamicFriction2 = 3;
            Check(first.dynamicFriction2 == 0.0f, "friction2 is 0");
            Object.DestroyImmediate(body);
            Check(Raised(() => body.SweepTest(Vector3.zero, out hit)) == "none", "a zero sweep of a destroyed body is false");
            Check(Raised(() => body.SweepTest(Vector3.down, out hit)) == "NullReferenceException", "a valid sweep of a destroyed body raises");
            Physics.Raycast(new Vector3(3, 3, 0), Vector3.down, out hit);
            Object.DestroyImmediate(crateBox);
            Check(Raised(() => crateBox.Raycast(Vector3.up, Vector3.down, out hit, 10)) == "NullReferenceException" && hit.collider == null,
                "a destroyed collider's ray clears the hit, then raises");

            var capsule = new GameObject("Capsule").AddComponent<CapsuleCollider>();
            Check(Physics.ClosestPoint(new Vector3(30, 0, 0), capsule, Vector3.zero, Quaternion.identity).x == 0.5f, "a capsule's closest point");
            var mesh = new GameObject("Mesh").AddComponent<MeshCollider>();
            Check(Physics.ClosestPoint(new Vector3(30, 0, 0), mesh, Vector3.zero, Quaternion.identity).x == 30.0f, "a concave closest point is refused");
            var fromId = typeof(ContactPoint).GetMethod("ColliderFromInstanceId", BindingFlags.NonPublic | BindingFlags.Static);
            Check(fromId.Invoke(null, new object[] { 0 }) == null, "id 0 is no collider");
            Check(fromId.Invoke(null, new object[] { capsule.gameObject.GetInstanceID() }) == null, "a GameObject's id is no collider");
            Check((Collider)fromId.Invoke(null, new object[] { capsule.GetInstanceID() }) == capsule, "a collider's id is its collider");
            var create = typeof(PhysicMaterial).GetMethod("Internal_CreateDynamicsMaterial", BindingFlags.NonPublic | BindingFlags.Static);
            Check(Raised(() => create.Invoke(null, new object[] { null, "x" })) == "NullReferenceException", "a material made for no object raises");

            var walker = new GameObject("Walker");
            walker.transform.position = new Vector3(-3, 1.1f, 0);
            var controller = walker.AddComponent<CharacterController>();
            Check((controller.Move(new Vector3(0, -0.2f, 0)) & CollisionFlags.Below) != 0 && controller.isGrounded, "a controller on the ground is grounded");
            controller.stepOffset = -1;
            Check(controller.stepOffset == 0, "a negative step offset is 0");
            controller.stepOffset = 10;
            Check(controller.stepOffset == controller.height, "a step offset above the height is the height");

            Debug.Log(m_Passed + " passed, " + m_Failed + " failed");
            Application.Quit();
        }
    }
}
