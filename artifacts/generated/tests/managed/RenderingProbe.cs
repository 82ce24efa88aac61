// Script-side cases of GL, compute buffers and shaders, and GPU fences, each result as text.
using System;
using System.Runtime.InteropServices;
using System.Collections.Generic;
using QuarnEngine;
using QuarnEngine.Rendering;

namespace QuarnTests
{
    public static class RenderingProbe
    {
        static string Run(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }

        static Matrix4x4 Identity()
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = m.m11 = m.m22 = m.m33 = 1;
            return m;
        }

        // Unknown primitive numbers raise; vertices outside a primitive are dropped; one
        // primitive of the given mode and vertex count.
        public static string GLModes(int mode, int vertices)
        {
            string text = Run(() => GL.Begin(3)) + " | " + Run(() => GL.Begin(6)) + " | ";
            GL.Vertex3(1, 2, 3);
            GL.Begin(mode);
            GL.Color(new Color(1, 0, 0, 1));
            for (int i = 0; i < vertices; ++i)
                GL.Vertex3(i, 0, 0);
            GL.End();
            GL.End();
            return text + "ok";
        }

        // Fifteen pushes fill the stacks and the sixteenth is refused; each pop brings the
        // matrices back; one pop more than pushed is refused.
        public static string GLStack()
        {
            Matrix4x4 moved = Identity();
            moved.m03 = 5;
            GL.modelview = moved;
            GL.PushMatrix();
            GL.modelview = Identity();
            for (int i = 1; i < 16; ++i)
                GL.PushMatrix();
            for (int i = 1; i < 15; ++i)
                GL.PopMatrix();
            string text = (int)GL.modelview.m03 + " ";
            GL.PopMatrix();
            text += (int)GL.modelview.m03 + " ";
            GL.PopMatrix();
            GL.LoadIdentity();
            return text + (int)GL.modelview.m03;
        }

        // The culling switch reads back; the pixel matrix with no camera and a skybox clear
        // with none change nothing; a null plug-in callback is not called.
        public static string GLState()
        {
            GL.invertCulling = true;
            GL.sRGBWrite = true;
            string text = GL.invertCulling + " ";
            GL.SetRevertBackfacing(false);
            GL.LoadPixelMatrix();
            GL.ClearWithSkybox(true, null);
            GL.IssuePluginEvent(IntPtr.Zero, 3);
            GL.Clear(true, true, new Color(0, 0, 0, 1));
            return text + GL.invertCulling;
        }

        // A buffer's sizes and data calls, then its release: released (twice) it has no
        // record, so its calls and the calls taking it raise "GetRef".
        public static string Buffers()
        {
            ComputeBuffer buffer = new ComputeBuffer(4, 8, ComputeBufferType.Counter);
            string text = buffer.count + " " + buffer.stride + " ";
            buffer.SetData(new float[10]);
            buffer.GetData(new float[3], 1, 0, 5);
            buffer.SetCounterValue(3);
            ComputeBuffer.CopyCount(buffer, null, 2);
            text += Run(() => buffer.SetData(null)) + " | ";
            Graphics.SetRandomWriteTarget(0, buffer);
            buffer.Release();
            buffer.Release();
            text += Run(() => { int c = buffer.count; }) + " " + Run(() => buffer.SetData(new int[1])) + " " +
                Run(() => Graphics.SetRandomWriteTarget(0, buffer, true)) + " | ";
            Graphics.DrawProceduralIndirect(0, buffer, 0);
            Graphics.DrawProceduralIndirect(0, null, 0);
            ComputeBuffer negative = new ComputeBuffer(-2, 4);
            text += negative.count + " " + negative.stride;
            negative.Dispose();
            return text;
        }

        // A shader's buffer, texture and global-texture checks come before its own; a
        // missing kernel raises (its thread-group sizes zeroed first); without compute
        // support a dispatch logs and does nothing.
        public static string ShaderChecks(ComputeShader shader)
        {
            string text = Run(() => shader.SetBuffer(0, 1, null)) + " | " + Run(() => shader.DispatchIndirect(0, null)) + " | " +
                Run(() => shader.SetTexture(0, 1, null)) + " | " + Run(() => shader.SetTextureFromGlobal(0, 1, 12345)) + " | ";
            uint x = 7, y = 7, z = 7;
            text += Run(() => shader.GetKernelThreadGroupSizes(5, out x, out y, out z)) + " " + x + y + z + " | ";
            text += Run(() => shader.FindKernel("missing")) + " " + shader.HasKernel("missing") + " | ";
            shader.SetFloat(1, 2);
            shader.SetInts(1, 1, 2, 3);
            shader.SetMatrixArray(1, new Matrix4x4[0]);
            shader.Dispatch(0, 1, 1, 1);
            return text + "ok";
        }

