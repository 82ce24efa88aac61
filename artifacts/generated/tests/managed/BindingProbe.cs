// Script-side cases of the core bindings tests: each returns what a script sees, as
// text ("Exception.FullName:Message" for what was raised).
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using QuarnEngine;
using QuarnEngine.SceneManagement;

namespace QuarnTests
{
    // Stored fields of every rule: kept (a Boolean, an Int32, a Vector3 and a private
    // field marked SerializeField) and left out (static, read-only, NonSerialized,
    // private, and a type that is not stored).
    public class StoredFields
    {
        public bool flag = true;
        public int count = 4;
        public Vector3 step = new Vector3(0.5f, 0.25f, 0.0f);
        [SerializeField] float hidden = 2.0f;
        public static int ignoredStatic = 9;
        public readonly int ignoredReadOnly = 9;
        [NonSerialized] public int ignoredNotSerialized = 9;
        int ignoredPrivate = 9;
        public object ignoredObject = null;
        // Tenths as integers: the same text in every culture.
        public string Describe() { return flag + " " + count + " " + (int)(step.x * 10) + "," + (int)(step.y * 10) + " " + (int)hidden + " " + ignoredPrivate + ignoredReadOnly; }
    }

    public enum SmallMode : byte { Off, On, Both }
    public enum WideMode : long { Far = 1L << 40 }

    // Strings, enums and references: a string, a byte enum, a refused 64-bit enum, an
    // engine object reference and a null one.
    public class StoredReferences
    {
        public string title = "hi";
        public SmallMode mode = SmallMode.Both;
        public WideMode ignoredWide = WideMode.Far;
        public GameObject target;
        public Transform missing;
        public string Describe() { return title + " " + mode + " " + (target == null ? "null" : target.name) + " " + (missing == null ? "null" : "set"); }
    }

    [Serializable] public struct InnerValue { public short s; public float f; }
    [Serializable] public class Inner { public int a = 5; public InnerValue v; }
    public class NotSerializable { public int ignored = 1; }
    // A null nested class gets a new instance; a nested struct is stored in place.
    public class HoldsNested
    {
        public Inner inner;
        public InnerValue value = new InnerValue { s = 3, f = 0.5f };
        public NotSerializable ignoredPlain = null;
        public int tail = 9;
        public string Describe() { return (inner == null ? "null" : inner.a + "," + inner.v.s) + " " + value.s + " " + tail; }
    }
    [Serializable] public class CycleA { public CycleB b; public int x; }
    [Serializable] public class CycleB { public CycleA a; }
    public class HoldsCycle { public CycleA start; }

