// Script-side cases of the 2D script-call tests: each returns what a script sees, as
// text ("Exception.FullName:Message" for what was raised).
using System;
using System.Reflection;
using QuarnEngine;

namespace QuarnTests
{
    public static class Physics2DProbe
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

        static string ParamOf(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (ArgumentNullException e)
            {
                return "ArgumentNullException " + e.ParamName;
            }
        }

        static string F(float value) { return F(value, 2); }
        static string F(float value, int decimals)
        {
            long unit = decimals == 4 ? 10000 : 100;
            long scaled = (long)Math.Round(Math.Abs(value) * unit);
            string text = (scaled / unit) + "." + (scaled % unit).ToString().PadLeft(decimals, '0');
            return value < 0 && scaled != 0 ? "-" + text : text;
        }
        static string V(Vector2 v) { return "(" + F(v.x) + "," + F(v.y) + ")"; }

        // fixedAngle and freezeRotation share the constraints' value-4 bit; IsAwake is
        // always the opposite of IsSleeping; setting the current body type changes nothing.
        public static string BodyFlags()
        {
            var body = new GameObject("body").AddComponent<Rigidbody2D>();
            body.fixedAngle = true;
            string text = body.freezeRotation + " " + body.constraints;
            body.freezeRotation = false;
            text += " " + body.fixedAngle + " " + body.constraints;
            body.constraints = 3;
            body.fixedAngle = true;
            text += " " + body.constraints;
            text += " | " + body.IsAwake() + " " + body.IsSleeping();
            body.Sleep();
            text += " " + body.IsAwake() + " " + body.IsSleeping();
            body.WakeUp();
            text += " " + body.IsAwake() + " " + body.IsSleeping();
            body.bodyType = body.bodyType;
            text += " | " + body.bodyType;
            DestroyNow(body.gameObject);
            return text;
        }

        // Values through the injected calls, a clamped setter, the frame conversions and
        // the material reference cleared with null.
        public static string BodyValues()
        {
            var gameObject = new GameObject("body");
            var body = gameObject.AddComponent<Rigidbody2D>();
            body.position = new Vector2(2, 3);
            body.rotation = 90;
            body.velocity = new Vector2(1, -1);
            body.drag = -5;
            body.mass = 4;
            string text = V(body.position) + " " + F(body.rotation) + " " + V(body.velocity) + " " + F(body.drag) + " " + F(body.mass);
            text += " " + V(body.GetRelativePoint(new Vector2(1, 0))) + " " + V(body.GetPoint(new Vector2(2, 4)));
            var constant = gameObject.AddComponent<ConstantForce2D>();
            constant.force = new Vector2(0, 9);
            constant.relativeForce = new Vector2(-2, 0);
            constant.torque = 1.5f;
            text += " " + V(constant.force) + " " + V(constant.relativeForce) + " " + F(constant.torque);
            body.sharedMaterial = null;
            text += " " + (body.sharedMaterial == null) + " " + body.attachedColliderCount;
            gameObject.AddComponent<CircleCollider2D>().radius = 2;
            text += " " + body.attachedColliderCount + " " + F(gameObject.GetComponent<CircleCollider2D>().radius);
            DestroyNow(gameObject);
            return text;
        }

        // A destroyed component: every call, getters included, raises the null-reference
        // exception with an empty message, before any argument check.
        public static string DestroyedComponents()
        {
            var gameObject = new GameObject("gone");
            var body = gameObject.AddComponent<Rigidbody2D>();
            var box = gameObject.AddComponent<BoxCollider2D>();
            DestroyNow(gameObject);
            return Raised(() => { var v = body.velocity; }) + " | " + Raised(() => { var m = body.mass; }) + " | " +
                Raised(() => body.IsTouching(null)) + " | " + Raised(() => { box.sharedMaterial = null; }) + " | " +
                Raised(() => { var s = box.size; });
        }

