// Script-side cases of the physics bindings tests: each returns what a script sees,
// as text ("Exception.FullName:Message" for what was raised).
using System;
using System.Reflection;
using System.Runtime.CompilerServices;
using QuarnEngine;

namespace QuarnTests
{
    public static class PhysicsProbe
    {
        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (TargetInvocationException e)
            {
                return e.InnerException.GetType().FullName + ":" + e.InnerException.Message;
            }
            catch (Exception e)
            {
                return e.GetType().FullName + ":" + e.Message;
            }
        }

        // Hundredths by hand: the same text in every culture, and never "-0.00".
        static string F(float value)
        {
            long scaled = (long)Math.Round(Math.Abs(value) * 100);
            string text = (scaled / 100) + "." + (scaled % 100).ToString().PadLeft(2, '0');
            return value < 0 && scaled != 0 ? "-" + text : text;
        }
        static Collider FromId(int id)
        {
            var method = typeof(ContactPoint).GetMethod("ColliderFromInstanceId", BindingFlags.NonPublic | BindingFlags.Static);
            return (Collider)method.Invoke(null, new object[] { id });
        }
        static string V(Vector3 v) { return "(" + F(v.x) + "," + F(v.y) + "," + F(v.z) + ")"; }

        static BoxCollider Box(string name, Vector3 position, Vector3 size)
        {
            var gameObject = new GameObject(name);
            gameObject.transform.position = position;
            var box = gameObject.AddComponent<BoxCollider>();
            box.size = size;
            return box;
        }

        static void Clear()
        {
            foreach (Collider collider in Physics.OverlapSphere(Vector3.zero, 1000.0f))
                QuarnEngine.Object.DestroyImmediate(collider.gameObject);
            Physics.autoSimulation = true;
            Physics.queriesHitTriggers = true;
        }