        // Without fence support a fence has no record and has passed; a fence without
        // record refuses its version.
        public static string Fences()
        {
            GPUFence fence = Graphics.CreateGPUFence();
            Graphics.WaitOnGPUFence(fence);
            System.Reflection.MethodInfo version = typeof(GPUFence).GetMethod("GetVersionNumber",
                System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance);
            string text = fence.passed + " | ";
            try { version.Invoke(fence, new object[] { IntPtr.Zero }); }
            catch (System.Reflection.TargetInvocationException e) { text += e.InnerException.GetType().Name + ":" + e.InnerException.Message; }
            return text;
        }

        // The refusals of the recorders, none of which records anything; then a few
        // commands into a buffer kept until ReleaseRecorded, whose native address is
        // handed out for the stream to be read.
        static CommandBuffer s_Recorded;
        public static string RecordCommands(ComputeShader shader, int randomWriteTargets)
        {
            CommandBuffer buffer = new CommandBuffer();
            RenderTargetIdentifier target = BuiltinRenderTextureType.CameraTarget;
            string text = Run(() => buffer.SetComputeFloatParam(null, 1, 2)) + " | " + Run(() => buffer.DrawMesh(null, Identity(), null)) + " | " +
                Run(() => buffer.DrawRenderer(null, null)) + " | " + Run(() => buffer.DispatchCompute(shader, -1, 1, 1, 1)) + " | " +
                Run(() => buffer.SetComputeBufferParam(shader, 0, 1, null)) + " | " + Run(() => buffer.SetRandomWriteTarget(-1, target)) + " | " +
                Run(() => buffer.SetRandomWriteTarget(randomWriteTargets, target)) + " | " + Run(() => buffer.SetRandomWriteTarget(0, (ComputeBuffer)null)) + " | ";
            buffer.SetRenderTarget(new RenderTargetIdentifier[0], target);
            buffer.SetRenderTarget(new RenderTargetIdentifier[9], target);
            GPUFence fence = buffer.CreateGPUFence();
            buffer.WaitOnGPUFence(fence);
            text += buffer.sizeInBytes + " | ";

            RenderTargetIdentifier[] eight = new RenderTargetIdentifier[8];
            for (int i = 0; i < 8; ++i)
                eight[i] = new RenderTargetIdentifier(100 + i);
            buffer.SetRenderTarget(eight, target);
            foreach (int bits in new[] { 0, 16, 24, -5 })
                buffer.GetTemporaryRT(7, 64, 32, bits);
            buffer.Blit((Texture)null, BuiltinRenderTextureType.CameraTarget);
            buffer.SetComputeFloatParams(shader, 1, 1, 2, 3);
            buffer.SetGlobalFloatArray(3, new List<float>());
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.SetFloat(5, 1);
            buffer.DrawMeshInstanced(null, 0, null, 0, new Matrix4x4[3], 5, block);
            block.SetFloat(5, 2);
            buffer.DrawProcedural(Identity(), null, 0, 3, 6, 1, block);
            s_Recorded = buffer;
            System.Reflection.FieldInfo field = typeof(CommandBuffer).GetField("m_Ptr", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance);
            return text + ((IntPtr)field.GetValue(buffer)).ToInt64();
        }

        // A second release finds nothing; calls on the released buffer raise "GetRef", a
        // sample marker raises nothing.
        public static string ReleaseRecorded()
        {
            CommandBuffer buffer = s_Recorded;
            s_Recorded = null;
            buffer.Clear();
            string text = buffer.sizeInBytes + " ";
            buffer.Release();
            buffer.Release();
            buffer.BeginSample("after");
            return text + Run(() => buffer.DrawProcedural(Identity(), null, 0, 3, 6)) + " " + Run(() => buffer.GetTemporaryRT(1, 2, 2));
        }

        // Lightmaps, probes and the property block's buffer and texture calls, without a
        // lightmap manager: a null lightmap element is refused with its index, a probe
        // asset takes exactly as many coefficients as it has probes.
        public static string Lighting(LightProbes probes)
        {
            string text = LightmapSettings.lightmaps.Length + " " + (LightmapSettings.lightProbes == null) + " | ";
            text += Run(() => LightmapSettings.lightmaps = new LightmapData[] { new LightmapData(), null }) + " | ";
            LightmapSettings.lightmaps = null;
            text += probes.count + " " + probes.cellCount + " " + probes.positions.Length + " " + probes.bakedProbes.Length + " | ";
            text += Run(() => probes.bakedProbes = new SphericalHarmonicsL2[1]) + " | " + Run(() => probes.bakedProbes = null) + " | ";
            probes.bakedProbes = new SphericalHarmonicsL2[0];
            SphericalHarmonicsL2 sampled;
            LightProbes.GetInterpolatedProbe(new Vector3(1, 2, 3), null, out sampled);
            text += sampled[0, 0] + " " + (RenderSettings.customReflection == null) + " | ";
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.SetBuffer(4, null);
            block.SetTexture(5, null);
            text += (block.GetTexture(5) == null) + " " + (block.GetTexture(6) == null) + " " + block.isEmpty;
            return text;
        }