        // The contact calls raise NullReferenceException for a collider or body that is
        // gone, after the null checks of every argument.
        public static string DestroyedContactArguments()
        {
            var gameObject = new GameObject("gone");
            var body = gameObject.AddComponent<Rigidbody2D>();
            var box = gameObject.AddComponent<BoxCollider2D>();
            var live = new GameObject("live").AddComponent<CircleCollider2D>();
            DestroyNow(gameObject);
            var filter = new ContactFilter2D();
            var points = new ContactPoint2D[4];
            var colliders = new Collider2D[4];
            string text = Raised(() => Physics2D.GetContacts(box, filter, points)) + " | " +
                Raised(() => Physics2D.GetContacts(box, live, filter, points)) + " | " +
                Raised(() => Physics2D.GetContacts(live, box, filter, points)) + " | " +
                Raised(() => Physics2D.GetContacts(body, filter, points)) + " | " +
                Raised(() => Physics2D.GetContacts(box, filter, colliders)) + " | " +
                Raised(() => Physics2D.GetContacts(body, filter, colliders)) + " | " +
                ParamOf(() => Physics2D.GetContacts(box, filter, (ContactPoint2D[])null));
            DestroyNow(live.gameObject);
            return text;
        }

        // The required collider arguments name their parameter; a live collider whose
        // argument is a destroyed collider answers false.
        public static string RequiredColliders()
        {
            var gameObject = new GameObject("live");
            var body = gameObject.AddComponent<Rigidbody2D>();
            var box = gameObject.AddComponent<BoxCollider2D>();
            var other = new GameObject("other").AddComponent<CircleCollider2D>();
            DestroyNow(other.gameObject);
            string text = ParamOf(() => body.IsTouching(null)) + " | " + ParamOf(() => box.IsTouching((Collider2D)null)) + " | " +
                ParamOf(() => body.Distance(null)) + " | " + box.IsTouching(other) + " " + body.Distance(other).isValid;
            DestroyNow(gameObject);
            return text;
        }

        // The box's own calls and the collider base: size, edge radius, offset, the
        // attached body and the bounds of its one shape.
        public static string BoxValues()
        {
            var gameObject = new GameObject("box");
            gameObject.AddComponent<Rigidbody2D>();
            var box = gameObject.AddComponent<BoxCollider2D>();
            box.size = new Vector2(2, 4);
            box.edgeRadius = 0.5f;
            box.isTrigger = true;
            box.offset = new Vector2(1, 0);
            Bounds bounds = box.bounds;
            string text = V(box.size) + " " + F(box.edgeRadius) + " " + box.isTrigger + " " + V(box.offset) + " " +
                (box.attachedRigidbody != null) + " " + box.shapeCount + " " +
                F(bounds.center.x) + " " + F(bounds.extents.y) + " " + box.OverlapPoint(new Vector2(1, 1)) + " " +
                box.OverlapPoint(new Vector2(5, 5));
            DestroyNow(gameObject);
            return text;
        }

        // A joint's bodies (a null and a destroyed connected body both clear it), its
        // flags and anchors, and no reaction at a step of 0.
        public static string JointValues()
        {
            var gameObject = new GameObject("hinge");
            var body = gameObject.AddComponent<Rigidbody2D>();
            var hinge = gameObject.AddComponent<HingeJoint2D>();
            var other = new GameObject("other").AddComponent<Rigidbody2D>();
            string text = (hinge.attachedRigidbody == body) + " " + (hinge.connectedBody == null);
            hinge.connectedBody = other;
            text += " " + (hinge.connectedBody == other);
            hinge.connectedBody = null;
            text += " " + (hinge.connectedBody == null);
            hinge.connectedBody = other;
            DestroyNow(other.gameObject);
            var gone = other;
            hinge.connectedBody = gone;
            text += " " + (hinge.connectedBody == null);
            text += " " + hinge.useMotor;
            var motor = new JointMotor2D();
            motor.motorSpeed = 30;
            motor.maxMotorTorque = 50;
            hinge.motor = motor;
            var limits = new JointAngleLimits2D();
            limits.min = -45;
            limits.max = 60;
            hinge.limits = limits;
            text += " " + hinge.useMotor + " " + F(hinge.motor.motorSpeed) + " " + F(hinge.motor.maxMotorTorque) + " " + hinge.useLimits + " " +
                F(hinge.limits.min) + " " + F(hinge.limits.max);
            hinge.enableCollision = true;
            hinge.breakForce = 5;
            hinge.autoConfigureConnectedAnchor = false;
            hinge.anchor = new Vector2(0.5f, 1);
            hinge.connectedAnchor = new Vector2(-1, 2);
            text += " | " + hinge.enableCollision + " " + F(hinge.breakForce) + " " + hinge.autoConfigureConnectedAnchor + " " +
                V(hinge.anchor) + " " + V(hinge.connectedAnchor) + " | " + V(hinge.GetReactionForce(0)) + " " + F(hinge.GetReactionTorque(0));
            DestroyNow(gameObject);
            return text;
        }

