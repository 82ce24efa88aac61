// The bindings game's script: checks, from inside the player, what scripts see of
// transforms, GameObjects, components, cloning, scenes, the clock, logging, random
// numbers, preferences, displays, input, cameras and its own stored fields, logs each failed
// check and "N passed, M failed", then quits. With a window (not in batch mode) it
// also asks for the space key ("press space") and checks that GetKeyDown reads it
// for exactly one frame.
using System;
using System.Collections.Generic;
using QuarnEngine;
using QuarnEngine.SceneManagement;
using Object = QuarnEngine.Object;

namespace Game
{
    public class BindingChecks : MonoBehaviour
    {
        // Stored fields, written by the fixture.
        public int storedCount;
        public Vector3 storedVector;
        public bool storedFlag;
        public List<string> storedNames;
        public Color32 storedColor;
        public Camera storedCamera;
        public Texture2D storedTexture;
        // Stored with a count of 2^30 and a few bytes: corrupt, read as no elements.
        public int[] corrupted = new int[] { 5 };

        int m_Passed;
        int m_Failed;
        int m_Frames;
        int m_AskedAtFrame = -1;
        int m_SpaceDownFrames;
        int m_SpaceSeenAtFrame = -1;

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

        string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ":" + e.Message;
            }
        }

        void Start()
        {
            Check(storedCount == 7 && storedFlag && storedVector == new Vector3(1, 2, 3), "stored fields are loaded");
            Check(storedNames != null && storedNames.Count == 2 && storedNames[0] == "first" && storedNames[1] == "b", "a stored list is loaded");
            Check(storedColor.r == 10 && storedColor.g == 20 && storedColor.b == 30 && storedColor.a == 40, "a stored Color32 is loaded");
            Check(storedCamera == null, "a Camera field referencing a Texture2D loads as null");
            Check(storedTexture != null && storedTexture.name == "Stored Texture", "a Texture2D field referencing it is kept");
            Check(corrupted != null && corrupted.Length == 0, "a corrupted array count reads no elements");

            Transform own = transform;
            Check(own != null && own.gameObject == gameObject, "transform and gameObject");
            own.position = new Vector3(1, 2, 3);
            Check(own.position == new Vector3(1, 2, 3), "Transform.position round trip");
            own.rotation = Quaternion.AngleAxis(90, Vector3.up);
            Check(Mathf.Abs(Quaternion.Angle(own.rotation, Quaternion.AngleAxis(90, Vector3.up))) < 0.01f, "Transform.rotation round trip");

            var parent = new GameObject("Parent");
            var child = new GameObject("Child");
            child.transform.SetParent(parent.transform, false);
            Check(parent.transform.childCount == 1 && parent.transform.GetChild(0) == child.transform, "SetParent and GetChild");
            Check(Raised(() => parent.transform.GetChild(1)) == "QuarnException:Transform child out of bounds", "GetChild out of bounds");
            Check(GameObject.Find("Parent/Child") == child, "GameObject.Find by path");
            Check(child.transform.IsChildOf(parent.transform), "IsChildOf");

            var clone = (GameObject)Object.Instantiate(parent);
            Check(clone != null && clone.transform.childCount == 1 && clone.name == "Parent(Clone)", "Instantiate copies the hierarchy");
            Object.DestroyImmediate(clone);
            Check(clone == null, "a destroyed object compares equal to null");

            Check(GetComponent(typeof(Transform)) == own, "GetComponent of an engine type");
            Check(gameObject.GetComponent(typeof(BindingChecks)) == this, "GetComponent of a script class");
            Check(GameObject.CreatePrimitive((PrimitiveType)6) == null, "CreatePrimitive(6) is null");

            Scene active = SceneManager.GetActiveScene();
            Check(active.IsValid() && active.isLoaded && active.rootCount >= 2, "the active scene and its roots");
            Check(gameObject.scene == active, "a GameObject's scene");
            GameObject[] roots = active.GetRootGameObjects();
            Check(roots.Length == active.rootCount && Array.IndexOf(roots, gameObject) >= 0, "the scene's root GameObjects");
            var components = new System.Collections.Generic.List<Component>();
            GetComponents(typeof(Component), components);
            Check(components.Count == 2 && components[0] == own, "GetComponents into a list");
            Check(Raised(() => SceneManager.GetSceneAt(-1)) == "IndexOutOfRangeException:Scene index \"-1\" is out of range.", "GetSceneAt(-1)");

            Check(Time.timeScale == 1.0f && Time.frameCount >= 0, "Time");
            Time.timeScale = 101;
            Check(Time.timeScale == 1.0f, "an out-of-range time scale is refused");

            QuarnEngine.Random.InitState(0);
            QuarnEngine.Random.State state = QuarnEngine.Random.state;
            Check(state[0] == 0 && state[1] == 1 && (uint)state[2] == 1812433254u && (uint)state[3] == 1900727103u, "Random.InitState(0)");
            float value = QuarnEngine.Random.value;
            Check(value >= 0 && value <= 1, "Random.value");

            PlayerPrefs.SetInt("bindings.count", 12);
            PlayerPrefs.SetString("bindings.text", "hello");
            Check(PlayerPrefs.GetInt("bindings.count") == 12 && PlayerPrefs.GetString("bindings.text") == "hello", "PlayerPrefs");
            PlayerPrefs.DeleteKey("bindings.count");
            Check(!PlayerPrefs.HasKey("bindings.count"), "PlayerPrefs.DeleteKey");

            Check(Display.displays.Length >= 1 && Display.main.active, "Display.main is active");
            Check(!Input.GetKey(KeyCode.None), "GetKey(None)");
            Check(Raised(() => Input.GetKey((KeyCode)670)) == "ArgumentException:Invalid KeyCode enum.", "an invalid key code");
            CameraChecks();
            LightChecks();
            Debug.Log("bindings checks started");
        }

        // A camera made at run time: the scene's list (the game defines no tags, so it has
        // no main camera), a setter's rule, event command buffers and the graphics constants.
        void CameraChecks()
        {
            var cameraObject = new GameObject("Check Camera");
            Camera camera = cameraObject.AddComponent<Camera>();
            Check(Camera.main == null, "no camera is tagged as the main one");
            Check(Array.IndexOf(Camera.allCameras, camera) >= 0 && Camera.allCameras.Length == Camera.allCamerasCount, "Camera.allCameras");
            camera.depthTextureMode = DepthTextureMode.MotionVectors;
            Check((int)camera.depthTextureMode == 5, "motion vectors add the depth texture");
            var buffer = new QuarnEngine.Rendering.CommandBuffer();
            buffer.name = "checks";
            buffer.SetGlobalFloat("_Checks", 1);
            int recorded = buffer.sizeInBytes;
            buffer.ClearRenderTarget(true, true, new Color(0, 0, 0, 1));
            Check(recorded > 0 && buffer.sizeInBytes > recorded, "recorded commands grow a command buffer");
            buffer.Clear();
            Check(buffer.sizeInBytes == 0, "Clear empties a command buffer");
            camera.AddCommandBuffer(QuarnEngine.Rendering.CameraEvent.AfterEverything, buffer);
            buffer.Release();
            var listed = camera.GetCommandBuffers(QuarnEngine.Rendering.CameraEvent.AfterEverything);
            Check(camera.commandBufferCount == 1 && listed.Length == 1 && listed[0].name == "checks", "a camera keeps its command buffers");
            listed[0].Release();
            camera.RemoveAllCommandBuffers();
            Check(camera.commandBufferCount == 0, "RemoveAllCommandBuffers");
            Check(Raised(() => camera.RemoveCommandBuffers((QuarnEngine.Rendering.CameraEvent)25)).StartsWith("ArgumentOutOfRangeException:"),
                "an event outside the camera's raises");
            Check(Graphics.maxDrawMeshInstanceCount == 1023 && Graphics.activeColorGamut == 0, "the graphics constants");
            Object.DestroyImmediate(cameraObject);
            Check(Array.IndexOf(Camera.allCameras, camera) < 0, "a destroyed camera leaves the list");
        }

        void LightChecks()
        {
            var lightObject = new GameObject("Check Light");
            Light light = lightObject.AddComponent<Light>();
            light.type = LightType.Spot;
            light.spotAngle = 200;
            light.range = -3;
            Check(light.spotAngle == 179 && light.range == 0, "a light's spot angle and range clamp");
            Check(Raised(() => light.shadows = (LightShadows)(-1)) == "ArgumentException:Invalid value for shadows", "shadows outside 0..2 raise");
            Check(Array.IndexOf(Light.GetLights(LightType.Spot, 33), light) >= 0, "GetLights lists the light on layer 33");
            light.cullingMask = ~2;
            Check(Array.IndexOf(Light.GetLights(LightType.Spot, 33), light) < 0, "GetLights takes the layer modulo 32");
            Object.DestroyImmediate(lightObject);
        }

        void Update()
        {
            ++m_Frames;
            if (m_Frames < 3)
                return;
            if (!Application.isBatchmode && !KeyPhaseDone())
                return;
            Check(Time.frameCount > 0, "frames count up");
            Check(FieldChecks.Ran, "the stored fields' checks ran");
            m_Passed += FieldChecks.Passed;
            m_Failed += FieldChecks.Failed;
            Debug.Log(m_Passed + " passed, " + m_Failed + " failed");
            enabled = false;
            Application.Quit();
        }

        // True once the space key was seen (and two more frames ran) or the wait ran out.
        bool KeyPhaseDone()
        {
            if (m_AskedAtFrame < 0)
            {
                m_AskedAtFrame = m_Frames;
                Debug.Log("press space");
                return false;
            }
            if (Input.GetKeyDown(KeyCode.Space))
            {
                ++m_SpaceDownFrames;
                if (m_SpaceSeenAtFrame < 0)
                    m_SpaceSeenAtFrame = m_Frames;
            }
            if (m_SpaceSeenAtFrame >= 0 && m_Frames >= m_SpaceSeenAtFrame + 2)
            {
                Check(m_SpaceDownFrames == 1, "GetKeyDown(Space) reads true for one frame");
                return true;
            }
            if (m_Frames - m_AskedAtFrame > 3000)
            {
                Check(false, "the space key arrived");
                return true;
            }
            return false;
        }
    }

    [Serializable] public unsafe struct Buffer3
    {
        public fixed int values[3];
    }

    [Serializable] public class Deep
    {
        public string label;
    }

    [Serializable] public class Inner
    {
        public int a;
        public Deep deep;
    }

    // The fields of FieldChecks in a plain class, for JsonUtility.
    [Serializable] public class FieldSet
    {
        public string[] names;
        public List<Transform> places;
        public Matrix4x4[] matrices;
        public AnimationCurve curve;
        public Buffer3 buffer;
        public Inner inner;
    }

    // The script whose fields the fixture stores (arrays, lists of references, matrices,
    // a curve, a fixed buffer and nested classes): checks that they load as written,
    // that an Instantiate copy holds the same, that they round-trip through JSON, and
    // that the game's text asset bad.json ("{}" and a stray letter) is refused. BindingChecks
    // counts its results.
    public class FieldChecks : MonoBehaviour
    {
        public string[] names;
        public List<Transform> places;
        public Matrix4x4[] matrices;
        public AnimationCurve curve;
        public Buffer3 buffer;
        public Inner inner;
        public TextAsset badJson;

        // Ran once all five checks have run.
        public static bool Ran;
        static bool s_Started;
        public static int Passed;
        public static int Failed;

        static void Check(bool ok, string what)
        {
            if (ok)
                ++Passed;
            else
            {
                ++Failed;
                Debug.Log("FAILED: " + what);
            }
        }

        static unsafe string Describe(string[] names, List<Transform> places, Matrix4x4[] matrices, AnimationCurve curve, Buffer3 buffer, Inner inner)
        {
            string text = "names";
            if (names != null) foreach (string each in names) text += " " + each;
            text += " | places";
            if (places != null) foreach (Transform each in places) text += " " + (each == null ? "null" : each.gameObject.name);
            text += " | matrices";
            if (matrices != null) foreach (Matrix4x4 each in matrices) text += " " + (int)each.m01 + "," + (int)each.m10 + "," + (int)each.m33;
            text += " | curve " + (curve == null ? "null" : "set");
            text += " | buffer " + buffer.values[0] + "," + buffer.values[1] + "," + buffer.values[2];
            text += " | inner " + (inner == null ? "null" : inner.a + "," + (inner.deep == null ? "null" : inner.deep.label));
            return text;
        }

        public string Describe() { return Describe(names, places, matrices, curve, buffer, inner); }

        // A behaviour's Start runs before its first Update; this one has nothing more to do.
        void Update() { enabled = false; }


        void Start()
        {
            // The copy made below runs Start too: only the scene's own object checks.
            if (s_Started)
                return;
            s_Started = true;
            const string expected = "names alpha be | places Other Checks | matrices 4,1,15 | curve set | buffer 5,6,7 | inner 9,deep";
            Check(Describe() == expected, "the stored fields load as written: " + Describe());

            var clone = (GameObject)Object.Instantiate(gameObject);
            var copy = clone != null ? (FieldChecks)clone.GetComponent(typeof(FieldChecks)) : null;
            Check(copy != null && copy.Describe() == Describe(), "an Instantiate copy holds the same fields");
            Object.DestroyImmediate(clone);

            var set = new FieldSet { names = names, places = places, matrices = matrices, curve = curve, buffer = buffer, inner = inner };
            string json = JsonUtility.ToJson(set);
            FieldSet back = JsonUtility.FromJson<FieldSet>(json);
            Check(back != null && Describe(back.names, back.places, back.matrices, back.curve, back.buffer, back.inner) == expected,
                "the JSON copy holds the same fields: " + json);
            Check(back != null && JsonUtility.ToJson(back) == json, "the JSON copy writes the same text");

            string raised = "none";
            try
            {
                JsonUtility.FromJson<FieldSet>(badJson != null && badJson.name == "bad.json" ? badJson.text : "{}");
            }
            catch (Exception e)
            {
                raised = e.GetType().Name + ":" + e.Message;
            }
            Check(raised == "ArgumentException:JSON parse error: The document root must not follow by other values.", "bad.json is refused: " + raised);
            Ran = Passed + Failed == 5;
        }
    }
}