        // An asset's probe count and the positions scripts see.
        public static string ProbePositions(LightProbes probes)
        {
            Vector3[] positions = probes.positions;
            string text = probes.count + " " + probes.cellCount + " " + positions.Length;
            foreach (Vector3 p in positions)
                text += " " + p.x;
            return text;
        }

        // The identifier twice, the format queries at and past their ends, and the
        // machine's fixed answers.
        public static string SystemAnswers()
        {
            string text = SystemInfo.deviceUniqueIdentifier + " " + SystemInfo.deviceUniqueIdentifier + " | ";
            text += Run(() => SystemInfo.SupportsTextureFormat(0)) + " | " + Run(() => SystemInfo.SupportsTextureFormat(65)) + " | " +
                Run(() => SystemInfo.SupportsRenderTextureFormat(28)) + " | " + Run(() => SystemInfo.SupportsBlendingOnRenderTextureFormat(-1)) + " | ";
            text += (SystemInfo.batteryLevel == -1.0f) + " " + SystemInfo.batteryStatus + " " + SystemInfo.operatingSystemFamily + " " +
                (SystemInfo.processorCount >= 1) + " " + (SystemInfo.systemMemorySize >= 64) + " " + SystemInfo.supportsAudio + " " +
                SystemInfo.supportsRenderTextures + " " + SystemInfo.deviceType + " " + SystemInfo.supportsVibration;
            return text;
        }

        public static string CapabilityAnswers()
        {
            return SystemInfo.supportsMultisampledTextures + " " + SystemInfo.supportsRawShadowDepthSampling + " " +
                SystemInfo.supportsRenderToCubemap + " " + SystemInfo.supports3DTextures + " " + SystemInfo.supports3DRenderTextures + " " +
                SystemInfo.supportsTextureWrapMirrorOnce;
        }

        public static string MotionVectorSupport()
        {
            return SystemInfo.supportsMotionVectors.ToString();
        }

        public static string AudioSupport()
        {
            return SystemInfo.supportsAudio.ToString();
        }

        // The profiler's switches log and change nothing; thread profiling is refused on
        // the main thread; the memory figures are the memory manager's.
        public static string ProfilerAnswers()
        {
            QuarnEngine.Profiling.Profiler.enabled = true;
            QuarnEngine.Profiling.Profiler.logFile = "profile.log";
            QuarnEngine.Profiling.Profiler.BeginThreadProfiling("group", "main");
            QuarnEngine.Profiling.Profiler.EndThreadProfiling();
            QuarnEngine.Profiling.Profiler.BeginSample("sample");
            QuarnEngine.Profiling.Profiler.EndSample();
            return QuarnEngine.Profiling.Profiler.enabled + " " + QuarnEngine.Profiling.Profiler.supported + " " +
                (QuarnEngine.Profiling.Profiler.logFile == null) + " " + QuarnEngine.Profiling.Profiler.usedHeapSizeLong + " " +
                (QuarnEngine.Profiling.Profiler.GetTotalAllocatedMemoryLong() >= 0) + " " + (QuarnEngine.Profiling.CustomSampler.Create("s") == null);
        }

        // Box tests against no planes, against many (the rejecting one past the 32nd),
        // the bounds of no points and of moved ones; the screen's fixed answers.
        public static string Geometry()
        {
            Bounds box = new Bounds(Vector3.zero, new Vector3(2, 2, 2));
            Plane[] many = new Plane[40];
            for (int i = 0; i < many.Length; ++i)
                many[i] = new Plane(Vector3.up, 5);
            string text = GeometryUtility.TestPlanesAABB(new Plane[0], box) + " " + GeometryUtility.TestPlanesAABB(many, box) + " ";
            many[35] = new Plane(Vector3.up, -5);
            text += GeometryUtility.TestPlanesAABB(many, box) + " | ";
            Bounds none = GeometryUtility.CalculateBounds(new Vector3[0], Identity());
            Matrix4x4 moved = Identity();
            moved.m03 = 10;
            Bounds some = GeometryUtility.CalculateBounds(new[] { new Vector3(0, 0, 0), new Vector3(2, 4, 0) }, moved);
            text += float.IsPositiveInfinity(none.extents.x) + " " + (int)some.center.x + " " + (int)some.center.y + " " + (int)some.extents.y + " | ";
            Plane[] frustum = GeometryUtility.CalculateFrustumPlanes(Matrix4x4.Ortho(-1, 1, -1, 1, 0.1f, 10));
            text += frustum.Length + " " + GeometryUtility.TestPlanesAABB(frustum, box) + " | ";
            Rect safe = Screen.safeArea;
            return text + Screen.dpi + " " + Screen.sleepTimeout + " " + (int)safe.width + " " + (int)safe.height;
        }