    public static class BindingProbe
    {
        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().FullName + ":" + e.Message;
            }
        }

        // "Class::Method" of every internal-call method of the core assembly, one a line.
        public static string InternalCallNames()
        {
            var names = new System.Text.StringBuilder();
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly;
            foreach (Type type in typeof(QuarnEngine.Object).Assembly.GetTypes())
            {
                string className = type.FullName.Replace('+', '/');
                foreach (MethodInfo method in type.GetMethods(all))
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Append(className).Append("::").Append(method.Name).Append('\n');
            }
            return names.ToString();
        }

        // Fixed decimals by hand: the same text in every culture.
        static string Fixed(float value, int decimals)
        {
            int scale = decimals == 1 ? 10 : 100;
            long scaled = (long)Math.Round(Math.Abs(value) * scale);
            string text = (scaled / scale) + "." + (scaled % scale).ToString().PadLeft(decimals, '0');
            return value < 0 && scaled != 0 ? "-" + text : text;
        }
        public static string InstanceIDOffset()
        {
            var field = typeof(QuarnEngine.Object).GetField("s_OffsetOfInstanceID", BindingFlags.NonPublic | BindingFlags.Static);
            return field.GetValue(null).ToString();
        }

        public static string DeadWrapperName()
        {
            var gameObject = new GameObject("victim");
            QuarnEngine.Object.DestroyImmediate(gameObject);
            return Raised(() => { string name = gameObject.name; });
        }

        public static string CreatePrimitiveSix()
        {
            return GameObject.CreatePrimitive((PrimitiveType)6) == null ? "null" : "object";
        }

        public static string DoesZeroExist()
        {
            var method = typeof(QuarnEngine.Object).GetMethod("DoesObjectWithInstanceIDExist", BindingFlags.NonPublic | BindingFlags.Static);
            return method.Invoke(null, new object[] { 0 }).ToString();
        }

        class Host : MonoBehaviour {}
        public static string StartCoroutineNull()
        {
            MonoBehaviour host = (MonoBehaviour)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(Host));
            return Raised(() => host.StartCoroutine((string)null, null));
        }

        public static string ChildOutOfBounds()
        {
            var parent = new GameObject("parent");
            new GameObject("child").transform.SetParent(parent.transform, false);
            Transform transform = parent.transform;
            string result = Raised(() => transform.GetChild(1)) + "|" + Raised(() => transform.GetChild(-1));
            QuarnEngine.Object.DestroyImmediate(parent);
            return result;
        }

        public static string SiblingMinusOne()
        {
            var parent = new GameObject("parent");
            Transform a = new GameObject("a").transform, b = new GameObject("b").transform, c = new GameObject("c").transform;
            a.SetParent(parent.transform, false);
            b.SetParent(parent.transform, false);
            c.SetParent(parent.transform, false);
            a.SetSiblingIndex(-1);
            parent.transform.SetSiblingIndex(3);
            string result = parent.transform.GetChild(0).name + "," + parent.transform.GetChild(1).name + "," + parent.transform.GetChild(2).name
                + " root" + parent.transform.GetSiblingIndex();
            QuarnEngine.Object.DestroyImmediate(parent);
            return result;
        }

        public static string MoveAndRead()
        {
            var cube = new GameObject("cube");
            Transform transform = cube.transform;
            for (int i = 0; i < 10; ++i)
            {
                transform.position = transform.position + new Vector3(0.05f, 0.02f, 0.0f);
                transform.rotation = transform.rotation * Quaternion.AngleAxis(3.0f, Vector3.up);
            }
            Vector3 p = transform.position;
            string result = "(" + Fixed(p.x, 2) + ", " + Fixed(p.y, 2) + ", " + Fixed(p.z, 2) + ") " + Fixed(transform.rotation.eulerAngles.y, 1);
            QuarnEngine.Object.DestroyImmediate(cube);
            return result;
        }

        public static string CapacityBelowCount()
        {
            var root = new GameObject("root");
            for (int i = 0; i < 4; ++i)
                new GameObject("child").transform.SetParent(root.transform, false);
            root.transform.hierarchyCapacity = 0;
            string result = root.transform.hierarchyCapacity.ToString();
            QuarnEngine.Object.DestroyImmediate(root);
            return result;
        }

        // LookAt at its own position keeps the rotation; DetachChildren keeps the world
        // poses; a null parent makes a root in place; SetAsLastSibling moves to the end.
        public static string HierarchyCases()
        {
            var root = new GameObject("root");
            root.transform.position = new Vector3(1, 0, 0);
            Transform a = new GameObject("a").transform, b = new GameObject("b").transform;
            a.SetParent(root.transform, false);
            b.SetParent(root.transform, false);
            Quaternion before = a.rotation;
            a.LookAt(a.position);
            string result = (Quaternion.Angle(before, a.rotation) < 0.001f) + " ";
            a.SetAsLastSibling();
            result += root.transform.GetChild(1).name + " ";
            b.parent = null;
            result += (b.parent == null) + " " + (int)Math.Round(b.position.x) + " ";
            root.transform.DetachChildren();
            result += root.transform.childCount + " " + (int)Math.Round(a.position.x);
            QuarnEngine.Object.DestroyImmediate(root);
            QuarnEngine.Object.DestroyImmediate(a.gameObject);
            QuarnEngine.Object.DestroyImmediate(b.gameObject);
            return result;
        }

        // Every instance call of a dead wrapper raises an empty NullReferenceException,
        // the fast path of GetComponent too.
        public static string DeadWrapperCalls()
        {
            var gameObject = new GameObject("victim");
            Transform transform = gameObject.transform;
            QuarnEngine.Object.DestroyImmediate(gameObject);
            return Raised(() => { Vector3 p = transform.position; }) + "|" + Raised(() => transform.GetComponent(typeof(Transform)))
                + "|" + Raised(() => gameObject.SetActive(true)) + "|" + transform.GetInstanceID();
        }

        public static string TagCases()
        {
            var gameObject = new GameObject("tagged");
            string result = gameObject.CompareTag("") + "|" + Raised(() => GameObject.FindGameObjectWithTag(""));
            QuarnEngine.Object.DestroyImmediate(gameObject);
            return result;
        }

        public static string SceneAtMinusOne()
        {
            return Raised(() => SceneManager.GetSceneAt(-1));
        }

        // Creating, finding, moving into, merging and unloading scenes, and their errors.
        public static string SceneCalls()
        {
            var parts = new List<string>();
            Scene made = SceneManager.CreateScene("made");
            parts.Add(made.IsValid() + " " + made.name + " " + made.isLoaded);
            parts.Add(Raised(() => SceneManager.CreateScene("made")));
            parts.Add(Raised(() => SceneManager.CreateScene("")));
            parts.Add(Raised(() => SceneManager.CreateScene(null)));
            parts.Add(SceneManager.GetSceneByPath("Assets/none.quarn").IsValid().ToString());
            parts.Add(Raised(() => SceneManager.MergeScenes(new Scene(), new Scene())));
            parts.Add(Raised(() => SceneManager.MergeScenes(new Scene(), made)));
            parts.Add(Raised(() => SceneManager.UnloadScene("nothing")));
            parts.Add(Raised(() => SceneManager.UnloadScene(new Scene())));
            parts.Add(Raised(() => SceneManager.MoveGameObjectToScene(new GameObject("moved"), new Scene())));
            var parent = new GameObject("parent");
            var child = new GameObject("child");
            child.transform.SetParent(parent.transform, false);
            parts.Add(Raised(() => SceneManager.MoveGameObjectToScene(child, made)));
            SceneManager.MoveGameObjectToScene(parent, made);
            parts.Add(made.rootCount + " " + (parent.scene == made));
            Scene other = SceneManager.CreateScene("other");
            SceneManager.MergeScenes(made, made);
            SceneManager.MergeScenes(made, other);
            parts.Add(other.rootCount + " " + (parent.scene == other));
            // The merged scene is gone; the last loaded scene cannot be unloaded.
            parts.Add(made.IsValid() + " " + SceneManager.UnloadScene("other"));
            SceneManager.CreateScene("third");
            parts.Add(SceneManager.UnloadScene("other") + " " + other.IsValid() + " " + parent.Equals(null));
            return string.Join("|", parts.ToArray());
        }

        static AsyncOperation s_HeldOperation;

        // The unloading of a scene made for it (another loaded scene stays).
        public static AsyncOperation UnloadAsyncOperation()
        {
            SceneManager.CreateScene("asyncKeeper");
            s_HeldOperation = SceneManager.UnloadSceneAsync(SceneManager.CreateScene("unloadedAsync"));
            return s_HeldOperation;
        }

        public static string ReleaseHeldOperation()
        {
            s_HeldOperation.Release();
            s_HeldOperation = null;
            return "released";
        }

        // The build lists Assets/Levels/Sub.quarn and Assets/Levels/Other.quarn, both loaded.
        public static string UnloadByPartialPath()
        {
            SceneManager.CreateScene("keeper");
            var parts = new List<string>();
            parts.Add(SceneManager.UnloadScene("levels/sub").ToString());
            parts.Add(Raised(() => SceneManager.UnloadScene("Levels/None")));
            parts.Add(SceneManager.UnloadScene("Other").ToString());
            return string.Join("|", parts.ToArray());
        }

        // One load that finds "things/cube", one that finds nothing.
        public static string ResourceLoadsHitAndMiss()
        {
            GameObject cube = Resources.Load<GameObject>("things/cube");
            return (cube == null ? "null" : cube.name) + "|" + (Resources.Load("nothing") == null);
        }

        // The test put "things/cube" (a GameObject with a Transform) and "things/other"
        // (the same object) into the resource table.
        public static string ResourceCalls()
        {
            var parts = new List<string>();
            GameObject cube = Resources.Load<GameObject>("Things\\Cube");
            parts.Add(cube == null ? "null" : cube.name);
            Transform transform = Resources.Load<Transform>("things/cube");
            parts.Add(transform == null ? "null" : transform.gameObject.name);
            parts.Add((Resources.Load<MonoBehaviour>("things/cube") == null).ToString());
            parts.Add((Resources.Load("nothing") == null).ToString());
            parts.Add(Resources.LoadAll("things", typeof(GameObject)).Length + " " + Resources.LoadAll("", typeof(Transform)).Length
                + " " + Resources.LoadAll("thing", typeof(GameObject)).Length);
            parts.Add(Raised(() => Resources.Load("things/cube", null)));
            parts.Add(Raised(() => Resources.LoadAll(null, typeof(GameObject))));
            parts.Add(Raised(() => Resources.LoadAll("", null)));
            parts.Add((Array.IndexOf(Resources.FindObjectsOfTypeAll(typeof(GameObject)), cube) >= 0).ToString());
            return string.Join("|", parts.ToArray());
        }

        // A built-in resource needs a path: an empty or a null one raises before any
        // lookup; a null type raises as every type argument does.
        public static string BuiltinResourceCalls()
        {
            var parts = new List<string>();
            parts.Add(Raised(() => Resources.GetBuiltinResource(typeof(Texture2D), "")));
            parts.Add(Raised(() => Resources.GetBuiltinResource(typeof(Texture2D), null)));
            parts.Add(Raised(() => Resources.GetBuiltinResource(null, "Nothing.png")));
            parts.Add((Resources.GetBuiltinResource(typeof(Texture2D), "Nothing.png") == null).ToString());
            return string.Join("|", parts.ToArray());
        }

        // A text asset made by a script is empty; sorting layers without a tag manager
        // know only the default id 0.
        public static string SmallCoreCalls()
        {
            var asset = new TextAsset();
            return asset.text.Length + " " + asset.bytes.Length + " " + SortingLayer.IsValid(0) + " " + SortingLayer.IsValid(5) + " " +
                SortingLayer.NameToID("none") + " " + SortingLayer.layers.Length;
        }

        // A ping stays unanswered; a destroyed one raises "GetRef" and is not done.
        public static string PingCalls()
        {
            var ping = new Ping("127.0.0.1");
            string text = ping.ip + " " + ping.isDone + " " + ping.time;
            ping.DestroyPing();
            ping.DestroyPing();
            return text + "|" + ping.isDone + "|" + Raised(() => { int t = ping.time; }) + "|" + Raised(() => { string s = ping.ip; });
        }

        public static string ApplicationFurther()
        {
            return Application.srcValue + " " + Application.streamedBytes + " [" + Application.webSecurityHostUrl + "] " + Application.installMode +
                " " + Application.sandboxType + " " + Application.webSecurityEnabled + " " + Application.isLoadingLevel + " " +
                Application.CanStreamedLevelBeLoaded("nowhere") + " [" + Application.identifier + "]";
        }

        public static string NegativePriority()
        {
            AsyncOperation operation = Application.RequestUserAuthorization(0);
            operation.priority = -5;
            return operation.priority.ToString();
        }

        public static string TextAssetContents(TextAsset asset) { return asset.text + "|" + asset.bytes.Length; }

        static string s_Received = "";
        static void Receive(string message, string stackTrace, LogType type) { s_Received += message + ":" + type + ";"; }
        static void Ignore(string message, string stackTrace, LogType type) {}

        // Two handlers define the callback once; the entries reach them until both are gone.
        public static string LogCallbackAdd()
        {
            s_Received = "";
            Application.logMessageReceived += Receive;
            Application.logMessageReceived += Ignore;
            Debug.Log("to the callback");
            Debug.LogWarning("warned");
            return s_Received;
        }

        public static string LogCallbackRemove()
        {
            Application.logMessageReceived -= Receive;
            Application.logMessageReceived -= Ignore;
            s_Received = "";
            Debug.Log("after removal");
            return s_Received;
        }

        public static string SystemLanguageOfApplication()
        {
            return ((int)Application.systemLanguage).ToString();
        }
        public static string ApplicationRest()
        {
            var operation = Application.RequestUserAuthorization(1);
            string text = Application.buildGUID.Length + " " + Application.HasUserAuthorization(1) + " " + operation.isDone + " "
                + (int)operation.progress + " " + operation.allowSceneActivation + " " + (int)Application.GetStreamProgressForLevelByName("x") + " "
                + (int)Application.GetStreamProgressForLevel(-1) + " " + Application.CanStreamedLevelBeLoaded(0);
            operation.Release();
            Application.ForceCrash(7);
            return text;
        }

        public static string DeleteAllPrefs()
        {
            PlayerPrefs.SetInt("kept", 1);
            PlayerPrefs.DeleteAll();
            return PlayerPrefs.HasKey("kept").ToString();
        }

        public static string ColorAndSceneUtility()
        {
            Color32 parsed;
            bool ok = ColorUtility.TryParseHtmlString("#102030", out parsed);
            Color32 failed;
            bool bad = ColorUtility.TryParseHtmlString("nonsense", out failed);
            return ok + " " + parsed.r + "," + parsed.g + "," + parsed.b + "," + parsed.a + " " + bad + " " + failed.r + "," + failed.g + ","
                + failed.b + "," + failed.a + " [" + SceneUtility.GetScenePathByBuildIndex(0) + "] "
                + SceneUtility.GetBuildIndexByScenePath("Assets/x.quarn");
        }

        // Build indices looked up by a scene's path, its name, a partial path and other
        // letter cases.
        public static string BuildIndicesByPathOrName()
        {
            string[] given = { "Assets/Levels/Cave.quarn", "Cave", "cave", "Levels/Cave", "ASSETS/LEVELS/OTHER.QUARN", "Nope", "" };
            string text = "";
            foreach (string path in given)
                text += (text.Length == 0 ? "" : " ") + SceneUtility.GetBuildIndexByScenePath(path);
            return text;
        }

        public static string ReleasedOperation()
        {
            var operation = new AsyncOperation();
            operation.Release();
            return Raised(() => { bool done = operation.isDone; });
        }

        public static string StateAfterInitZero()
        {
            QuarnEngine.Random.InitState(0);
            QuarnEngine.Random.State state = QuarnEngine.Random.state;
            return (uint)state[0] + "," + (uint)state[1] + "," + (uint)state[2] + "," + (uint)state[3];
        }

        public static string RangeIntEqual()
        {
            QuarnEngine.Random.InitState(42);
            int before = QuarnEngine.Random.state[3];
            int value = QuarnEngine.Random.Range(5, 5);
            return value + " " + (QuarnEngine.Random.state[3] == before);
        }

        public static string TimeScales()
        {
            Time.timeScale = 100.0f;
            Time.timeScale = 101.0f;
            string result = (int)Time.timeScale + " ";
            Time.timeScale = 1.0f;
            Time.timeScale = 100.0f;
            result += (int)Time.timeScale;
            Time.timeScale = 1.0f;
            return result;
        }

        public static string InvalidKeys()
        {
            return Input.GetKey(KeyCode.None) + "|" + Raised(() => Input.GetKey((KeyCode)670)) + "|" + Raised(() => Input.GetKey((KeyCode)(-1)))
                + "|" + Raised(() => Input.GetMouseButton(7)) + "|" + Raised(() => Input.GetKey("nokey"));
        }

        public static string JoystickNames()
        {
            return string.Join("|", Input.GetJoystickNames()) + " " + Input.IsJoystickPreconfigured("Virtual Controller") + " "
                + Input.IsJoystickPreconfigured("Virtual Joystick");
        }

        // An unknown key name far longer than a short buffer: the message carries it whole.
        public static string LongUnknownKeyName()
        {
            string name = new string('k', 600) + "end";
            string raised = Raised(() => Input.GetKey(name));
            return (raised == "System.ArgumentException:Input Key named: " + name + " is unknown") + " " + raised.Length;
        }

        public static string OpenInvalidURL()
        {
            Application.OpenURL("http://a.test/\ud800");
            return "";
        }

        public static string LogLongAndInvalid()
        {
            Debug.Log(new string('x', 257) + "\u00e9");
            Debug.Log("bad \ud800 surrogate");
            return "";
        }
    }
}

