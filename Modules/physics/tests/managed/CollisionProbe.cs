// Script-side cases of the collision and trigger messages: a listener script notes
// every message it hears, and each case steps the world by hand and returns what
// was heard after each step ("|" between steps; one step's lines sorted, since the
// two sides of a pair are told in the order of their colliders' ids).
using System;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnTests
{
    public class CollisionListener : MonoBehaviour
    {
        public static List<string> Heard = new List<string>();
        public bool destroySelfOnEnter;
        public bool destroyOtherImmediatelyOnEnter;

        void Note(string what, string other) { Heard.Add(gameObject.name + " " + what + " " + other); }

        void OnCollisionEnter(Collision collision)
        {
            Note("CollisionEnter", collision.gameObject.name);
            if (destroySelfOnEnter)
                Destroy(gameObject);
            if (destroyOtherImmediatelyOnEnter)
                DestroyImmediate(collision.gameObject);
        }
        void OnCollisionStay(Collision collision) { Note("CollisionStay", collision.gameObject.name); }
        void OnCollisionExit(Collision collision) { Note("CollisionExit", collision.gameObject.name); }
        void OnTriggerEnter(Collider other) { Note("TriggerEnter", other.name); }
        void OnTriggerStay(Collider other) { Note("TriggerStay", other.name); }
        void OnTriggerExit(Collider other) { Note("TriggerExit", other.name); }
    }

    // Keeps the Collision of its first enter, as the receiving script saw it.
    public class CollisionKeeper : MonoBehaviour
    {
        public Collision first;
        void OnCollisionEnter(Collision collision)
        {
            if (first == null)
                first = collision;
        }
    }

    public static class CollisionProbe
    {
        static string F(float value)
        {
            long scaled = (long)Math.Round(Math.Abs(value) * 100);
            string text = (scaled / 100) + "." + (scaled % 100).ToString().PadLeft(2, '0');
            return value < 0 && scaled != 0 ? "-" + text : text;
        }
        static string V(Vector3 v) { return "(" + F(v.x) + "," + F(v.y) + "," + F(v.z) + ")"; }

        static void Clear()
        {
            foreach (Collider collider in Physics.OverlapSphere(Vector3.zero, 1000.0f))
                QuarnEngine.Object.DestroyImmediate(collider.gameObject);
            CollisionListener.Heard.Clear();
            Physics.autoSimulation = false;
        }

        static GameObject Box(string name, Vector3 position, Vector3 size, bool body)
        {
            var gameObject = new GameObject(name);
            gameObject.transform.position = position;
            gameObject.AddComponent<BoxCollider>().size = size;
            if (body)
                gameObject.AddComponent<Rigidbody>();
            return gameObject;
        }

        static CollisionListener Listen(GameObject gameObject) { return gameObject.AddComponent<CollisionListener>(); }

        // One step and what it made heard.
        static string Step()
        {
            Physics.Simulate(0.02f);
            var heard = new List<string>(CollisionListener.Heard);
            CollisionListener.Heard.Clear();
            heard.Sort(StringComparer.Ordinal);
            return string.Join(",", heard.ToArray());
        }

        static string Finish(string text)
        {
            Clear();
            Physics.autoSimulation = true;
            return text;
        }

        // A crate resting on the ground: enter, stay, nothing while it sleeps, exit
        // once when moved away, then nothing.
        public static string EnterStayExit()
        {
            Clear();
            var ground = Box("Ground", new Vector3(0, -0.5f, 0), new Vector3(10, 1, 10), false);
            var crate = Box("Crate", new Vector3(0, 0.5f, 0), Vector3.one, true);
            Listen(ground);
            Listen(crate);
            string text = Step() + "|" + Step();
            var body = crate.GetComponent<Rigidbody>();
            int steps = 0;
            while (!body.IsSleeping() && steps++ < 200)
                Step();
            text += "|" + body.IsSleeping() + ":" + Step();
            crate.transform.position = new Vector3(0, 5, 0);
            body.WakeUp();
            text += "|" + Step() + "|" + Step();
            return Finish(text);
        }

        // A body passing a static trigger zone: trigger messages to both sides, no
        // collision messages; two static colliders never meet.
        public static string TriggerEnterStayExit()
        {
            Clear();
            var zone = Box("Zone", Vector3.zero, new Vector3(2, 2, 2), false);
            zone.GetComponent<BoxCollider>().isTrigger = true;
            var ball = new GameObject("Ball");
            ball.transform.position = new Vector3(0, 0.5f, 0);
            ball.AddComponent<SphereCollider>().radius = 0.25f;
            ball.AddComponent<Rigidbody>().useGravity = false;
            var wall = Box("Wall", new Vector3(0, -0.6f, 0), Vector3.one, false);
            Listen(zone);
            Listen(ball);
            Listen(wall);
            string text = Step() + "|" + Step();
            ball.transform.position = new Vector3(0, 10, 0);
            text += "|" + Step() + "|" + Step();
            return Finish(text);
        }

        // Collision messages reach a disabled script too (a script may enable itself
        // from one); a script added to a GameObject without a collider hears nothing.
        public static string DisabledScriptsHear()
        {
            Clear();
            var ground = Box("Ground", new Vector3(0, -0.5f, 0), new Vector3(10, 1, 10), false);
            Box("Crate", new Vector3(0, 0.5f, 0), Vector3.one, true);
            Listen(ground).enabled = false;
            var bystander = new GameObject("Bystander");
            Listen(bystander);
            string text = Step();
            QuarnEngine.Object.DestroyImmediate(bystander);
            return Finish(text);
        }

        // The crate destroys itself from its enter: the ground still hears its enter,
        // and the pair ends without further messages. An immediate destruction from a
        // message is refused. A crate destroyed between steps leaves nothing behind.
        public static string DestroyedInAMessage()
        {
            Clear();
            var ground = Box("Ground", new Vector3(0, -0.5f, 0), new Vector3(10, 1, 10), false);
            var crate = Box("Crate", new Vector3(0, 0.5f, 0), Vector3.one, true);
            Listen(ground);
            Listen(crate).destroySelfOnEnter = true;
            string text = Step() + "|" + Step() + "|" + crate.GetComponent<BoxCollider>().enabled;

            var second = Box("Second", new Vector3(3, 0.5f, 0), Vector3.one, true);
            Listen(second).destroyOtherImmediatelyOnEnter = true;
            text += "|" + Step() + "|" + (ground != null);
            QuarnEngine.Object.DestroyImmediate(second);
            text += "|" + Step();
            QuarnEngine.Object.DestroyImmediate(crate);
            return Finish(text);
        }

        // What each side's Collision holds when a falling crate lands.
        public static string CollisionFields()
        {
            Clear();
            var ground = Box("Ground", new Vector3(0, -0.5f, 0), new Vector3(10, 1, 10), false);
            var crate = Box("Crate", new Vector3(0, 0.52f, 0), Vector3.one, true);
            crate.GetComponent<Rigidbody>().velocity = new Vector3(0, -3, 0);
            var crateSide = crate.AddComponent<CollisionKeeper>();
            var groundSide = ground.AddComponent<CollisionKeeper>();
            for (int i = 0; i < 5 && crateSide.first == null; ++i)
                Physics.Simulate(0.02f);
            string text = Describe(crateSide.first, crate) + "|" + Describe(groundSide.first, ground);
            return Finish(text);
        }

        static string Describe(Collision collision, GameObject receiver)
        {
            if (collision == null)
                return "none";
            ContactPoint[] contacts = collision.contacts;
            bool namesSides = contacts.Length > 0;
            Vector3 normal = Vector3.zero;
            foreach (ContactPoint contact in contacts)
            {
                namesSides &= contact.thisCollider == receiver.GetComponent<Collider>() && contact.otherCollider == collision.collider;
                normal += contact.normal;
            }
            return collision.collider.name + " " + (collision.rigidbody != null ? collision.rigidbody.name : "null") + " " +
                collision.gameObject.name + " " + (collision.relativeVelocity.y > 2.5f ? "up" : collision.relativeVelocity.y < -2.5f ? "down" : F(collision.relativeVelocity.y)) +
                " " + (contacts.Length > 0) + " " + namesSides + " " + V(normal.normalized) + " " +
                (collision.impulse.y > 0 ? "up" : collision.impulse.y < 0 ? "down" : "none");
        }

        // The mesh of a mesh collider is typed Mesh.
        public static string SharedMeshType()
        {
            var collider = new GameObject("MeshHolder").AddComponent<MeshCollider>();
            string text = typeof(MeshCollider).GetProperty("sharedMesh").PropertyType.FullName + " " + (collider.sharedMesh == null);
            var mesh = new Mesh();
            collider.sharedMesh = mesh;
            text += " " + (collider.sharedMesh == mesh);
            QuarnEngine.Object.DestroyImmediate(collider.gameObject);
            QuarnEngine.Object.DestroyImmediate(mesh);
            return text;
        }
    }
}