        // The spring, distance and friction joints' values through their calls, the
        // setters' clamps included.
        public static string JointKinds()
        {
            var gameObject = new GameObject("joints");
            gameObject.AddComponent<Rigidbody2D>();
            var spring = gameObject.AddComponent<SpringJoint2D>();
            var distance = gameObject.AddComponent<DistanceJoint2D>();
            var friction = gameObject.AddComponent<FrictionJoint2D>();
            spring.autoConfigureDistance = false;
            spring.distance = 3;
            spring.dampingRatio = 0.25f;
            spring.frequency = -2;
            distance.distance = -1;
            distance.maxDistanceOnly = true;
            friction.maxForce = 7;
            friction.maxTorque = -1;
            string text = spring.autoConfigureDistance + " " + F(spring.distance) + " " + F(spring.dampingRatio) + " " + F(spring.frequency) +
                " | " + F(distance.distance * 1000) + " " + distance.maxDistanceOnly + " | " + F(friction.maxForce) + " " + F(friction.maxTorque);
            var target = gameObject.AddComponent<TargetJoint2D>();
            target.autoConfigureTarget = false;
            target.target = new Vector2(3, 4);
            target.anchor = new Vector2(0.5f, 0);
            target.maxForce = 20;
            var fixedJoint = gameObject.AddComponent<FixedJoint2D>();
            fixedJoint.frequency = 2;
            text += " | " + target.autoConfigureTarget + " " + V(target.target) + " " + V(target.anchor) + " " + F(target.maxForce) + " " +
                F(fixedJoint.frequency) + " " + F(fixedJoint.referenceAngle);
            DestroyNow(gameObject);
            return text;
        }

        // Iterations of 0 or less store 1, the contact offset is clamped, the layer matrix
        // round-trips, and the pair calls check their colliders as their own rules say.
        public static string WorldCalls()
        {
            var circle = new GameObject("a").AddComponent<CircleCollider2D>();
            var box = new GameObject("b").AddComponent<BoxCollider2D>();
            Physics2D.velocityIterations = 0;
            string text = Physics2D.velocityIterations.ToString();
            Physics2D.velocityIterations = -5;
            text += " " + Physics2D.velocityIterations;
            Physics2D.positionIterations = 6;
            // The offset is the engine's own setting: set back below, as the iterations are.
            float contactOffset = Physics2D.defaultContactOffset;
            Physics2D.defaultContactOffset = 5;
            text += " " + Physics2D.positionIterations + " " + F(Physics2D.defaultContactOffset);
            Physics2D.queriesHitTriggers = false;
            text += " " + Physics2D.queriesHitTriggers;
            Physics2D.queriesHitTriggers = true;
            Physics2D.IgnoreLayerCollision(3, 5, true);
            text += " | " + Physics2D.GetIgnoreLayerCollision(5, 3) + " " + (Physics2D.GetLayerCollisionMask(3) & (1 << 5));
            Physics2D.IgnoreLayerCollision(3, 5, false);
            Physics2D.IgnoreCollision(circle, box);
            text += " | " + Physics2D.GetIgnoreCollision(box, circle) + " " + Physics2D.GetIgnoreCollision(null, circle);
            Physics2D.IgnoreCollision(circle, box, false);
            text += " " + Physics2D.GetIgnoreCollision(circle, box);
            text += " | " + ParamOf(() => Physics2D.IgnoreCollision(null, box)) + " " + ParamOf(() => Physics2D.IsTouching(circle, null)) + " " +
                ParamOf(() => Physics2D.IsTouching(null, circle)) + " " + ParamOf(() => Physics2D.IsTouchingLayers(null)) + " " +
                Physics2D.IsTouching(circle, box);
            Physics2D.velocityIterations = 8;
            Physics2D.positionIterations = 3;
            Physics2D.defaultContactOffset = contactOffset;
            DestroyNow(circle.gameObject);
            DestroyNow(box.gameObject);
            return text;
        }

