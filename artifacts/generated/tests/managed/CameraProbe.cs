// Script-side cases of the camera calls, each result as text.
using System;
using System.Reflection;
using QuarnEngine;
using QuarnEngine.Rendering;

namespace QuarnTests
{
    // Scripts that filter the picture of their GameObject's camera.
    public class FinalFilterScript : MonoBehaviour
    {
        void OnRenderImage(RenderTexture source, RenderTexture destination) {}
    }
    [ImageEffectOpaque]
    public class OpaqueFilterScript : MonoBehaviour
    {
        void OnRenderImage(RenderTexture source, RenderTexture destination) {}
    }

    // A script that writes down the mouse messages its GameObject receives.
    public class MouseMessageScript : MonoBehaviour
    {
        public static string received = "";
        void Note(string message) { received += (received.Length == 0 ? "" : " ") + gameObject.name + "." + message; }
        void OnMouseEnter() { Note("Enter"); }
        void OnMouseOver() { Note("Over"); }
        void OnMouseExit() { Note("Exit"); }
        void OnMouseDown() { Note("Down"); }
        void OnMouseDrag() { Note("Drag"); }
        void OnMouseUp() { Note("Up"); }
        void OnMouseUpAsButton() { Note("UpAsButton"); }
    }

    public static class CameraProbe
    {
        // Values as whole hundredths (the test runtime formats integers only).
        static string F(float v) { return ((int)Math.Round(v * 100)).ToString(); }
        static string Describe(Vector3 v) { return F(v.x) + "," + F(v.y) + "," + F(v.z); }
        static string Run(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }
        static object Invoke(Type type, string name, params object[] args)
        {
            try { return type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance).Invoke(null, args); }
            catch (TargetInvocationException e) { return e.InnerException.GetType().Name; }
        }

        static Camera MakeCamera(string name)
        {
            return new GameObject(name).AddComponent<Camera>();
        }

        // The scene's cameras by name, the filling form with an exact and a short array.
        public static string AllCameras()
        {
            string text = Camera.allCamerasCount + " [";
            foreach (Camera camera in Camera.allCameras)
                text += camera.name + " ";
            Camera[] exact = new Camera[Camera.allCamerasCount];
            text += "] " + Camera.GetAllCameras(exact) + " " + (exact.Length > 0 && exact[0] == Camera.allCameras[0]);
            Camera[] spare = new Camera[Camera.allCamerasCount + 1];
            text += " " + Camera.GetAllCameras(spare) + " " + (spare[spare.Length - 1] == null);
            int shortBy = Camera.allCamerasCount > 0 ? Camera.allCamerasCount - 1 : 0;
            return text + " | " + (Camera.allCamerasCount > 0 ? Run(() => Camera.GetAllCameras(new Camera[shortBy])) : "-");
        }