        // Memory by allocator kind, copies, struct sizes; safety handles released twice,
        // checked after release, made undisposable and moved to the secondary version.
        public static string Unsafe()
        {
            string text = (UnsafeUtility.Malloc(16, 16, Allocator.None) == IntPtr.Zero) + " ";
            UnsafeUtility.Free(new IntPtr(1), Allocator.Invalid);
            IntPtr a = UnsafeUtility.Malloc(8, 16, Allocator.Persistent);
            IntPtr b = UnsafeUtility.Malloc(8, 16, Allocator.TempJob);
            Marshal.WriteInt64(a, 0x1122334455667788);
            UnsafeUtility.MemCpy(b, a, 8);
            text += (Marshal.ReadInt64(b) == 0x1122334455667788) + " ";
            UnsafeUtility.MemClear(b, 4);
            text += Marshal.ReadInt32(b, 4).ToString("X") + " ";
            UnsafeUtility.Free(a, Allocator.Persistent);
            UnsafeUtility.Free(b, Allocator.TempJob);
            text += UnsafeUtility.SizeOfStruct(typeof(Vector3)) + " " + UnsafeUtility.SizeOfStruct(typeof(Matrix4x4)) + " | ";

            AtomicSafetyHandle handle = AtomicSafetyHandle.Create();
            AtomicSafetyHandle.CheckReadAndThrow(handle);
            AtomicSafetyHandle.CheckWriteAndThrow(handle);
            AtomicSafetyHandle.CheckDeallocateAndThrow(handle);
            AtomicSafetyHandle undisposable = handle;
            AtomicSafetyHandle.PrepareUndisposable(ref undisposable);
            text += Run(() => AtomicSafetyHandle.CheckDeallocateAndThrow(undisposable)) + " | ";
            AtomicSafetyHandle secondary = handle;
            AtomicSafetyHandle.UseSecondaryVersion(ref secondary);
            AtomicSafetyHandle.CheckReadAndThrow(secondary);
            AtomicSafetyHandle.CheckWriteAndBumpSecondaryVersion(handle);
            text += Run(() => AtomicSafetyHandle.CheckReadAndThrow(secondary)) + " | ";
            System.Reflection.FieldInfo versionField = typeof(AtomicSafetyHandle).GetField("version",
                System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance);
            object boxed = handle;
            versionField.SetValue(boxed, (int)versionField.GetValue(boxed) | 1);
            AtomicSafetyHandle reader = (AtomicSafetyHandle)boxed;
            AtomicSafetyHandle.Release(handle);
            AtomicSafetyHandle.Release(handle);
            text += Run(() => AtomicSafetyHandle.CheckReadAndThrow(handle)) + " " + Run(() => AtomicSafetyHandle.CheckWriteAndThrow(handle)) + " " +
                Run(() => AtomicSafetyHandle.CheckReadAndThrow(reader)) + " " + Run(() => AtomicSafetyHandle.CheckGetSecondaryDataPointerAndThrow(handle));
            return text;
        }

        // No crash-report folder; without player settings asking for it, the splash
        // sequence has finished before it begins.
        public static string SplashAndCrashReports()
        {
            return "[" + QuarnEngine.Windows.CrashReporting.crashReportFolder + "] " + QuarnEngine.Rendering.SplashScreen.isFinished;
        }

        // Shader modes by type (unknown types share type 0's record), defines of unknown
        // tiers, and the sort settings.
        public static string Settings()
        {
            GraphicsSettings.SetShaderMode(0, 2);
            GraphicsSettings.SetShaderMode(3, 0);
            string text = GraphicsSettings.GetShaderMode(42) + " " + GraphicsSettings.GetShaderMode(3) + " " + GraphicsSettings.GetShaderMode(-1) + " | ";
            text += GraphicsSettings.HasShaderDefine(7, 1) + " " + GraphicsSettings.HasShaderDefine(0, 400) + " " + (GraphicsSettings.GetCustomShader(2) == null) + " | ";
            GraphicsSettings.transparencySortMode = 2;
            GraphicsSettings.transparencySortAxis = new Vector3(1, 0, 0);
            return text + GraphicsSettings.transparencySortMode + " " + (int)GraphicsSettings.transparencySortAxis.x;
        }
    }
}