        // Gives each debug colour its own red (awake 0.1, asleep 0.2, contact 0.3, bounds
        // 0.4) and reads all four back.
        public static string SetDebugColours()
        {
            Physics2D.colliderAwakeColor = new Color(0.1f, 0, 0, 1);
            Physics2D.colliderAsleepColor = new Color(0.2f, 0, 0, 1);
            Physics2D.colliderContactColor = new Color(0.3f, 0, 0, 1);
            Physics2D.colliderAABBColor = new Color(0.4f, 0, 0, 1);
            return F(Physics2D.colliderAwakeColor.r) + " " + F(Physics2D.colliderAsleepColor.r) + " " + F(Physics2D.colliderContactColor.r) + " "
                + F(Physics2D.colliderAABBColor.r);
        }

        // The solver tolerances' and arrow scale's clamps, the display values kept as
        // given, and the distance of two colliders (the box's skin of 0.01 included) with
        // its required arguments.
        public static string SettingsValues()
        {
            float threshold = Physics2D.velocityThreshold, rotation = Physics2D.maxRotationSpeed, arrow = Physics2D.contactArrowScale;
            Color awake = Physics2D.colliderAwakeColor;
            Physics2D.velocityThreshold = 0;
            Physics2D.maxRotationSpeed = 2000000;
            Physics2D.contactArrowScale = 0;
            string text = F(Physics2D.velocityThreshold, 4) + " " + F(Physics2D.maxRotationSpeed) + " " + F(Physics2D.contactArrowScale);
            Physics2D.contactArrowScale = 5;
            Physics2D.baumgarteTOIScale = 0.5f;
            text += " " + F(Physics2D.contactArrowScale) + " " + F(Physics2D.baumgarteTOIScale);
            Physics2D.colliderAwakeColor = new Color(0.25f, 0.5f, 0.75f, 2);
            Color color = Physics2D.colliderAwakeColor;
            bool sleep = Physics2D.showColliderSleep;
            Physics2D.showColliderSleep = !sleep;
            text += " | " + F(color.r) + " " + F(color.b) + " " + F(color.a) + " " + (Physics2D.showColliderSleep != sleep);
            Physics2D.showColliderSleep = sleep;
            Physics2D.velocityThreshold = threshold;
            Physics2D.maxRotationSpeed = rotation;
            Physics2D.contactArrowScale = arrow;
            Physics2D.baumgarteTOIScale = 0.75f;
            Physics2D.colliderAwakeColor = awake;

            var circle = new GameObject("a").AddComponent<CircleCollider2D>();
            var box = new GameObject("b").AddComponent<BoxCollider2D>();
            box.transform.position = new Vector3(3, 0, 0);
            Physics2D.SyncTransforms();
            ColliderDistance2D distance = Physics2D.Distance(circle, box);
            text += " | " + distance.isValid + " " + F(distance.distance) + " " + F(circle.Distance(box).distance) + " " +
                ParamOf(() => Physics2D.Distance(null, box)) + " " + ParamOf(() => Physics2D.Distance(circle, null));
            DestroyNow(circle.gameObject);
            DestroyNow(box.gameObject);
            return text;
        }

        static bool CompositeCapable(Collider2D collider)
        {
            var property = typeof(Collider2D).GetProperty("compositeCapable", BindingFlags.NonPublic | BindingFlags.Instance);
            return (bool)property.GetValue(collider, null);
        }