namespace QuarnTests
{
    // The benchmarks' loops: world positions read through the internal call, and the
    // same read through a P/Invoke of the native object's address.
    public static class BindingBench
    {
        [System.Runtime.InteropServices.DllImport("__Internal")]
        static extern void QuarnBenchTransformGetPosition(IntPtr native, out Vector3 position);

        public static float ReadPositionsInternalCall(Transform transform, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
                sum += transform.position.x;
            return sum;
        }

        public static float ReadPositionsPInvoke(Transform transform, int count)
        {
            var field = typeof(QuarnEngine.Object).GetField("m_CachedPtr", BindingFlags.NonPublic | BindingFlags.Instance);
            IntPtr native = (IntPtr)field.GetValue(transform);
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                Vector3 position;
                QuarnBenchTransformGetPosition(native, out position);
                sum += position.x;
            }
            return sum;
        }
    }
}

namespace QuarnTests
{
    // One stored int array, for the array-read benchmark.
    public class IntArrayField
    {
        public int[] values;
    }

    // Twenty stored fields, for the script-field benchmarks.
    public class TwentyFields
    {
        public int a0, a1, a2, a3, a4, a5, a6, a7, a8, a9;
        public float b0, b1, b2, b3, b4, b5, b6, b7, b8, b9;
    }
}