        // A new light's settings through its setters: refused values, clamps, stored
        // values and event command buffers.
        public static string LightSettings()
        {
            Light light = (Light)new GameObject("light").AddComponent(typeof(Light));
            string text = Run(() => light.shadows = (LightShadows)3) + " | " + Run(() => light.shadows = (LightShadows)(-1)) + " | ";
            text += Run(() => light.renderMode = (LightRenderMode)3) + " | ";
            text += Run(() => light.shadowResolution = -2) + " | " + Run(() => light.shadowResolution = 4) + " | ";
            light.shadows = LightShadows.Soft;
            light.shadowResolution = 3;
            text += (int)light.shadows + "," + light.shadowResolution + " | ";
            string strengths = "";
            foreach (float s in new float[] { 2.0f, float.NaN, -1.0f, 0.25f })
            {
                light.shadowStrength = s;
                strengths += F(light.shadowStrength) + ",";
            }
            text += strengths + " | ";
            light.intensity = -1.0f;
            light.range = float.NaN;
            light.cookieSize = -3.0f;
            light.shadowBias = 20.0f;
            text += F(light.intensity) + "," + F(light.range) + "," + F(light.cookieSize) + "," + F(light.shadowBias) + " | ";
            light.spotAngle = 500.0f;
            text += F(light.spotAngle) + "," + F(light.shadowBias) + " | ";
            light.shadowSoftness = 9.0f;
            light.shadowSoftnessFade = 9.0f;
            light.cullingMask = -2;
            light.color = new Color(0.5f, 0.25f, 1.0f, 0.75f);
            Color c = light.color;
            text += F(light.shadowSoftness) + "," + F(light.shadowSoftnessFade) + "," + light.cullingMask + "," + F(c.r) + "," + F(c.g) + "," +
                F(c.b) + "," + F(c.a) + " | ";
            LightBakingOutput output = new LightBakingOutput();
            output.probeOcclusionLightIndex = 3;
            output.occlusionMaskChannel = 2;
            output.lightmapBakeType = LightmapBakeType.Mixed;
            output.mixedLightingMode = MixedLightingMode.Subtractive;
            output.isBaked = true;
            light.bakingOutput = output;
            LightBakingOutput read = light.bakingOutput;
            text += read.probeOcclusionLightIndex + "," + read.occlusionMaskChannel + "," + (int)read.lightmapBakeType + "," +
                (int)read.mixedLightingMode + "," + read.isBaked + " | ";
            CommandBuffer buffer = new CommandBuffer();
            light.AddCommandBuffer(LightEvent.AfterShadowMap, buffer);
            light.AddCommandBuffer(LightEvent.AfterShadowMap, buffer, ShadowMapPass.Spotlight);
            light.AddCommandBuffer(LightEvent.BeforeShadowMapPass, buffer);
            text += light.commandBufferCount + "," + light.GetCommandBuffers(LightEvent.AfterShadowMap).Length + ",";
            light.RemoveCommandBuffer(LightEvent.AfterShadowMap, buffer);
            text += light.commandBufferCount + " | ";
            text += Run(() => light.AddCommandBuffer((LightEvent)6, buffer)) + " | " + Run(() => light.GetCommandBuffers((LightEvent)(-1))) +
                " | " + Run(() => light.AddCommandBuffer(LightEvent.AfterShadowMap, null)) + " | ";
            light.RemoveAllCommandBuffers();
            text += light.commandBufferCount + " | ";
            light.flare = null;
            text += (light.flare == null) + " | ";
            QuarnEngine.Object.DestroyImmediate(light.gameObject);
            return text + Run(() => light.intensity = 1.0f);
        }

        // Listed lights of a type on a layer: two spot lights (the second off layer 1)
        // and a point light, asked for by layer 33 (bit 1) and layer 2.
        public static string LightsOfLayer()
        {
            Light first = (Light)new GameObject("first").AddComponent(typeof(Light));
            Light second = (Light)new GameObject("second").AddComponent(typeof(Light));
            Light point = (Light)new GameObject("point").AddComponent(typeof(Light));
            first.type = LightType.Spot;
            second.type = LightType.Spot;
            point.type = LightType.Point;
            second.cullingMask = ~2;
            string text = "";
            foreach (int layer in new int[] { 33, 2 })
            {
                foreach (Light light in Light.GetLights(LightType.Spot, layer))
                    text += light.gameObject.name + ",";
                text += Light.GetLights(LightType.Directional, layer).Length + " | ";
            }
            foreach (Light light in new Light[] { first, second, point })
                QuarnEngine.Object.DestroyImmediate(light.gameObject);
            return text + Light.GetLights(LightType.Spot, 2).Length;
        }

        // Falloff tables: refused ones (null, a value outside 0..1, NaN, a wrong size),
        // then the accepted sizes.
        public static string FalloffTables()
        {
            Light light = (Light)new GameObject("falloff").AddComponent(typeof(Light));
            float[] table = new float[13];
            table[12] = 1.0f;
            float[] high = (float[])table.Clone();
            high[4] = 1.5f;
            float[] nan = (float[])table.Clone();
            nan[0] = float.NaN;
            string text = "";
            foreach (float[] input in new float[][] { null, high, nan, new float[12], new float[14], table, new float[0] })
                text += Run(() => light.SetFalloffTable(input)) + " | ";
            Light.SetAllLightsFalloffToQuarnLegacy();
            Light.SetAllLightsFalloffToInverseSquared();
            QuarnEngine.Object.DestroyImmediate(light.gameObject);
            return text + Run(() => light.SetFalloffTable(new float[1] { 2.0f })) + " | " + Run(() => light.SetFalloffTable(table));
        }

