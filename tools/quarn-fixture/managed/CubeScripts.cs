// The sample cube's script: ten Updates move and turn its Transform by its stored
// steps, then the position read back is logged with two decimals, and when its stored
// screenshot path is not empty it asks for a screenshot there (written after that
// frame). Its Start asks for a delayed call, which logs "cube started" when the
// player's delayed calls run.
using QuarnEngine;

namespace Game
{
    public class CubeSteps : MonoBehaviour
    {
        public Vector3 step;
        public float turnDegrees;
        public string screenshot;
        int m_Updates;

        void Start()
        {
            Invoke("Started", 0.0f);
        }

        void Started()
        {
            Debug.Log("cube started");
        }

        void Update()
        {
            if (m_Updates >= 10)
                return;
            transform.position = transform.position + step;
            transform.rotation = transform.rotation * Quaternion.AngleAxis(turnDegrees, Vector3.up);
            if (++m_Updates == 10)
            {
                Vector3 position = transform.position;
                Debug.Log("cube steps done " + TwoDecimals(position.x) + " " + TwoDecimals(position.y) + " " + TwoDecimals(position.z));
                if (!string.IsNullOrEmpty(screenshot))
                    TakeScreenshot();
            }
        }

        // A method of its own: the screen capture module's assembly is loaded only when a
        // screenshot is asked for.
        void TakeScreenshot()
        {
            ScreenCapture.CaptureScreenshot(screenshot);
            Debug.Log("cube screenshot asked for");
        }

        // Two decimals by hand: the same text in every culture, and never "-0.00".
        static string TwoDecimals(float value)
        {
            long hundredths = (long)System.Math.Round(System.Math.Abs(value) * 100.0);
            string text = (hundredths / 100) + "." + (hundredths % 100).ToString().PadLeft(2, '0');
            return value < 0 && hundredths != 0 ? "-" + text : text;
        }
    }

    // The skinned-lines sample's steps: ten Updates move the Transform by step and turn
    // it by turnDegrees about axis, then it holds; the one whose reports is not 0 logs
    // "skinned steps done" after its tenth.
    public class SkinnedSteps : MonoBehaviour
    {
        public Vector3 step;
        public Vector3 axis;
        public float turnDegrees;
        public int reports;
        int m_Updates;

        void Update()
        {
            if (m_Updates >= 10)
                return;
            transform.position = transform.position + step;
            transform.rotation = transform.rotation * Quaternion.AngleAxis(turnDegrees, axis);
            if (++m_Updates == 10 && reports != 0)
                Debug.Log("skinned steps done");
        }
    }

    // The field scene's timer: logs "field first frame" at its first Update, lets 60
    // frames pass, times the next 300 with the real clock, logs "field frame usec U
    // count N" (U the mean frame in microseconds, N the stored cube count) and quits.
    public class FieldTimer : MonoBehaviour
    {
        public int count;
        int m_Frames;
        double m_Start;

        void Update()
        {
            ++m_Frames;
            if (m_Frames == 1)
                Debug.Log("field first frame");
            if (m_Frames == 61)
                m_Start = Time.realtimeSinceStartup;
            else if (m_Frames == 361)
            {
                double usec = (Time.realtimeSinceStartup - m_Start) * 1000000.0 / 300.0;
                Debug.Log("field frame usec " + (long)System.Math.Round(usec) + " count " + count);
                Application.Quit();
            }
        }
    }
}

namespace Game
{
    // The animated cube's script (--animation): the clip's event at its end calls it.
    public class SlideListener : MonoBehaviour
    {
        void SlideDone()
        {
            Debug.Log("slide done");
        }
    }

    // The cube's script with --animation animator: "TurnDone" is the Turn clip's event;
    // three seconds after its Start it logs that the animation has settled.
    public class TurnListener : MonoBehaviour
    {
        float m_Started;
        bool m_Logged;

        void Start()
        {
            m_Started = Time.time;
        }

        void Update()
        {
            if (m_Logged || Time.time - m_Started < 3.0f)
                return;
            m_Logged = true;
            Debug.Log("animation settled");
        }

        void TurnDone()
        {
            Debug.Log("turn done");
        }
    }

    // The cube's script with --animation trigger: half a second after its Start it sets
    // CubeTrigger's trigger Go; once layer 0 is in Turn it logs so and asks for a state
    // the controller does not have.
    public class TriggerSteps : MonoBehaviour
    {
        float m_Started;
        bool m_Set;
        bool m_Reached;

        void Start()
        {
            m_Started = Time.time;
        }

        void Update()
        {
            Animator animator = GetComponent<Animator>();
            if (!m_Set && Time.time - m_Started >= 0.5f)
            {
                m_Set = true;
                animator.SetTrigger("Go");
            }
            if (m_Set && !m_Reached && animator.GetCurrentAnimatorStateInfo(0).shortNameHash == Animator.StringToHash("Turn"))
            {
                m_Reached = true;
                Debug.Log("state Turn");
                animator.Play("Nowhere");
            }
        }

        void TurnDone()
        {
            Debug.Log("turn done");
        }
    }

    // The behaviour on CubeController's Turn state: it logs when the state is entered.
    public class TurnEnterLogger : StateMachineBehaviour
    {
        public void OnStateEnter(Animator animator, AnimatorStateInfo info, int layer)
        {
            Debug.Log("entered Turn");
        }
    }

    // The cube's command buffer (--camera-buffer): its Start records one command buffer
    // that draws the cube's mesh with its material's first pass a second time, smaller
    // and to the left, and attaches it to the first camera's after-opaque event.
    public class CubeCommandBuffer : MonoBehaviour
    {
        void Start()
        {
            Mesh mesh = GetComponent<MeshFilter>().sharedMesh;
            Material material = GetComponent<MeshRenderer>().sharedMaterial;
            var buffer = new QuarnEngine.Rendering.CommandBuffer();
            buffer.name = "Second cube";
            Matrix4x4 matrix = Matrix4x4.TRS(new Vector3(-1.0f, 0.3f, 0.0f), Quaternion.AngleAxis(30.0f, Vector3.up), new Vector3(0.5f, 0.5f, 0.5f));
            buffer.DrawMesh(mesh, matrix, material, 0, 0);
            Camera.allCameras[0].AddCommandBuffer(QuarnEngine.Rendering.CameraEvent.AfterForwardOpaque, buffer);
            Debug.Log("camera buffer added");
        }
    }

    // The cube's texture copy (--copy-texture): its Start makes a texture of the cube's
    // texture's size and mips filled with magenta, copies the cube's texture into it on
    // the device (Graphics.CopyTexture) and gives the cube's material the copy, so the
    // cube looks as before only where the device copied.
    public class CubeTextureCopy : MonoBehaviour
    {
        void Start()
        {
            Material material = GetComponent<MeshRenderer>().sharedMaterial;
            Texture source = material.GetTexture("_MainTex");
            var copy = new Texture2D(source.width, source.height, 4, true);
            var magenta = new Color32[source.width * source.height];
            for (int i = 0; i < magenta.Length; ++i)
                magenta[i] = new Color32(255, 0, 255, 255);
            copy.SetPixels32(magenta);
            copy.Apply();
            Graphics.CopyTexture(source, copy);
            material.SetTexture("_MainTex", copy);
            Debug.Log("texture copied");
        }
    }
}