namespace QuarnTests
{
    // The engine's value structs as stored fields.
    public class StoredValues
    {
        public Rect rect = new Rect(1, 2, 3, 4);
        public Bounds bounds = new Bounds(new Vector3(1, 2, 3), new Vector3(2, 4, 6));
        public BoundsInt boundsInt = new BoundsInt(new Vector3Int(1, 2, 3), new Vector3Int(4, 5, 6));
        public Vector2Int pair = new Vector2Int(5, -6);
        public RectInt rectInt = new RectInt(7, 8, 9, 10);
        public Matrix4x4 matrix;
        public Color32 color = new Color32(255, 0, 0, 128);
        public LayerMask mask = 1;
        public PropertyName property = new PropertyName(77);
        public Vector2 flat = new Vector2(0.5f, 1.5f);
    }

    // What the other byte order keeps: a Color32 as its bytes, a LayerMask as one value.
    public class SwappedValues
    {
        public Color32 color;
        public LayerMask mask;
        public short small;
        public long wide;
        public string Describe() { return color.r + "," + color.g + "," + color.b + "," + color.a + " " + mask.value + " " + small + " " + (wide == 0x0102030405060708L); }
    }

    // Layer masks as data of the first mask version holds them.
    public class StoredMasks
    {
        public LayerMask mask = 0x21;
        public LayerMask[] masks = new LayerMask[] { 0x21, 0x01, 0x20 };
        public string Describe()
        {
            string text = ((uint)mask.value).ToString("x");
            foreach (LayerMask element in masks)
                text += " " + ((uint)element.value).ToString("x");
            return text;
        }
    }
    public class StoredMask
    {
        public LayerMask mask;
        public string Describe() { return ((uint)mask.value).ToString("x"); }
    }

