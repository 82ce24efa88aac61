// The draw game's script: builds a mesh, a material of the stored unlit shader and a
// checker texture at run time, draws the mesh with Graphics.DrawMesh through a camera
// into a render texture and a GL quad over one corner of it, reads the pixels back,
// records a command buffer, receives a culling group's events and checks math values;
// logs each failed check and "N passed, M failed", then shows the render texture over
// the whole window (a quad its own camera draws) until the player is ended.
using System;
using QuarnEngine;
using QuarnEngine.Rendering;
using Object = QuarnEngine.Object;

namespace Game
{
    public class DrawChecks : MonoBehaviour
    {
        // Stored by the fixture: "Quarn/Unlit" (_MainTex x _Color).
        public Shader storedShader;

        const int kSize = 64;
        int m_Passed;
        int m_Failed;
        int m_Frames;
        int m_Shown;
        int m_Events;
        int m_LastState;
        bool m_Reported;
        RenderTexture m_Target;
        Material m_Display;
        Mesh m_Quad;
        Camera m_Screen;
        CullingGroup m_Group;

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

        static string Describe(Color c) { return (int)(c.r * 255) + "," + (int)(c.g * 255) + "," + (int)(c.b * 255); }
        static bool Near(float a, float b) { return Math.Abs(a - b) < 0.001f; }
        static bool Bright(Color c) { return c.r + c.g + c.b > 0.5f; }
        static bool Dark(Color c) { return c.r + c.g + c.b < 0.1f; }

        static Mesh BuildQuad()
        {
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(-1, -1, 0), new Vector3(1, -1, 0), new Vector3(1, 1, 0), new Vector3(-1, 1, 0) };
            mesh.normals = new Vector3[] { new Vector3(0, 0, -1), new Vector3(0, 0, -1), new Vector3(0, 0, -1), new Vector3(0, 0, -1) };
            mesh.uv = new Vector2[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(1, 1), new Vector2(0, 1) };
            mesh.triangles = new int[] { 0, 2, 1, 0, 3, 2 };
            return mesh;
        }

        // Red, green, blue and white texels, sampled as they are.
        static Texture2D BuildChecker()
        {
            Texture2D texture = new Texture2D(2, 2, 4, false);
            texture.filterMode = 0;
            texture.SetPixels(new Color[] { new Color(1, 0, 0, 1), new Color(0, 1, 0, 1), new Color(0, 0, 1, 1), new Color(1, 1, 1, 1) });
            texture.Apply();
            return texture;
        }