        public static string PixelLights()
        {
            string text = Light.pixelLightCount + ",";
            Light.pixelLightCount = 6;
            return text + Light.pixelLightCount;
        }

        public static string AllLightsLegacy()
        {
            Light.SetAllLightsFalloffToQuarnLegacy();
            return "set";
        }

        // Both filter scripts on the camera's GameObject.
        public static string AddFilterScripts(Camera camera)
        {
            camera.gameObject.AddComponent(typeof(FinalFilterScript));
            camera.gameObject.AddComponent(typeof(OpaqueFilterScript));
            return "added";
        }

        // The tagged camera is the main one, until it is destroyed.
        public static string MainCamera()
        {
            Camera camera = MakeCamera("main");
            string text = (Camera.main == null) + " ";
            camera.gameObject.tag = "MainCamera";
            text += (Camera.main == camera) + " ";
            QuarnEngine.Object.DestroyImmediate(camera.gameObject);
            return text + (Camera.main == null);
        }

        // Settings whose setters add logic: the depth mode, the sort axis, the cull distances,
        // the field of view's reset and the constants.
        public static string Settings()
        {
            Camera camera = MakeCamera("settings");
            camera.depthTextureMode = DepthTextureMode.MotionVectors;
            string text = (int)camera.depthTextureMode + " ";
            camera.transparencySortAxis = Vector3.zero;
            text += Describe(camera.transparencySortAxis) + " ";
            camera.transparencySortAxis = new Vector3(0, 3, 4);
            text += Describe(camera.transparencySortAxis) + " | ";
            text += Run(() => camera.layerCullDistances = new float[31]) + " | " + Run(() => camera.layerCullDistances = new float[33]) + " | ";
            text += Run(() => camera.layerCullDistances = null) + " | ";
            float[] distances = new float[32];
            for (int i = 0; i < 32; ++i)
                distances[i] = i * 2;
            camera.layerCullDistances = distances;
            float[] back = camera.layerCullDistances;
            text += back.Length + " " + F(back[0]) + " " + F(back[31]) + " | ";
            camera.fieldOfView = 30;
            text += F(camera.fieldOfView) + " ";
            camera.ResetFieldOfView();
            text += F(camera.fieldOfView) + " ";
            camera.allowHDR = false;
            text += camera.hdr + " " + camera.stereoActiveEye + " " + Camera.PreviewCullingLayer + " " + camera.stereoMirrorMode;
            QuarnEngine.Object.DestroyImmediate(camera.gameObject);
            return text;
        }

        // Points through the conversions and back, the oblique near plane, and the guards
        // of the corner and stereo calls.
        public static string Conversions()
        {
            Camera camera = MakeCamera("conversions");
            camera.aspect = 1;
            Vector3 world = camera.ViewportToWorldPoint(new Vector3(0.25f, 0.75f, 10));
            string text = Describe(camera.WorldToViewportPoint(world)) + " ";
            Ray ray = camera.ViewportPointToRay(new Vector3(0.5f, 0.5f, 0));
            text += Describe(ray.direction) + " | ";

            // A point of the clip plane z = -2 (view space) lands on the near plane.
            Matrix4x4 m = camera.CalculateObliqueMatrix(new Vector4(0, 0, -1, -2));
            float px = 0.3f, py = 0.2f, pz = -2;
            float clipZ = m.m20 * px + m.m21 * py + m.m22 * pz + m.m23;
            float clipW = m.m30 * px + m.m31 * py + m.m32 * pz + m.m33;
            text += F(clipZ / clipW) + " | ";

            Vector3[] corners = new Vector3[4];
            camera.CalculateFrustumCorners(new Rect(0, 0, 1, 1), 10, Camera.MonoOrStereoscopicEye.Mono, corners);
            text += Describe(corners[0]) + " " + Describe(corners[2]) + " | ";
            text += Invoke(typeof(Camera), "INTERNAL_CALL_CalculateFrustumCornersInternal", camera, new Rect(0, 0, 1, 1), 10f, 2, new Vector3[3]) + " ";
            text += Run(() => camera.GetStereoViewMatrix((Camera.StereoscopicEye)2)) + " ";
            text += Run(() => camera.SetStereoProjectionMatrix((Camera.StereoscopicEye)(-1), new Matrix4x4())) + " ";
            text += Run(() => camera.GetStereoNonJitteredProjectionMatrix((Camera.StereoscopicEye)7)) + " ";
            text += ((Matrix4x4[])typeof(Camera).GetMethod("GetStereoViewMatrices", BindingFlags.NonPublic | BindingFlags.Instance).Invoke(camera, null)).Length;
            QuarnEngine.Object.DestroyImmediate(camera.gameObject);
            return text;
        }