    // A Rect stored by an older layout that had only x and width.
    [Serializable] public struct OldRect { public float x; public float width; }
    public class HoldsOldRect { public OldRect rect = new OldRect { x = 10, width = 30 }; }
    public class HoldsRect
    {
        public Rect rect = new Rect(1, 2, 3, 4);
        public string Describe() { return (int)rect.x + " " + (int)rect.y + " " + (int)rect.width + " " + (int)rect.height; }
    }

    public class StoredArrays
    {
        public int[] ints = new int[] { 1, 2, 3 };
        public List<int> list = new List<int> { 1, 2, 3, 4, 5 };
        public List<float> nullList;
        public int[] nullInts;
        public byte[] bytes = new byte[] { 1, 2, 3, 4, 5 };
        public bool[] flags = new bool[] { true };
        public string[] names = new string[] { "a", "bc" };
        public Inner[] inners = new Inner[] { null };
        public GameObject[] objects;
        public string Describe()
        {
            string text = "";
            foreach (int each in ints) text += each + ",";
            text += " list " + list.Count + "/" + list.Capacity + ":";
            foreach (int each in list) text += each + ",";
            text += " nullList " + (nullList == null ? "null" : nullList.Count + ":" + (int)(nullList.Count > 0 ? nullList[0] * 10 : -1));
            text += " nullInts " + (nullInts == null ? "null" : nullInts.Length.ToString());
            text += " names " + names.Length + ":" + (names.Length > 0 ? names[names.Length - 1] : "");
            text += " inners " + inners.Length + ":" + (inners.Length > 0 && inners[0] != null ? inners[0].a.ToString() : "null");
            return text;
        }
    }