        void Start()
        {
            Check(storedShader != null, "the stored shader");
            if (storedShader == null)
            {
                Report();
                return;
            }
            Mesh mesh = BuildQuad();
            Check(mesh.vertexCount == 4 && mesh.subMeshCount == 1, "the mesh's counts");
            Texture2D checker = BuildChecker();
            Material material = new Material(storedShader);
            material.SetTexture("_MainTex", checker);
            material.SetColor("_Color", new Color(1, 1, 1, 1));

            m_Target = new RenderTexture(kSize, kSize, 24);
            Check(m_Target.Create(), "the render texture");
            GameObject viewer = new GameObject("Draw Camera");
            viewer.transform.position = new Vector3(0, 0, -5);
            Camera camera = viewer.AddComponent<Camera>();
            camera.enabled = false;
            camera.orthographic = true;
            camera.orthographicSize = 1;
            camera.clearFlags = CameraClearFlags.SolidColor;
            camera.backgroundColor = new Color(0, 0, 0, 1);
            camera.targetTexture = m_Target;

            // The culling group watches a sphere in front of that camera.
            m_Group = new CullingGroup();
            m_Group.targetCamera = camera;
            m_Group.SetBoundingSpheres(new BoundingSphere[] { new BoundingSphere(Vector3.zero, 0.5f) });
            m_Group.SetBoundingSphereCount(1);
            m_Group.onStateChanged = e => { ++m_Events; m_LastState = e.currentState; };

            // The mesh at half size in the middle, drawn for that camera's next render.
            Graphics.DrawMesh(mesh, Matrix4x4.TRS(Vector3.zero, Quaternion.identity, new Vector3(0.5f, 0.5f, 0.5f)), material, 0, camera);
            camera.Render();

            // A GL quad over the lower left eighth, in the texture's white texel.
            RenderTexture.active = m_Target;
            GL.PushMatrix();
            GL.LoadOrtho();
            Check(material.SetPass(0), "the material's pass");
            GL.Begin(GL.QUADS);
            GL.TexCoord2(0.75f, 0.75f);
            GL.Vertex3(0, 0, 0);
            GL.Vertex3(0, 0.125f, 0);
            GL.Vertex3(0.125f, 0.125f, 0);
            GL.Vertex3(0.125f, 0, 0);
            GL.End();
            GL.PopMatrix();

            Texture2D read = new Texture2D(kSize, kSize, 4, false);
            read.ReadPixels(new Rect(0, 0, kSize, kSize), 0, 0);
            read.Apply();
            RenderTexture.active = null;
            // The quad spans the middle half: its four texels in its four quarters.
            Color red = read.GetPixel(24, 24);
            Color white = read.GetPixel(40, 40);
            Check(red.r > 0.9f && red.g < 0.1f && red.b < 0.1f, "the drawn mesh's red quarter " + Describe(red));
            Check(white.r > 0.9f && white.g > 0.9f && white.b > 0.9f, "the drawn mesh's white quarter " + Describe(white));
            Check(Dark(read.GetPixel(60, 60)) && Dark(read.GetPixel(12, 40)), "the cleared background");
            Check(Bright(read.GetPixel(3, 3)) && Dark(read.GetPixel(12, 3)), "the GL quad in its corner");

            // A command buffer grows with each command and is empty after Clear.
            CommandBuffer buffer = new CommandBuffer();
            int empty = buffer.sizeInBytes;
            buffer.DrawMesh(mesh, Matrix4x4.identity, material);
            int one = buffer.sizeInBytes;
            buffer.DrawMesh(mesh, Matrix4x4.identity, material);
            Check(empty == 0 && one > empty && buffer.sizeInBytes > one, "the command buffer's size grows");
            buffer.Clear();
            Check(buffer.sizeInBytes == 0, "the command buffer's size after Clear");
            buffer.Release();

            // Math values.
            Vector3 turned = Quaternion.Euler(0, 90, 0) * new Vector3(0, 0, 1);
            Check(Near(turned.x, 1) && Near(turned.z, 0), "a quarter turn about y");
            Matrix4x4 placed = Matrix4x4.TRS(new Vector3(1, 2, 3), Quaternion.identity, new Vector3(2, 2, 2));
            Matrix4x4 back = placed.inverse;
            Check(Near(back.m03, -0.5f) && Near(back.m00, 0.5f), "the inverse of a placement");
            Check(Vector3.Cross(new Vector3(1, 0, 0), new Vector3(0, 1, 0)).z == 1, "the cross product");
            Check(Mathf.ClosestPowerOfTwo(100) == 128 && Mathf.FloatToHalf(65504) == 0x7BFF, "powers of two and halves");

            m_Display = new Material(storedShader);
            m_Display.SetTexture("_MainTex", m_Target);
            m_Display.SetColor("_Color", new Color(1, 1, 1, 1));
            m_Quad = mesh;
            transform.position = new Vector3(0, 0, -5);
            m_Screen = gameObject.AddComponent<Camera>();
            m_Screen.orthographic = true;
            m_Screen.orthographicSize = 1;
            m_Screen.clearFlags = CameraClearFlags.SolidColor;
            m_Screen.backgroundColor = new Color(0, 0, 0, 1);
        }

        void Update()
        {
            ++m_Frames;
            // The group's sphere was culled by its camera's render in Start, which
            // delivered the event.
            if (m_Frames == 2 && !m_Reported)
            {
                // The event's state, not IsVisible: the window's camera culls the group too,
                // and a cull by another camera than the target clears the visible bit.
                Check(m_Events >= 1 && (m_LastState & 0x80) != 0, "the culling group's event (" + m_Events + " " + m_LastState + ")");
                m_Group.Dispose();
                Report();
            }
        }

        void Report()
        {
            m_Reported = true;
            Debug.Log(m_Passed + " passed, " + m_Failed + " failed");
        }

        // The render texture on a quad over the whole window, queued every frame for the
        // window's camera.
        void LateUpdate()
        {
            if (m_Display == null || !m_Reported)
                return;
            float aspect = m_Screen.aspect;
            Graphics.DrawMesh(m_Quad, Matrix4x4.TRS(Vector3.zero, Quaternion.identity, new Vector3(aspect, 1, 1)), m_Display, 0, m_Screen);
            if (++m_Shown == 5)
                Debug.Log("draw shown");
        }
    }
}