        // Event command buffers: references held by the camera and by fetched wrappers,
        // the event guard and the buffer checks.
        public static string CommandBuffers()
        {
            Camera camera = MakeCamera("buffers");
            CommandBuffer buffer = new CommandBuffer();
            buffer.name = "probe buffer";
            camera.AddCommandBuffer(CameraEvent.AfterSkybox, buffer);
            camera.AddCommandBuffer(CameraEvent.AfterSkybox, buffer);
            camera.AddCommandBuffer(CameraEvent.AfterEverything, buffer);
            string text = camera.commandBufferCount + " ";
            CommandBuffer[] listed = camera.GetCommandBuffers(CameraEvent.AfterSkybox);
            text += listed.Length + " " + listed[0].name + " " + (listed[0] != buffer) + " ";
            camera.RemoveCommandBuffer(CameraEvent.AfterSkybox, buffer);
            text += camera.commandBufferCount + " ";
            // The script's release leaves the camera's and the fetched wrappers' references.
            buffer.Release();
            buffer.Release();
            text += Run(() => { string n = buffer.name; }) + " " + listed[1].name + " ";
            camera.RemoveCommandBuffers(CameraEvent.AfterEverything);
            text += camera.commandBufferCount + " " + listed[0].sizeInBytes + " | ";
            CommandBuffer other = new CommandBuffer();
            text += Run(() => camera.AddCommandBuffer((CameraEvent)25, other)) + " | " + Run(() => camera.GetCommandBuffers((CameraEvent)(-1))) + " | ";
            text += Run(() => camera.AddCommandBuffer(CameraEvent.AfterSkybox, null)) + " | " + Run(() => camera.AddCommandBuffer(CameraEvent.AfterSkybox, buffer)) + " ";
            camera.AddCommandBuffer(CameraEvent.BeforeGBuffer, other);
            other.Release();
            camera.RemoveAllCommandBuffers();
            text += camera.commandBufferCount;
            foreach (CommandBuffer each in listed)
                each.Release();
            QuarnEngine.Object.DestroyImmediate(camera.gameObject);
            return text;
        }

        // Recorded commands grow the buffer by their sizes; Clear empties it; array checks
        // come before the buffer's.
        // A view matrix alone, a projection alone, a clear of the random-write targets and
        // the mips of no texture; the buffer is left for the test to read.
        public static CommandBuffer MatrixRecording()
        {
            CommandBuffer buffer = new CommandBuffer();
            Matrix4x4 view = new Matrix4x4();
            view.m00 = 2;
            buffer.SetViewMatrix(view);
            buffer.SetProjectionMatrix(view);
            buffer.ClearRandomWriteTargets();
            buffer.GenerateMips(null);
            return buffer;
        }