        // The path colliders' counts, a negative path count refused, the capsule's values
        // and which colliders a composite can take.
        public static string PathColliders()
        {
            var gameObject = new GameObject("paths");
            var edge = gameObject.AddComponent<EdgeCollider2D>();
            var polygon = gameObject.AddComponent<PolygonCollider2D>();
            var capsule = gameObject.AddComponent<CapsuleCollider2D>();
            string text = edge.pointCount + " " + edge.edgeCount;
            int points = polygon.GetTotalPointCount();
            polygon.pathCount = 3;
            text += " | " + points + " " + polygon.pathCount + " " + polygon.GetTotalPointCount();
            text += " | " + Raised(() => { polygon.pathCount = -1; }) + " " + polygon.pathCount;
            polygon.pathCount = 0;
            text += " " + polygon.pathCount + " " + polygon.GetTotalPointCount();
            capsule.size = new Vector2(1, 3);
            capsule.direction = 1;
            text += " | " + V(capsule.size) + " " + capsule.direction;
            text += " | " + CompositeCapable(gameObject.AddComponent<BoxCollider2D>()) + " " + CompositeCapable(gameObject.AddComponent<CircleCollider2D>()) +
                " " + CompositeCapable(polygon) + " " + CompositeCapable(edge);
            DestroyNow(gameObject);
            return text;
        }

        // The module assembly's internal calls, one "Class::method" a line.
        public static string InternalCallNames()
        {
            var names = new System.Text.StringBuilder();
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly;
            foreach (Type type in typeof(Physics2D).Assembly.GetTypes())
                foreach (MethodInfo method in type.GetMethods(all))
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Append(type.FullName.Replace('+', '/')).Append("::").Append(method.Name).Append('\n');
            return names.ToString();
        }

        static GameObject Block(string name, float x, float y)
        {
            var gameObject = new GameObject(name);
            gameObject.transform.position = new Vector3(x, y, 0);
            gameObject.AddComponent<BoxCollider2D>();
            return gameObject;
        }

        // Casts in their three styles, overlaps with the corners in either order, and the
        // look-ups by instance id.
        public static string Queries()
        {
            var blocks = new GameObject[5];
            for (int i = 0; i < 5; ++i)
                blocks[i] = Block("block" + (i + 1), 2 * (i + 1), 0);
            var hits = new RaycastHit2D[3];
            int count = Physics2D.RaycastNonAlloc(new Vector2(0, 0), new Vector2(1, 0), hits);
            string text = count + " " + hits[0].collider.name + " " + hits[1].collider.name + " " + hits[2].collider.name + " " + F(hits[0].distance);
            text += " | " + Physics2D.RaycastAll(new Vector2(0, 5), new Vector2(1, 0)).Length + " " + Physics2D.RaycastAll(new Vector2(0, 0), new Vector2(1, 0)).Length;
            RaycastHit2D missed = Physics2D.Linecast(new Vector2(0, 5), new Vector2(9, 5));
            RaycastHit2D line = Physics2D.Linecast(new Vector2(0, 0), new Vector2(9, 0));
            text += " | " + (missed.collider == null) + " " + F(missed.fraction) + " " + line.collider.name + " " + V(line.point) + " " + V(line.normal);
            RaycastHit2D circle = Physics2D.CircleCast(new Vector2(0, 0), 0.5f, new Vector2(1, 0));
            RaycastHit2D box = Physics2D.BoxCast(new Vector2(2, 5), new Vector2(1, 1), 0, new Vector2(0, -1));
            text += " | " + circle.collider.name + " " + F(circle.distance) + " " + box.collider.name + " " + F(box.distance);
            text += " " + Physics2D.GetRayIntersectionAll(new Vector3(4, 0, -10), new Vector3(0, 0, 1)).Length;
            var found = new Collider2D[2];
            text += " | " + Physics2D.OverlapArea(new Vector2(3.8f, -1), new Vector2(6.2f, 1)).name + " " + Physics2D.OverlapAreaAll(new Vector2(6.2f, 1), new Vector2(3.8f, -1)).Length +
                " " + Physics2D.OverlapAreaNonAlloc(new Vector2(3.8f, 1), new Vector2(6.2f, -1), found) + " " + (Physics2D.OverlapPoint(new Vector2(3, 0)) == null) +
                " " + Physics2D.OverlapCircleAll(new Vector2(3, 0), 1.2f).Length + " " + Physics2D.OverlapBox(new Vector2(8, 0), new Vector2(0.5f, 0.5f), 45).name;
            var first = blocks[0].GetComponent<BoxCollider2D>();
            text += " | " + (Physics2D.GetColliderFromInstanceID(0) == null) + " " + (Physics2D.GetColliderFromInstanceID(blocks[0].transform.GetInstanceID()) == null) +
                " " + (Physics2D.GetColliderFromInstanceID(first.GetInstanceID()) == first);
            text += " | " + ParamOf(() => Physics2D.GetContacts((Collider2D)null, new ContactFilter2D(), (ContactPoint2D[])null)) +
                " " + ParamOf(() => Physics2D.GetContacts(first, new ContactFilter2D(), (ContactPoint2D[])null)) +
                " " + ParamOf(() => Physics2D.OverlapCollider(null, new ContactFilter2D(), found)) + " " + Physics2D.OverlapCollider(first, new ContactFilter2D(), new Collider2D[0]);
            foreach (var block in blocks)
                DestroyNow(block);
            return text;
        }