    // Fields of the engine classes whose objects own a native record.
    // The GUI module's style class as the tests give it: a native style record behind
    // its pointer, made by Init (internal calls the tests register).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class TestStyle
    {
        internal IntPtr m_Ptr;
        public static int AfterDeserializeCalls;
        public TestStyle() { Init(); }
        ~TestStyle() { Cleanup(); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Init();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Cleanup();
        void InternalOnAfterDeserialize() { ++AfterDeserializeCalls; }
        public static string TakeCalls() { string text = AfterDeserializeCalls.ToString(); AfterDeserializeCalls = 0; return text; }
    }

    public class StoredEdgeArrays
    {
        public List<int> list = new List<int>(8) { 1, 2, 3 };
        public Color32[] colors = new Color32[] { new Color32(1, 2, 3, 4) };
        public GameObject[] objects;
        public Transform[] places;
        public Matrix4x4[] matrices = new Matrix4x4[1];
        public string Describe()
        {
            string text = "list " + list.Count + "/" + list.Capacity + ":";
            foreach (int each in list) text += " " + each;
            text += " | colors";
            foreach (Color32 each in colors) text += " " + each.r + "," + each.g + "," + each.b + "," + each.a;
            text += " | objects";
            foreach (GameObject each in objects) text += " " + (each == null ? "null" : each.name);
            text += " | places";
            foreach (Transform each in places) text += " " + (each == null ? "null" : each.name);
            text += " | matrices";
            foreach (Matrix4x4 each in matrices) text += " " + (int)each.m01 + "," + (int)each.m10 + "," + (int)each.m23;
            return text;
        }
    }

    public class StoredPoints
    {
        public Vector3[] points = new Vector3[] { new Vector3(1, 2, 3), new Vector3(4, 5, 6), new Vector3(7, 8, 9) };
    }

    public class StoredColors
    {
        public Color tint;
        public Color[] colors;
        public List<Color> colorList;
        public Vector2[] points;
        public Quaternion[] turns;
    }

    public class StoredStyles
    {
        public TestStyle style;
        public TestStyle[] styles = new TestStyle[] { null };
        public int last = 7;
    }

    public class StoredCurves
    {
        public AnimationCurve curve = new AnimationCurve(new Keyframe(0, 1), new Keyframe(2, 3), new Keyframe(1, 2));
        public Gradient gradient = new Gradient();
        public RectOffset offset;
        public AnimationCurve[] curves = new AnimationCurve[] { new AnimationCurve(), null };
        public Gradient[] gradients = new Gradient[] { new Gradient(), new Gradient() };
    }

    // Serialization callbacks, counted.
    public class WithCallbacks : ISerializationCallbackReceiver
    {
        public static int Before, After;
        public int value = 3;
        public void OnBeforeSerialize() { ++Before; }
        public void OnAfterDeserialize() { ++After; }
        public static string Counts() { string text = Before + " " + After; Before = 0; After = 0; return text; }
    }

    [SerializePrivateVariables]
    public class AllPrivate
    {
        int hidden = 6;
        public int shown = 1;
        public int Hidden() { return hidden; }
    }

    [Serializable]
    public unsafe struct WithBuffer
    {
        public fixed int values[4];
        public string Describe() { fixed (int* v = values) return v[0] + "," + v[1] + "," + v[2] + "," + v[3]; }
    }
    public class HoldsBuffer
    {
        public WithBuffer buffer;
        public string Describe() { return buffer.Describe(); }
    }
    [Serializable] public struct BufferInside { public WithBuffer buffer; }
    // The same struct as array and list elements, and one level down in a struct.
    public class HoldsBufferElements
    {
        public WithBuffer[] buffers = new WithBuffer[2];
        public List<WithBuffer> bufferList = new List<WithBuffer> { new WithBuffer() };
        public BufferInside inside;
        public int after = 7;
    }

    public class HoldsExposed
    {
        public ExposedReference<GameObject> exposed;
    }
}

namespace QuarnTests.Unmarked
{
    // A generic struct of the game's own with the name of the engine's exposed reference,
    // not marked serializable: its field is not stored.
    public struct ExposedReference<T> { public int id; }
    public class HoldsUnmarkedExposed
    {
        public ExposedReference<int> exposed;
        public int after = 7;
    }
}

namespace QuarnTests
{
    // Every kind of stored field, for the script-field fuzzer.
    [Serializable] public class FuzzNested { public int a; public string s; public short[] shorts; public InnerValue value; }
    public class FuzzFields : ISerializationCallbackReceiver
    {
        public bool b; public char c; public sbyte i8; public byte u8; public short i16; public ushort u16;
        public int i32 = 1; public uint u32; public long i64; public ulong u64; public float f = 1; public double d;
        public string text = "seed"; public SmallMode mode;
        public Vector2 v2; public Vector3 v3; public Vector4 v4; public Quaternion q; public Color color; public Color32 color32;
        public Rect rect; public Bounds bounds; public BoundsInt boundsInt; public Vector2Int v2i; public Vector3Int v3i;
        public RectInt rectInt; public Matrix4x4 matrix; public LayerMask mask; public PropertyName property;
        public GameObject target; public Transform place;
        public FuzzNested nested = new FuzzNested();
        public InnerValue inline;
        public WithBuffer buffer;
        public int[] ints = new int[] { 1, 2 };
        public List<float> floats = new List<float> { 1 };
        public byte[] bytes = new byte[] { 1, 2, 3 };
        public string[] names = new string[] { "x" };
        public Vector3[] points = new Vector3[1];
        public Matrix4x4[] matrices = new Matrix4x4[1];
        public FuzzNested[] nestedArray = new FuzzNested[] { new FuzzNested() };
        public List<InnerValue> values = new List<InnerValue> { new InnerValue() };
        public GameObject[] objects;
        public ExposedReference<GameObject> exposed;
        public void OnBeforeSerialize() {}
        public void OnAfterDeserialize() {}
    }
}