        // Stands in for Physics.Raycast in the table of native callers: it always throws.
        public static bool ThrowingRaycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo, float maxDistance, int layerMask)
        {
            throw new InvalidOperationException("raycast refused");
        }

        public static string InternalCallNames()
        {
            var names = new System.Text.StringBuilder();
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly;
            foreach (Type type in typeof(Physics).Assembly.GetTypes())
                foreach (MethodInfo method in type.GetMethods(all))
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Append(type.FullName.Replace('+', '/')).Append("::").Append(method.Name).Append('\n');
            return names.ToString();
        }

        // Every field of a hit as the script reads it.
        public static string HitFields()
        {
            Clear();
            Box("Ground", new Vector3(0, -0.5f, 0), new Vector3(10, 1, 10));
            RaycastHit hit;
            bool found = Physics.Raycast(new Vector3(3, 3, 0), new Vector3(0, -2, 0), out hit);
            string text = found + " " + V(hit.point) + " " + V(hit.normal) + " " + hit.triangleIndex + " " + F(hit.distance) + " " +
                V(hit.barycentricCoordinate) + " " + (hit.collider != null ? hit.collider.name : "null");
            Clear();
            return text;
        }

        public static string DegenerateDirections()
        {
            Clear();
            Box("Ground", new Vector3(0, -0.5f, 0), new Vector3(10, 1, 10));
            RaycastHit hit;
            Physics.Raycast(new Vector3(0, 3, 0), Vector3.down, out hit);
            string before = hit.collider != null ? hit.collider.name : "null";
            Vector3 tiny = new Vector3(0, -0.00001f, 0);
            bool found = Physics.Raycast(new Vector3(0, 3, 0), tiny, out hit, 10.0f, -1, QueryTriggerInteraction.UseGlobal);
            string text = before + " " + found + " " + (hit.collider == null ? "null" : "kept") + " " + Physics.RaycastAll(new Vector3(0, 3, 0), tiny).Length +
                " " + Physics.Raycast(new Vector3(0, 3, 0), Vector3.zero) + " " + Physics.RaycastNonAlloc(Vector3.zero, tiny, new RaycastHit[2]);
            Clear();
            return text;
        }

        public static string NonAllocBuffers()
        {
            Clear();
            for (int i = 0; i < 5; ++i)
                Box("Slab" + i, new Vector3(0, i, 0), new Vector3(1, 0.2f, 1));
            var hits = new RaycastHit[3];
            int count = Physics.RaycastNonAlloc(new Vector3(0, 10, 0), Vector3.down, hits, 100.0f);
            var two = new RaycastHit[2];
            int countTwo = Physics.RaycastNonAlloc(new Vector3(0, 10, 0), Vector3.down, two, 100.0f);
            string text = count + " " + countTwo + " " + (two[0].collider != null) + " " + (two[1].collider != null) + " " +
                Physics.OverlapSphereNonAlloc(Vector3.zero, 10.0f, null) + " " + Physics.OverlapSphere(Vector3.zero, 100.0f).Length + " " +
                Physics.RaycastAll(new Vector3(0, 10, 0), Vector3.down).Length;
            var colliders = new Collider[2];
            text += " " + Physics.OverlapSphereNonAlloc(Vector3.zero, 100.0f, colliders) + " " + (colliders[1] != null);
            Clear();
            return text;
        }

        public static string SettingsCases()
        {
            string text = "";
            foreach (int subdivisions in new[] { 0, 17, 1, 16 })
                text += Raised(() => Physics.RebuildBroadphaseRegions(new Bounds(Vector3.zero, Vector3.one * 100), subdivisions)) + "|";
            Physics.minPenetrationForPenalty = 3;
            Physics.maxAngularVelocity = 3;
            Physics.penetrationPenaltyForce = 3;
            Physics.sleepVelocity = 3;
            text += F(Physics.minPenetrationForPenalty) + F(Physics.maxAngularVelocity) + F(Physics.penetrationPenaltyForce) + F(Physics.sleepVelocity) + "|";
            Physics.defaultSolverIterations = 0;
            text += Physics.defaultSolverIterations + ",";
            Physics.defaultSolverIterations = 300;
            text += Physics.defaultSolverIterations + "|";
            Physics.defaultSolverIterations = 6;
            Physics.defaultContactOffset = 0;
            text += F(Physics.defaultContactOffset) + "|";
            Physics.IgnoreLayerCollision(32, 1, true);
            text += Physics.GetIgnoreLayerCollision(3, 4) + ",";
            Physics.IgnoreLayerCollision(3, 4, true);
            text += Physics.GetIgnoreLayerCollision(3, 4) + "," + Physics.GetIgnoreLayerCollision(4, 3) + "|";
            Physics.IgnoreLayerCollision(3, 4, false);
            text += Raised(() => { Vector3 d; float f; Physics.ComputePenetration(null, Vector3.zero, Quaternion.identity, null, Vector3.zero, Quaternion.identity, out d, out f); });
            return text;
        }

        public static string SimulateUnderAutoSimulation()
        {
            Clear();
            var crate = Box("Crate", new Vector3(0, 5, 0), Vector3.one).gameObject.AddComponent<Rigidbody>();
            Physics.autoSimulation = true;
            Physics.Simulate(0.02f);
            string text = F(crate.position.y) + " ";
            Physics.autoSimulation = false;
            Physics.Simulate(0.02f);
            text += (crate.position.y < 5.0f) + " " + (crate.transform.position.y < 5.0f);
            Clear();
            return text;
        }

        public static string BodyCases()
        {
            Clear();
            var body = new GameObject("Body").AddComponent<Rigidbody>();
            string text = "";
            body.mass = 0;
            text += (body.mass == 1e-7f) + ",";
            body.mass = 2e9f;
            text += (body.mass == 1e9f) + "|";
            body.solverIterations = 0;
            text += body.solverIterations + ",";
            body.solverIterations = 300;
            text += body.solverIterations + "|";
            body.useConeFriction = true;
            text += body.useConeFriction + "|";
            body.rotation = new Quaternion(0, 0, 0, 2);
            body.MoveRotation(new Quaternion(0, 0, 0, 2));
            text += F(body.rotation.w) + "|";
            var force = body.gameObject.AddComponent<ConstantForce>();
            force.relativeTorque = new Vector3(1, 2, 3);
            text += V(force.relativeTorque) + V(force.force) + "|";
            QuarnEngine.Object.DestroyImmediate(force);
            QuarnEngine.Object.DestroyImmediate(body);
            RaycastHit hit;
            text += Raised(() => body.SweepTest(Vector3.zero, out hit)) + "|" + Raised(() => body.SweepTest(Vector3.down, out hit)) + "|" +
                Raised(() => { body.mass = 5; });
            Clear();
            return text;
        }

        public static string ColliderCases()
        {
            Clear();
            var box = Box("Shared", Vector3.zero, Vector3.one);
            var shared = new PhysicMaterial("Rubber");
            box.sharedMaterial = shared;
            PhysicMaterial first = box.material, second = box.material;
            string text = (first == second) + " " + first.name + " " + (box.sharedMaterial == first) + "|";
            box.sharedMaterial = null;
            text += (box.sharedMaterial == null) + "|";
            box.contactOffset = 0;
            text += F(box.contactOffset) + "|";
            shared.dynamicFriction2 = 4;
            text += F(shared.dynamicFriction2) + F(shared.staticFriction2) + "|";
            var method = typeof(PhysicMaterial).GetMethod("Internal_CreateDynamicsMaterial", BindingFlags.NonPublic | BindingFlags.Static);
            text += Raised(() => method.Invoke(null, new object[] { null, "x" })) + "|";
            RaycastHit hit;
            Physics.Raycast(new Vector3(0, 3, 0), Vector3.down, out hit);
            QuarnEngine.Object.DestroyImmediate(box);
            bool raised = Raised(() => box.Raycast(new Vector3(0, 3, 0), Vector3.down, out hit, 10)) == "System.NullReferenceException:";
            text += raised + " " + (hit.collider == null) + "|";
            var capsule = new GameObject("Capsule").AddComponent<CapsuleCollider>();
            capsule.height = 2;
            capsule.radius = 0.5f;
            text += V(Physics.ClosestPoint(new Vector3(3, 0, 0), capsule, Vector3.zero, Quaternion.identity)) + "|";
            var mesh = new GameObject("Mesh").AddComponent<MeshCollider>();
            text += V(Physics.ClosestPoint(new Vector3(3, 0, 0), mesh, Vector3.zero, Quaternion.identity)) + "|";
            text += (FromId(0) == null) + " " + (FromId(capsule.gameObject.GetInstanceID()) == null) +
                " " + (FromId(capsule.GetInstanceID()) == capsule);
            Clear();
            return text;
        }

        public static string JointCases()
        {
            Clear();
            var gameObject = new GameObject("Jointed");
            gameObject.AddComponent<Rigidbody>();
            var hinge = gameObject.AddComponent<HingeJoint>();
            var limits = new JointLimits { min = -10, max = 20, bounciness = 0.5f, bounceMinVelocity = 0.25f, contactDistance = 0.75f };
            hinge.limits = limits;
            JointLimits back = hinge.limits;
            string text = F(back.min) + "," + F(back.max) + "," + F(back.bounciness) + "," + F(back.bounceMinVelocity) + "," + F(back.contactDistance) + "|";
            var other = new GameObject("Other").AddComponent<Rigidbody>();
            hinge.connectedBody = other;
            text += (hinge.connectedBody == other) + ",";
            hinge.connectedBody = null;
            text += (hinge.connectedBody == null) + "|";
            var configurable = gameObject.AddComponent<ConfigurableJoint>();
            configurable.angularZMotion = ConfigurableJointMotion.Locked;
            var drive = new JointDrive { positionSpring = 1, positionDamper = 2, maximumForce = 3 };
            configurable.slerpDrive = drive;
            text += configurable.angularZMotion + "," + F(configurable.slerpDrive.positionDamper) + "," + configurable.xMotion + "|";
            var character = gameObject.AddComponent<CharacterJoint>();
            text += F(character.highTwistLimit.limit) + "|";
            QuarnEngine.Object.DestroyImmediate(character);
            text += Raised(() => character.enableProjection = true) + "|" + Raised(() => { var l = character.swing1Limit; });
            QuarnEngine.Object.DestroyImmediate(gameObject);
            QuarnEngine.Object.DestroyImmediate(other.gameObject);
            Clear();
            return text;
        }

        // Settings out of the world joint's range, read back as the joint keeps them.
        public static string JointSettingLimits()
        {
            Clear();
            var gameObject = new GameObject("Limited");
            gameObject.AddComponent<Rigidbody>();
            var character = gameObject.AddComponent<CharacterJoint>();
            character.twistLimitSpring = new SoftJointLimitSpring { spring = -5, damper = float.NaN };
            character.swing1Limit = new SoftJointLimit { limit = float.PositiveInfinity, bounciness = 3, contactDistance = -1 };
            character.projectionDistance = -2;
            character.swingAxis = new Vector3(float.NaN, 0, 0);
            string text = F(character.twistLimitSpring.spring) + "," + F(character.twistLimitSpring.damper) + "," +
                F(character.swing1Limit.limit) + "," + F(character.swing1Limit.bounciness) + "," + F(character.swing1Limit.contactDistance) + "," +
                F(character.projectionDistance) + "," + F(character.swingAxis.y) + "|";
            var configurable = gameObject.AddComponent<ConfigurableJoint>();
            configurable.xMotion = (ConfigurableJointMotion)7;
            configurable.yMotion = (ConfigurableJointMotion)(-3);
            configurable.rotationDriveMode = (RotationDriveMode)4;
            configurable.linearLimit = new SoftJointLimit { limit = -1, bounciness = 0.5f };
            configurable.lowAngularXLimit = new SoftJointLimit { limit = -30, bounciness = -1 };
            configurable.xDrive = new JointDrive { positionSpring = 4, positionDamper = -4, maximumForce = -1 };
            text += (int)configurable.xMotion + "," + (int)configurable.yMotion + "," + (int)configurable.rotationDriveMode + "," +
                F(configurable.linearLimit.limit) + "," + F(configurable.linearLimit.bounciness) + "," + F(configurable.lowAngularXLimit.limit) + "," +
                F(configurable.lowAngularXLimit.bounciness) + "," + F(configurable.xDrive.positionSpring) + "," + F(configurable.xDrive.positionDamper) + "," +
                F(configurable.xDrive.maximumForce);
            QuarnEngine.Object.DestroyImmediate(gameObject);
            Clear();
            return text;
        }

        // The calls a busy script makes each frame: a ray into a caller's buffer.
        public static string RaycastNonAllocThousand() { return RaycastNonAllocLoop(1000); }

        // Managed memory taken by a thousand caller-buffer rays (after one to warm up).
        public static string RaycastNonAllocAllocates()
        {
            var hits = new RaycastHit[4];
            Vector3 origin = new Vector3(3, 3, 0), down = Vector3.down;
            Physics.RaycastNonAlloc(origin, down, hits, 100.0f);
            long before = GC.GetTotalMemory(false);
            int total = 0;
            for (int i = 0; i < 1000; ++i)
                total += Physics.RaycastNonAlloc(origin, down, hits, 100.0f);
            long after = GC.GetTotalMemory(false);
            return total + " " + Math.Max(after - before, 0L);
        }

        public static string RaycastNonAllocLoop(int count)
        {
            var hits = new RaycastHit[4];
            int total = 0;
            Vector3 origin = new Vector3(3, 3, 0), down = Vector3.down;
            for (int i = 0; i < count; ++i)
                total += Physics.RaycastNonAlloc(origin, down, hits, 100.0f);
            return total.ToString();
        }
        public static string MakeGround() { Clear(); Box("Ground", new Vector3(0, -0.5f, 0), new Vector3(10, 1, 10)); return "ground"; }
        public static string ClearAll() { Clear(); return "clear"; }
    }
}