        // The point and path arrays of the edge, polygon and composite colliders, the
        // primitive's refusals and the composite's own calls.
        public static string PathArrays()
        {
            var gameObject = new GameObject("arrays");
            var edge = gameObject.AddComponent<EdgeCollider2D>();
            edge.points = new Vector2[] { new Vector2(0, 0), new Vector2(3, 0), new Vector2(3, 2) };
            string text = edge.points.Length + " " + edge.edgeCount + " " + V(edge.points[2]);
            edge.points = new Vector2[] { new Vector2(1, 1) };
            text += " " + edge.pointCount;
            var polygon = gameObject.AddComponent<PolygonCollider2D>();
            polygon.points = new Vector2[] { new Vector2(0, 0), new Vector2(2, 0), new Vector2(0, 2) };
            polygon.pathCount = 2;
            polygon.SetPath(1, new Vector2[] { new Vector2(5, 5), new Vector2(6, 5), new Vector2(6, 6), new Vector2(5, 6) });
            text += " | " + polygon.points.Length + " " + polygon.GetPath(1).Length + " " + V(polygon.GetPath(1)[2]) + " " + polygon.GetTotalPointCount();
            text += " " + Raised(() => polygon.GetPath(-1)) + " " + Raised(() => polygon.GetPath(2)) + " " + Raised(() => polygon.SetPath(-1, new Vector2[0]));
            polygon.CreatePrimitive(2);
            polygon.CreatePrimitive(4, new Vector2(1, 0));
            text += " " + polygon.pathCount;
            polygon.CreatePrimitive(6, new Vector2(2, 2), new Vector2(1, 0));
            text += " " + polygon.pathCount + " " + polygon.points.Length + " " + V(polygon.points[0]);
            DestroyNow(gameObject);

            var holder = new GameObject("composite");
            holder.AddComponent<Rigidbody2D>().bodyType = 2;
            var composite = holder.AddComponent<CompositeCollider2D>();
            text += " | " + composite.pathCount + " " + composite.pointCount;
            composite.generationType = CompositeCollider2D.GenerationType.Manual;
            var member = holder.AddComponent<BoxCollider2D>();
            member.size = new Vector2(2, 2);
            member.usedByComposite = true;
            text += " " + composite.pathCount + " " + (member.composite == composite);
            composite.GenerateGeometry();
            var path = new Vector2[2];
            text += " " + composite.pathCount + " " + composite.pointCount + " " + composite.GetPathPointCount(0) + " " + composite.GetPath(0, path) +
                " " + Raised(() => composite.GetPathPointCount(1)) + " " + composite.shapeCount + " " + CompositeCapable(composite);
            composite.geometryType = CompositeCollider2D.GeometryType.Polygons;
            composite.vertexDistance = 0.25f;
            composite.edgeRadius = -1;
            text += " " + composite.geometryType + " " + F(composite.vertexDistance) + " " + F(composite.edgeRadius);
            DestroyNow(holder);
            return text;
        }

