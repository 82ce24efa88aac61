// The 2D physics calls game's script: once its ball rests on the ground it checks, from
// inside the player, every family of 2D script calls (casts, overlaps, contacts,
// settings and their clamps, Simulate, each joint, effector and collider kind,
// materials, destroyed wrappers), logs each failed check and "N passed, M failed",
// then quits the player.
using System;
using System.Reflection;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace Game
{
    public class Physics2DChecks : MonoBehaviour
    {
        int m_Passed;
        int m_Failed;
        int m_FixedSteps;
        int m_Enters;
        int m_EnterContacts;
        string m_EnterNames;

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

        static bool Near(float value, float expected)
        {
            return Math.Abs(value - expected) < 1e-3f;
        }

        // Two decimals by hand: the same text in every culture, and never "-0.00".
        static string F(float value)
        {
            long thousandths = (long)Math.Round(Math.Abs(value) * 1000.0);
            string text = (thousandths / 1000) + "." + (thousandths % 1000).ToString().PadLeft(3, '0');
            return value < 0 && thousandths != 0 ? "-" + text : text;
        }

        static string Name(Object value)
        {
            return value == null ? "null" : value.name;
        }

        static GameObject Place(string name, float x, float y)
        {
            var gameObject = new GameObject(name);
            gameObject.transform.position = new Vector3(x, y, 0);
            return gameObject;
        }

        void OnCollisionEnter2D(Collision2D collision)
        {
            ++m_Enters;
            m_EnterContacts = collision.contacts.Length;
            m_EnterNames = Name(collision.collider) + " " + Name(collision.otherCollider) + " " + Name(collision.rigidbody) + " " +
                Name(collision.otherRigidbody) + " " + Name(collision.gameObject);
        }

        void FixedUpdate()
        {
            if (++m_FixedSteps != 100)
                return;
            Collider2D ball = GetComponent<CircleCollider2D>();
            Collider2D ground = GameObject.Find("ground").GetComponent<BoxCollider2D>();
            Family("contacts", () => Contacts(ball, ground));
            Family("casts", () => Casts(ball, ground));
            Family("overlaps", () => Overlaps(ball, ground));
            Family("settings", Settings);
            Family("joints", Joints);
            Family("effectors", Effectors);
            Family("colliders", Colliders);
            Family("destroyed wrappers", Destroyed);
            Debug.Log(m_Passed + " passed, " + m_Failed + " failed");
            Application.Quit();
        }

        // An exception ends its family as one failed check; the others still run.
        void Family(string name, Action checks)
        {
            try
            {
                checks();
            }
            catch (Exception e)
            {
                Check(false, name + " raised " + e.GetType().Name);
            }
        }

        void Contacts(Collider2D ball, Collider2D ground)
        {
            Check(m_Enters == 1 && m_EnterContacts >= 1, "one collision enter with its contacts");
            // The ground has no body: the collision's game object is the other collider's.
            Check(m_EnterNames == "ground ball null ball ground", "the collision names its colliders and bodies: " + m_EnterNames);
            Check(Physics2D.IsTouching(ball, ground) && ball.IsTouching(ground), "the ball touches the ground");
            Check(!Physics2D.IsTouching(ball, ball), "a collider never touches itself");
            Check(Physics2D.IsTouchingLayers(ball), "the ball touches a layer");
            var contacts = new ContactPoint2D[4];
            var filter = new ContactFilter2D();
            int count = Physics2D.GetContacts(ball, filter, contacts);
            // A collider's contacts give the other collider as `collider` and the asking one as `otherCollider`.
            Check(count >= 1 && contacts[0].collider == ground && contacts[0].otherCollider == ball,
                "the ball's contacts name the ground: " + count + " " + Name(contacts[0].collider) + " " + Name(contacts[0].otherCollider));
            Check(Physics2D.GetContacts(GetComponent<Rigidbody2D>(), filter, contacts) == count, "the body has the collider's contacts");
            Check(Near(Physics2D.Distance(ball, ground).distance, 0) || Physics2D.Distance(ball, ground).distance < 0.02f, "resting means no gap");
            Check(Raised(() => Physics2D.IsTouching(null, ground)) == "ArgumentNullException", "IsTouching needs its colliders");
        }

        void Casts(Collider2D ball, Collider2D ground)
        {
            RaycastHit2D hit = Physics2D.Raycast(new Vector2(5, 5), new Vector2(0, -1));
            Check(hit.collider == ground && Near(hit.distance, 4.5f), "a ray down hits the ground's top");
            RaycastHit2D[] all = Physics2D.RaycastAll(new Vector2(0, 10), new Vector2(0, -1));
            Check(all.Length == 2 && all[0].collider == ball && all[1].collider == ground, "RaycastAll orders by distance");
            var one = new RaycastHit2D[1];
            Check(Physics2D.RaycastNonAlloc(new Vector2(0, 10), new Vector2(0, -1), one) == 1 && one[0].collider == ball, "one slot keeps the nearest");
            Check(Physics2D.Linecast(new Vector2(5, 5), new Vector2(5, -5)).collider == ground, "a line through the ground hits it");
            Check(Physics2D.Linecast(new Vector2(5, 5), new Vector2(5, 3)).collider == null, "a short line hits nothing");
            float circleCast = Physics2D.CircleCast(new Vector2(5, 5), 0.5f, new Vector2(0, -1)).distance;
            // Casts stop within the engine's skin and slop of the surface.
            Check(Math.Abs(circleCast - 4.0f) < 0.01f, "a circle cast stops its radius early: " + F(circleCast));
            float boxCast = Physics2D.BoxCast(new Vector2(5, 5), new Vector2(1, 1), 0, new Vector2(0, -1)).distance;
            Check(Math.Abs(boxCast - 4.0f) < 0.01f, "a box cast: " + F(boxCast));
            Check(Physics2D.CapsuleCast(new Vector2(5, 5), new Vector2(1, 2), 0, 0, new Vector2(0, -1)).collider == ground, "a capsule cast");
            Check(Physics2D.GetRayIntersection(new Vector3(5, 0, -10), new Vector3(0, 0, 1)).collider == ground, "a 3D ray meets the ground");
            Check(Physics2D.Raycast(new Vector2(5, 5), new Vector2(0, -1), 1.0f).collider == null, "a ray too short hits nothing");
            Check(Physics2D.Raycast(new Vector2(5, 5), new Vector2(0, -1), 10, 0).collider == null, "an empty layer mask hits nothing");
        }

        void Overlaps(Collider2D ball, Collider2D ground)
        {
            Check(Physics2D.OverlapPoint(new Vector2(5, 0)) == ground, "a point in the ground");
            Check(Physics2D.OverlapCircle(new Vector2(0, 1), 0.1f) == ball, "a circle in the ball");
            Check(Physics2D.OverlapBoxAll(new Vector2(0, 0.5f), new Vector2(1, 1), 0).Length == 2, "a box over both");
            Check(Physics2D.OverlapAreaAll(new Vector2(-1, -1), new Vector2(1, 2)).Length == 2, "an area over both");
            Check(Physics2D.OverlapCapsule(new Vector2(8, 0), new Vector2(1, 2), 0, 0) == ground, "a capsule in the ground");
            var results = new Collider2D[4];
            Check(Physics2D.OverlapCollider(ball, new ContactFilter2D(), results) == 1 && results[0] == ground, "the ball overlaps the ground");
            Check(Physics2D.OverlapPointNonAlloc(new Vector2(50, 50), results) == 0, "empty space holds nothing");
            Check(ground.OverlapPoint(new Vector2(-9, 0)) && !ground.OverlapPoint(new Vector2(-11, 0)), "the ground's own point test");
        }

        void Settings()
        {
            Physics2D.velocityIterations = 0;
            Check(Physics2D.velocityIterations == 1, "velocity iterations of 0 give 1");
            Physics2D.velocityIterations = 8;
            float offset = Physics2D.defaultContactOffset;
            Physics2D.defaultContactOffset = 5;
            Check(Near(Physics2D.defaultContactOffset, 1), "a contact offset of 5 gives 1");
            Physics2D.defaultContactOffset = offset;
            float threshold = Physics2D.velocityThreshold;
            Physics2D.velocityThreshold = 0;
            Check(Math.Abs(Physics2D.velocityThreshold - 0.0001f) < 1e-7f, "a velocity threshold of 0 gives 0.0001");
            Physics2D.velocityThreshold = threshold;
            Physics2D.contactArrowScale = 0;
            Check(Near(Physics2D.contactArrowScale, 0.1f), "an arrow scale of 0 gives 0.1");
            Check(Physics2D.GetLayerCollisionMask(32) == -1, "layer 32 has every bit");
            Physics2D.IgnoreLayerCollision(3, 4);
            Check(Physics2D.GetIgnoreLayerCollision(4, 3), "ignored layers");
            Physics2D.IgnoreLayerCollision(3, 4, false);
            Vector2 gravity = Physics2D.gravity;
            Check(Near(gravity.y, -9.81f), "the default gravity");

            Check(!Physics2D.Simulate(0.02f), "Simulate refuses while auto simulation is on");
            Physics2D.autoSimulation = false;
            Vector2 before = GetComponent<Rigidbody2D>().position;
            GetComponent<Rigidbody2D>().velocity = new Vector2(1, 0);
            Check(Physics2D.Simulate(0.02f), "Simulate steps by hand");
            Check(GetComponent<Rigidbody2D>().position.x > before.x, "the step moved the ball");
            Check(!Physics2D.Simulate(-1), "a negative step is refused");
            GetComponent<Rigidbody2D>().velocity = Vector2.zero;
            Physics2D.autoSimulation = true;
        }

        static T JointOn<T>(int index) where T : Joint2D
        {
            GameObject gameObject = Place("joint" + index, 100 + 10 * index, 100);
            gameObject.AddComponent<Rigidbody2D>().gravityScale = 0;
            return gameObject.AddComponent<T>();
        }

        void Joints()
        {
            var hinge = JointOn<HingeJoint2D>(0);
            var motor = new JointMotor2D();
            motor.motorSpeed = 30;
            motor.maxMotorTorque = 10;
            hinge.motor = motor;
            Check(hinge.useMotor && Near(hinge.motor.motorSpeed, 30), "setting a hinge's motor switches it on");
            Check(hinge.connectedBody == null, "no connected body");
            var distance = JointOn<DistanceJoint2D>(1);
            distance.distance = 0;
            Check(Near(distance.distance, 0.005f), "a distance of 0 gives 0.005");
            var spring = JointOn<SpringJoint2D>(2);
            spring.dampingRatio = 1.5f;
            Check(Near(spring.dampingRatio, 1), "a spring damping of 1.5 gives 1");
            var friction = JointOn<FrictionJoint2D>(3);
            friction.maxTorque = -3;
            Check(Near(friction.maxTorque, 0), "a friction torque of -3 gives 0");
            var relative = JointOn<RelativeJoint2D>(4);
            relative.maxForce = -5;
            Check(Near(relative.maxForce, 0), "a relative joint's force of -5 gives 0");
            var slider = JointOn<SliderJoint2D>(5);
            slider.autoConfigureAngle = false;
            slider.angle = 45;
            Check(Near(slider.angle, 45) && !slider.useMotor, "a slider's angle: " + F(slider.angle) + " " + slider.useMotor);
            var wheel = JointOn<WheelJoint2D>(6);
            Check(Near(wheel.suspension.frequency, 2) && Near(wheel.suspension.dampingRatio, 0.7f), "a wheel's default suspension");
            var target = JointOn<TargetJoint2D>(7);
            target.target = new Vector2(1, 2);
            Check(Near(target.target.y, 2), "a target joint's target");
            var fixedJoint = JointOn<FixedJoint2D>(8);
            fixedJoint.connectedBody = hinge.attachedRigidbody;
            Check(fixedJoint.connectedBody == hinge.attachedRigidbody, "a fixed joint's connected body");
            Check(Near(fixedJoint.GetReactionForce(0).x, 0), "no reaction at step 0");
        }

        void Effectors()
        {
            var area = AddEffector<AreaEffector2D>(0);
            area.forceAngle = 400;
            Check(Math.Abs(area.forceAngle - 359.9999f) < 1e-3f, "a force angle of 400 stays under 360");
            var platform = AddEffector<PlatformEffector2D>(1);
            platform.surfaceArc = -10;
            platform.sideArc = 200;
            Check(Near(platform.surfaceArc, 0) && Near(platform.sideArc, 180), "a platform's arcs clamp");
            var point = AddEffector<PointEffector2D>(2);
            point.distanceScale = 0;
            Check(Math.Abs(point.distanceScale - 0.0001f) < 1e-6f, "a distance scale of 0 gives 0.0001");
            var surface = AddEffector<SurfaceEffector2D>(3);
            var buoyancy = AddEffector<BuoyancyEffector2D>(4);
            Check(area.designedForTrigger && !surface.designedForTrigger && surface.designedForNonTrigger && buoyancy.requiresCollider,
                "the effectors' answers");
            var material = new PhysicsMaterial2D();
            material.friction = -1;
            Check(material.name == "" && Near(material.friction, 0) && new PhysicsMaterial2D("ice").name == "ice", "materials made by scripts");
        }

        static T AddEffector<T>(int index) where T : Effector2D
        {
            GameObject gameObject = Place("effector" + index, -100 - 10 * index, 100);
            gameObject.AddComponent<BoxCollider2D>().usedByEffector = true;
            return gameObject.AddComponent<T>();
        }

        void Colliders()
        {
            var capsule = Place("capsule", 0, 200).AddComponent<CapsuleCollider2D>();
            capsule.size = new Vector2(1, 2);
            Check(Near(capsule.size.y, 2) && capsule.shapeCount >= 1, "a capsule");
            var edge = Place("edge", 20, 200).AddComponent<EdgeCollider2D>();
            edge.points = new Vector2[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(2, 1) };
            Check(edge.pointCount == 3 && edge.edgeCount == 2, "an edge of three points");
            var polygon = Place("polygon", 40, 200).AddComponent<PolygonCollider2D>();
            polygon.CreatePrimitive(5);
            Check(polygon.pathCount == 1 && polygon.GetTotalPointCount() == 5, "a pentagon");
            Check(Raised(() => polygon.pathCount = -1) == "ArgumentException", "a negative path count");

            GameObject compound = Place("compound", 60, 200);
            compound.AddComponent<Rigidbody2D>().bodyType = 2;
            var composite = compound.AddComponent<CompositeCollider2D>();
            var first = compound.AddComponent<BoxCollider2D>();
            var second = compound.AddComponent<BoxCollider2D>();
            second.offset = new Vector2(0.5f, 0);
            first.usedByComposite = true;
            second.usedByComposite = true;
            composite.GenerateGeometry();
            Check(composite.pathCount == 1 && first.composite == composite, "two boxes make one outline");
            Check(Raised(() => composite.GetPathPointCount(1)) == "ArgumentException", "a path past the end");
        }

        void Destroyed()
        {
            var box = Place("gone", 0, 300).AddComponent<BoxCollider2D>();
            var body = box.gameObject.AddComponent<Rigidbody2D>();
            Object.DestroyImmediate(box.gameObject);
            Check(Raised(() => { Vector2 size = box.size; }) == "NullReferenceException", "a destroyed collider's property");
            Check(Raised(() => body.AddForce(new Vector2(0, 1))) == "NullReferenceException", "a destroyed body's call");
            Check(Raised(() => Physics2D.IsTouching(box, box)) == "none", "a destroyed collider passes as gone");
        }
    }
}