        // The mouse-event ray of the camera along +z (unnormalised), then a ray without direction.
        public static string RaycastFromCamera(Camera camera)
        {
            MethodInfo method = typeof(Camera).GetMethod("RaycastTry", BindingFlags.NonPublic | BindingFlags.Static);
            var hit = (GameObject)method.Invoke(null, new object[] { camera, new Ray(new Vector3(1, 2, 3), new Vector3(0, 0, 2)), 50f });
            var none = (GameObject)method.Invoke(null, new object[] { camera, new Ray(new Vector3(1, 2, 3), new Vector3(0, 0, 0)), 50f });
            return (hit == null ? "null" : hit.name) + " " + (none == null ? "null" : none.name);
        }

        public static string AddMouseMessageScript(GameObject target)
        {
            target.AddComponent(typeof(MouseMessageScript));
            return "added";
        }

        // The mouse messages received since the last look.
        public static string TakeMouseMessages()
        {
            string received = MouseMessageScript.received;
            MouseMessageScript.received = "";
            return received;
        }

        // A sky clear with no camera, then with the camera given.
        public static string ClearWithSky(Camera camera)
        {
            GL.ClearWithSkybox(true, null);
            GL.ClearWithSkybox(true, camera);
            return "cleared";
        }

        public static string ReleaseBuffer(CommandBuffer buffer)
        {
            buffer.Release();
            return "released";
        }

        public static string BufferRecording()
        {
            CommandBuffer buffer = new CommandBuffer();
            string text = buffer.sizeInBytes + " " + buffer.name + " |";
            buffer.SetGlobalFloat("_Probe", 1);
            text += " " + buffer.sizeInBytes;
            buffer.SetGlobalVector("_Probe", new Vector4(1, 2, 3, 4));
            text += " " + buffer.sizeInBytes;
            buffer.SetGlobalFloatArray("_Probe", new float[3]);
            text += " " + buffer.sizeInBytes;
            buffer.ClearRenderTarget(true, true, new Color(0, 0, 0, 1));
            text += " " + buffer.sizeInBytes;
            buffer.SetViewProjectionMatrices(new Matrix4x4(), new Matrix4x4());
            text += " " + buffer.sizeInBytes;
            buffer.BeginSample("nothing");
            text += " " + buffer.sizeInBytes;
            buffer.Clear();
            text += " " + buffer.sizeInBytes + " | ";
            text += Run(() => buffer.SetGlobalFloatArray(1, (float[])null)) + " | " + Run(() => buffer.SetGlobalMatrixArray(1, new Matrix4x4[0])) + " | ";
            buffer.Release();
            return text + Run(() => buffer.SetGlobalFloat(1, 2)) + " " + Run(() => buffer.SetGlobalFloatArray(1, new float[0]));
        }

        // Calls whose argument checks come before the camera's, on a destroyed camera; the
        // target-buffer count check; the ray with no distance.
        public static string ChecksBeforeSelf()
        {
            Camera camera = MakeCamera("gone");
            string text = Run(() => camera.SetTargetBuffers(new RenderBuffer[0], new RenderBuffer())) + " ";
            text += Run(() => camera.SetTargetBuffers(new RenderBuffer[9], new RenderBuffer())) + " | ";
            QuarnEngine.Object.DestroyImmediate(camera.gameObject);
            text += camera.RenderToCubemap((Cubemap)null) + " " + camera.RenderToCubemap((RenderTexture)null, 1) + " ";
            text += Run(() => camera.CopyFrom(null)) + " " + Run(() => camera.Render()) + " ";
            text += (Invoke(typeof(Camera), "RaycastTry2D", null, new Ray(Vector3.zero, Vector3.forward), 0f) == null) + " ";
            text += (Invoke(typeof(Camera), "RaycastTry", null, new Ray(Vector3.zero, Vector3.forward), 5f) == null);
            // The scene-view filter test is an instance call, so a destroyed camera raises.
            object filtered;
            try { filtered = typeof(Camera).GetMethod("IsFiltered", BindingFlags.NonPublic | BindingFlags.Instance).Invoke(camera, new object[] { null }); }
            catch (TargetInvocationException e) { filtered = e.InnerException.GetType().Name; }
            return text + " " + filtered;
        }
    }
}