        // The relative, slider and wheel joints: setting a motor or limits switches them
        // on, defaults, clamps and the values of joints without a connected body.
        public static string MoreJoints()
        {
            var gameObject = new GameObject("joints");
            gameObject.AddComponent<Rigidbody2D>();
            var relative = gameObject.AddComponent<RelativeJoint2D>();
            relative.maxForce = -5;
            relative.correctionScale = 3;
            relative.autoConfigureOffset = false;
            relative.linearOffset = new Vector2(1, 2);
            relative.angularOffset = 30;
            string text = F(relative.maxForce) + " " + F(relative.maxTorque) + " " + F(relative.correctionScale) + " " + relative.autoConfigureOffset +
                " " + V(relative.linearOffset) + " " + F(relative.angularOffset);
            var slider = gameObject.AddComponent<SliderJoint2D>();
            text += " | " + slider.useMotor + " " + slider.useLimits;
            var motor = new JointMotor2D();
            motor.motorSpeed = 3;
            motor.maxMotorTorque = 40;
            slider.motor = motor;
            var limits = new JointTranslationLimits2D();
            limits.min = 5;
            limits.max = 2;
            slider.limits = limits;
            slider.angle = 45;
            text += " " + slider.useMotor + " " + slider.useLimits + " " + F(slider.motor.motorSpeed) + " " + F(slider.limits.min) + " " + F(slider.limits.max) +
                " " + F(slider.angle) + " " + slider.autoConfigureAngle + " " + F(slider.GetMotorForce(0));
            var wheel = gameObject.AddComponent<WheelJoint2D>();
            JointSuspension2D suspension = wheel.suspension;
            text += " | " + F(suspension.dampingRatio) + " " + F(suspension.frequency) + " " + F(suspension.angle) + " " + wheel.useMotor;
            wheel.motor = motor;
            suspension.dampingRatio = 2;
            wheel.suspension = suspension;
            text += " " + wheel.useMotor + " " + F(wheel.suspension.dampingRatio) + " " + F(wheel.jointAngle) + " " + F(wheel.GetMotorTorque(0)) +
                " " + V(wheel.GetReactionForce(0));
            DestroyNow(gameObject);
            return text;
        }

        // The effectors' clamps, their three answers and a material's constructors.
        public static string Effectors()
        {
            var gameObjects = new GameObject[5];
            for (int i = 0; i < 5; ++i)
            {
                gameObjects[i] = new GameObject("effector" + i);
                gameObjects[i].AddComponent<BoxCollider2D>().usedByEffector = true;
            }
            var area = gameObjects[0].AddComponent<AreaEffector2D>();
            string text = "";
            foreach (float angle in new float[] { 400, -400 })
            {
                area.forceAngle = angle;
                text += F(area.forceAngle, 4) + " ";
            }
            var platform = gameObjects[1].AddComponent<PlatformEffector2D>();
            platform.surfaceArc = -10;
            platform.sideArc = 200;
            var point = gameObjects[2].AddComponent<PointEffector2D>();
            point.distanceScale = 0;
            text += F(platform.surfaceArc) + " " + F(platform.sideArc) + " " + F(point.distanceScale, 4) + " |";
            var surface = gameObjects[3].AddComponent<SurfaceEffector2D>();
            var buoyancy = gameObjects[4].AddComponent<BuoyancyEffector2D>();
            foreach (Effector2D effector in new Effector2D[] { area, buoyancy, point, platform, surface })
                text += " " + effector.requiresCollider + effector.designedForTrigger + effector.designedForNonTrigger;
            area.colliderMask = -2;
            area.useColliderMask = false;
            text += " | " + area.colliderMask + " " + area.useColliderMask + " |";
            var unnamed = new PhysicsMaterial2D();
            var named = new PhysicsMaterial2D("ice");
            named.friction = -1;
            named.bounciness = 0.5f;
            text += " [" + unnamed.name + "] " + named.name + " " + F(unnamed.friction) + " " + F(named.friction) + " " + F(named.bounciness);
            QuarnEngine.Object.DestroyImmediate(unnamed);
            QuarnEngine.Object.DestroyImmediate(named);
            foreach (GameObject gameObject in gameObjects)
                DestroyNow(gameObject);
            return text;
        }

        // The raycast benchmark's loop: one ray from (3, 3) down into a buffer of 4, count
        // times; the total of the hits.
        public static string RaycastNonAllocLoop(int count)
        {
            var hits = new RaycastHit2D[4];
            var origin = new Vector2(3, 3);
            var down = new Vector2(0, -1);
            int total = 0;
            for (int i = 0; i < count; ++i)
                total += Physics2D.RaycastNonAlloc(origin, down, hits, 100);
            return total.ToString();
        }

        static void DestroyNow(GameObject gameObject)
        {
            QuarnEngine.Object.DestroyImmediate(gameObject);
        }
    }
}
