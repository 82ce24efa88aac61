// Drawing from scripts: immediate mesh draws, blits, texture copies, render targets,
// random-write targets and command-buffer execution; the list and render-buffer helpers.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using QuarnEngine.Rendering;

namespace QuarnEngine
{
    internal sealed class NoAllocHelpers
    {
        // Sets the list's count; a count its item array cannot hold changes nothing.
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void ResizeList(object list, int size);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Array ExtractArrayFromList(object list);
        public static T[] ExtractArrayFromListT<T>(List<T> list) { return (T[])ExtractArrayFromList(list); }
    }

    internal static class RenderBufferHelper
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetLoadAction(ref RenderBuffer buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetLoadAction(ref RenderBuffer buffer, int action);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetStoreAction(ref RenderBuffer buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetStoreAction(ref RenderBuffer buffer, int action);
        internal static IntPtr GetNativeRenderBufferPtr(IntPtr surface) { IntPtr value; INTERNAL_CALL_GetNativeRenderBufferPtr(surface, out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetNativeRenderBufferPtr(IntPtr surface, out IntPtr value);
    }

    public partial struct RenderBuffer
    {
        public int loadAction
        {
            get { return RenderBufferHelper.GetLoadAction(ref this); }
            set { RenderBufferHelper.SetLoadAction(ref this, value); }
        }
        public int storeAction
        {
            get { return RenderBufferHelper.GetStoreAction(ref this); }
            set { RenderBufferHelper.SetStoreAction(ref this, value); }
        }
        public IntPtr GetNativeRenderBufferPtr() { return RenderBufferHelper.GetNativeRenderBufferPtr(m_BufferPtr); }
    }

    public sealed partial class Graphics
    {
        public static int maxDrawMeshInstanceCount { get { return Internal_GetMaxDrawMeshInstanceCount(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetMaxDrawMeshInstanceCount();

        public static void DrawMeshNow(Mesh mesh, Vector3 position, Quaternion rotation) { DrawMeshNow(mesh, position, rotation, -1); }
        public static void DrawMeshNow(Mesh mesh, Vector3 position, Quaternion rotation, int materialIndex)
        {
            if (mesh == null)
                throw new ArgumentNullException("mesh");
            INTERNAL_CALL_Internal_DrawMeshNow1(mesh, materialIndex, ref position, ref rotation);
        }
        public static void DrawMeshNow(Mesh mesh, Matrix4x4 matrix) { DrawMeshNow(mesh, matrix, -1); }
        public static void DrawMeshNow(Mesh mesh, Matrix4x4 matrix, int materialIndex)
        {
            if (mesh == null)
                throw new ArgumentNullException("mesh");
            INTERNAL_CALL_Internal_DrawMeshNow2(mesh, materialIndex, ref matrix);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_DrawMeshNow1(Mesh mesh, int subsetIndex, ref Vector3 position, ref Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_DrawMeshNow2(Mesh mesh, int subsetIndex, ref Matrix4x4 matrix);

        // Queued draws: drawn by the cameras that render this frame (or by the camera
        // given, at its next render), then forgotten.
        [StructLayout(LayoutKind.Sequential)]
        struct Internal_DrawMeshMatrixArguments
        {
            public int layer;
            public int submeshIndex;
            public Matrix4x4 matrix;
            public int castShadows;
            public int receiveShadows;
            public int reflectionProbeAnchorInstanceID;
            public bool useLightProbes;
        }

        public static void DrawMesh(Mesh mesh, Vector3 position, Quaternion rotation, Material material, int layer)
        {
            DrawMesh(mesh, Matrix4x4.TRS(position, rotation, Vector3.one), material, layer, null, 0, null, 1, true, null, true);
        }
        public static void DrawMesh(Mesh mesh, Vector3 position, Quaternion rotation, Material material, int layer, Camera camera,
            int submeshIndex = 0, MaterialPropertyBlock properties = null, bool castShadows = true, bool receiveShadows = true, bool useLightProbes = true)
        {
            DrawMesh(mesh, Matrix4x4.TRS(position, rotation, Vector3.one), material, layer, camera, submeshIndex, properties, castShadows ? 1 : 0,
                receiveShadows, null, useLightProbes);
        }
        public static void DrawMesh(Mesh mesh, Matrix4x4 matrix, Material material, int layer)
        {
            DrawMesh(mesh, matrix, material, layer, null, 0, null, 1, true, null, true);
        }
        public static void DrawMesh(Mesh mesh, Matrix4x4 matrix, Material material, int layer, Camera camera, int submeshIndex = 0,
            MaterialPropertyBlock properties = null, bool castShadows = true, bool receiveShadows = true, bool useLightProbes = true)
        {
            DrawMesh(mesh, matrix, material, layer, camera, submeshIndex, properties, castShadows ? 1 : 0, receiveShadows, null, useLightProbes);
        }
        // castShadows: 0 off, 1 on, 2 two-sided, 3 shadows only.
        public static void DrawMesh(Mesh mesh, Matrix4x4 matrix, Material material, int layer, Camera camera, int submeshIndex,
            MaterialPropertyBlock properties, int castShadows, bool receiveShadows, Transform probeAnchor, bool useLightProbes)
        {
            Internal_DrawMeshMatrixArguments arguments = new Internal_DrawMeshMatrixArguments();
            arguments.layer = layer;
            arguments.submeshIndex = submeshIndex;
            arguments.matrix = matrix;
            arguments.castShadows = castShadows;
            arguments.receiveShadows = receiveShadows ? 1 : 0;
            arguments.reflectionProbeAnchorInstanceID = probeAnchor != null ? probeAnchor.GetInstanceID() : 0;
            arguments.useLightProbes = useLightProbes;
            Internal_DrawMeshMatrix(ref arguments, properties, material, mesh, camera);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_DrawMeshMatrix(ref Internal_DrawMeshMatrixArguments arguments,
            MaterialPropertyBlock properties, Material material, Mesh mesh, Camera camera);

        public static void DrawMeshInstanced(Mesh mesh, int submeshIndex, Material material, Matrix4x4[] matrices)
        {
            DrawMeshInstanced(mesh, submeshIndex, material, matrices, matrices != null ? matrices.Length : 0, null, 1, true, 0, null);
        }
        // The count is cut to the array and to maxDrawMeshInstanceCount.
        public static void DrawMeshInstanced(Mesh mesh, int submeshIndex, Material material, Matrix4x4[] matrices, int count,
            MaterialPropertyBlock properties = null, int castShadows = 1, bool receiveShadows = true, int layer = 0, Camera camera = null)
        {
            if (matrices == null)
                throw new ArgumentNullException("matrices");
            Internal_DrawMeshInstanced(mesh, submeshIndex, material, matrices, count, properties, castShadows, receiveShadows, layer, camera);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_DrawMeshInstanced(Mesh mesh, int submeshIndex, Material material,
            Matrix4x4[] matrices, int count, MaterialPropertyBlock properties, int castShadows, bool receiveShadows, int layer, Camera camera);

        public static void DrawMeshInstancedIndirect(Mesh mesh, int submeshIndex, Material material, Bounds bounds, ComputeBuffer bufferWithArgs,
            int argsOffset = 0, MaterialPropertyBlock properties = null, int castShadows = 1, bool receiveShadows = true, int layer = 0,
            Camera camera = null)
        {
            INTERNAL_CALL_Internal_DrawMeshInstancedIndirect(mesh, submeshIndex, material, ref bounds, bufferWithArgs, argsOffset, properties,
                castShadows, receiveShadows, layer, camera);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_DrawMeshInstancedIndirect(Mesh mesh, int submeshIndex,
            Material material, ref Bounds bounds, ComputeBuffer bufferWithArgs, int argsOffset, MaterialPropertyBlock properties, int castShadows,
            bool receiveShadows, int layer, Camera camera);

        [StructLayout(LayoutKind.Sequential)]
        struct Internal_DrawTextureArguments
        {
            public Rect screenRect;
            public Rect sourceRect;
            public int leftBorder;
            public int rightBorder;
            public int topBorder;
            public int bottomBorder;
            public Color32 color;
            public Vector4 cornerParams;
            public Vector4 borderParams;
            public int pass;
            public Texture texture;
            public Material mat;
        }

        public static void DrawTexture(Rect screenRect, Texture texture) { DrawTexture(screenRect, texture, null, -1); }
        public static void DrawTexture(Rect screenRect, Texture texture, Material mat, int pass)
        {
            DrawTexture(screenRect, texture, new Rect(0, 0, 1, 1), 0, 0, 0, 0, new Color(0.5f, 0.5f, 0.5f, 0.5f), mat, pass);
        }
        public static void DrawTexture(Rect screenRect, Texture texture, Rect sourceRect, int leftBorder, int rightBorder, int topBorder,
            int bottomBorder, Color color, Material mat, int pass)
        {
            Internal_DrawTextureArguments arguments = new Internal_DrawTextureArguments();
            arguments.screenRect = screenRect;
            arguments.sourceRect = sourceRect;
            arguments.leftBorder = leftBorder;
            arguments.rightBorder = rightBorder;
            arguments.topBorder = topBorder;
            arguments.bottomBorder = bottomBorder;
            arguments.color = new Color32(ColorByte(color.r), ColorByte(color.g), ColorByte(color.b), ColorByte(color.a));
            arguments.pass = pass;
            arguments.texture = texture;
            arguments.mat = mat;
            Internal_DrawTexture(ref arguments);
        }
        static byte ColorByte(float value) { return (byte)(Math.Max(0.0f, Math.Min(1.0f, value)) * 255.0f + 0.5f); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_DrawTexture(ref Internal_DrawTextureArguments arguments);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DrawProcedural(int topology, int vertexCount, int instanceCount);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DrawProceduralIndirect(int topology, ComputeBuffer bufferWithArgs, int argsOffset);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Blit(Texture source, RenderTexture dest);
        public static void Blit(Texture source, RenderTexture dest, Vector2 scale, Vector2 offset) { INTERNAL_CALL_Blit(source, dest, ref scale, ref offset); }
        public static void Blit(Texture source, RenderTexture dest, Material mat) { Blit(source, dest, mat, -1); }
        public static void Blit(Texture source, RenderTexture dest, Material mat, int pass)
        {
            Vector2 scale = new Vector2(1, 1);
            Vector2 offset = new Vector2(0, 0);
            INTERNAL_CALL_Internal_BlitMaterial(source, dest, mat, pass, true, ref scale, ref offset);
        }
        public static void Blit(Texture source, Material mat) { Blit(source, mat, -1); }
        public static void Blit(Texture source, Material mat, int pass)
        {
            Vector2 scale = new Vector2(1, 1);
            Vector2 offset = new Vector2(0, 0);
            INTERNAL_CALL_Internal_BlitMaterial(source, null, mat, pass, false, ref scale, ref offset);
        }
        public static void BlitMultiTap(Texture source, RenderTexture dest, Material mat, params Vector2[] offsets) { Internal_BlitMultiTap(source, dest, mat, offsets); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Blit(Texture source, RenderTexture dest, ref Vector2 scale, ref Vector2 offset);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_BlitMaterial(Texture source, RenderTexture dest, Material mat, int pass, bool setRT, ref Vector2 scale, ref Vector2 offset);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_BlitMultiTap(Texture source, RenderTexture dest, Material mat, Vector2[] offsets);

        public static void CopyTexture(Texture src, Texture dst) { CopyTexture_Full(src, dst); }
        public static void CopyTexture(Texture src, int srcElement, Texture dst, int dstElement) { CopyTexture_Slice_AllMips(src, srcElement, dst, dstElement); }
        public static void CopyTexture(Texture src, int srcElement, int srcMip, Texture dst, int dstElement, int dstMip) { CopyTexture_Slice(src, srcElement, srcMip, dst, dstElement, dstMip); }
        public static void CopyTexture(Texture src, int srcElement, int srcMip, int srcX, int srcY, int srcWidth, int srcHeight, Texture dst, int dstElement, int dstMip, int dstX, int dstY)
        {
            CopyTexture_Region(src, srcElement, srcMip, srcX, srcY, srcWidth, srcHeight, dst, dstElement, dstMip, dstX, dstY);
        }
        public static bool ConvertTexture(Texture src, Texture dst) { return ConvertTexture_Full(src, dst); }
        public static bool ConvertTexture(Texture src, int srcElement, Texture dst, int dstElement) { return ConvertTexture_Slice(src, srcElement, dst, dstElement); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CopyTexture_Full(Texture src, Texture dst);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CopyTexture_Slice_AllMips(Texture src, int srcElement, Texture dst, int dstElement);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CopyTexture_Slice(Texture src, int srcElement, int srcMip, Texture dst, int dstElement, int dstMip);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CopyTexture_Region(Texture src, int srcElement, int srcMip, int srcX, int srcY, int srcWidth, int srcHeight, Texture dst, int dstElement, int dstMip, int dstX, int dstY);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool ConvertTexture_Full(Texture src, Texture dst);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool ConvertTexture_Slice(Texture src, int srcElement, Texture dst, int dstElement);

        public static void SetRenderTarget(RenderBuffer colorBuffer, RenderBuffer depthBuffer) { Internal_SetRTSimple(ref colorBuffer, ref depthBuffer, 0, -1, 0); }
        public static void SetRenderTarget(RenderBuffer colorBuffer, RenderBuffer depthBuffer, int mipLevel, int face, int depthSlice) { Internal_SetRTSimple(ref colorBuffer, ref depthBuffer, mipLevel, face, depthSlice); }
        public static void SetRenderTarget(RenderBuffer[] colorBuffers, RenderBuffer depthBuffer) { Internal_SetMRTSimple(colorBuffers, ref depthBuffer, 0, -1, 0); }
        public static void SetRenderTarget(RenderBuffer[] colorBuffers, RenderBuffer depthBuffer, int[] colorLoadActions, int[] colorStoreActions, int depthLoadAction, int depthStoreAction)
        {
            Internal_SetMRTFullSetup(colorBuffers, ref depthBuffer, 0, -1, 0, colorLoadActions, colorStoreActions, depthLoadAction, depthStoreAction);
        }
        public static RenderBuffer activeColorBuffer { get { RenderBuffer value; GetActiveColorBuffer(out value); return value; } }
        public static RenderBuffer activeDepthBuffer { get { RenderBuffer value; GetActiveDepthBuffer(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetNullRT();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetRTSimple(ref RenderBuffer color, ref RenderBuffer depth, int mip, int face, int depthSlice);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetMRTSimple(RenderBuffer[] color, ref RenderBuffer depth, int mip, int face, int depthSlice);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetMRTFullSetup(RenderBuffer[] color, ref RenderBuffer depth, int mip, int face, int depthSlice, int[] colorLoadActions, int[] colorStoreActions, int depthLoadAction, int depthStoreAction);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetActiveColorBuffer(out RenderBuffer value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetActiveDepthBuffer(out RenderBuffer value);

        public static void SetRandomWriteTarget(int index, RenderTexture uav) { Internal_SetRandomWriteTargetRT(index, uav); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetRandomWriteTargetRT(int index, RenderTexture uav);
        public static void SetRandomWriteTarget(int index, ComputeBuffer uav) { SetRandomWriteTarget(index, uav, false); }
        public static void SetRandomWriteTarget(int index, ComputeBuffer uav, bool preserveCounterValue) { Internal_SetRandomWriteTargetBuffer(index, uav, preserveCounterValue); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetRandomWriteTargetBuffer(int index, ComputeBuffer uav, bool preserveCounterValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ClearRandomWriteTargets();

        public static QuarnEngine.Rendering.GPUFence CreateGPUFence() { return CreateGPUFence(1); }
        public static QuarnEngine.Rendering.GPUFence CreateGPUFence(int stage)
        {
            IntPtr fence;
            INTERNAL_CALL_Internal_CreateGPUFence(stage, out fence);
            return QuarnEngine.Rendering.GPUFence.FromRecord(fence);
        }
        public static void WaitOnGPUFence(QuarnEngine.Rendering.GPUFence fence) { WaitOnGPUFence(fence, 1); }
        public static void WaitOnGPUFence(QuarnEngine.Rendering.GPUFence fence, int stage)
        {
            if (fence.IsFencePending())
                WaitOnGPUFence_Internal(fence.m_Ptr, stage);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_CreateGPUFence(int stage, out IntPtr fence);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void WaitOnGPUFence_Internal(IntPtr fencePtr, int stage);


        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ExecuteCommandBuffer(CommandBuffer buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ExecuteCommandBufferAsync(CommandBuffer buffer, int queueType);
    }

    // The baked lighting's settings: the lightmaps mode is 0 (non-directional) or 1
    // (combined directional).
    public sealed partial class LightmapSettings : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Reset();
    }

    // One lightmap's textures: colour, directional and shadow mask.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class LightmapData
    {
        internal Texture2D m_Light;
        internal Texture2D m_Dir;
        internal Texture2D m_ShadowMask;
        public Texture2D lightmapColor { get { return m_Light; } set { m_Light = value; } }
        public Texture2D lightmapDir { get { return m_Dir; } set { m_Dir = value; } }
        public Texture2D shadowMask { get { return m_ShadowMask; } set { m_ShadowMask = value; } }
    }

    // A light probes asset, and sampling the scene's probes.
    public sealed partial class LightProbes : Object
    {
        public static void GetInterpolatedProbe(Vector3 position, Renderer renderer, out SphericalHarmonicsL2 probe)
        {
            INTERNAL_CALL_GetInterpolatedProbe(ref position, renderer, out probe);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetInterpolatedProbe(ref Vector3 position, Renderer renderer, out SphericalHarmonicsL2 probe);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool AreLightProbesAllowed(Renderer renderer);
    }

    // The scene's lighting settings as far as this player keeps them.
    public sealed partial class RenderSettings : Object
    {
        public static SphericalHarmonicsL2 ambientProbe
        {
            get { SphericalHarmonicsL2 value; INTERNAL_get_ambientProbe(out value); return value; }
            set { INTERNAL_set_ambientProbe(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_ambientProbe(out SphericalHarmonicsL2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_ambientProbe(ref SphericalHarmonicsL2 value);
        public static extern Cubemap customReflection
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Reset();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern RenderSettings GetRenderSettings();
        public static Color ambientSkyColor
        {
            get { Color value; get_ambientSkyColor_Injected(out value); return value; }
            set { set_ambientSkyColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_ambientSkyColor_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_ambientSkyColor_Injected(ref Color value);
        public static Color ambientLight
        {
            get { Color value; get_ambientLight_Injected(out value); return value; }
            set { set_ambientLight_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_ambientLight_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_ambientLight_Injected(ref Color value);
        public static Color ambientEquatorColor
        {
            get { Color value; get_ambientEquatorColor_Injected(out value); return value; }
            set { set_ambientEquatorColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_ambientEquatorColor_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_ambientEquatorColor_Injected(ref Color value);
        public static Color ambientGroundColor
        {
            get { Color value; get_ambientGroundColor_Injected(out value); return value; }
            set { set_ambientGroundColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_ambientGroundColor_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_ambientGroundColor_Injected(ref Color value);
        public static Color subtractiveShadowColor
        {
            get { Color value; get_subtractiveShadowColor_Injected(out value); return value; }
            set { set_subtractiveShadowColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_subtractiveShadowColor_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_subtractiveShadowColor_Injected(ref Color value);
        public static Color fogColor
        {
            get { Color value; get_fogColor_Injected(out value); return value; }
            set { set_fogColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_fogColor_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_fogColor_Injected(ref Color value);
        public static extern float ambientIntensity
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // The quality levels and the one in force; the other fields read the current level.
    public sealed partial class QualitySettings : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetQualityLevel();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetQualityLevel(int index, bool applyExpensiveChanges);
        public static void SetQualityLevel(int index) { SetQualityLevel(index, true); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void IncreaseLevel(bool applyExpensiveChanges);
        public static void IncreaseLevel() { IncreaseLevel(false); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DecreaseLevel(bool applyExpensiveChanges);
        public static void DecreaseLevel() { DecreaseLevel(false); }
        public static Vector3 shadowCascade4Split
        {
            get { Vector3 value; INTERNAL_get_shadowCascade4Split(out value); return value; }
            set { INTERNAL_set_shadowCascade4Split(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_shadowCascade4Split(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_shadowCascade4Split(ref Vector3 value);
        public static extern int pixelLightCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // A display mode: size in pixels and refresh rate in Hz.
    public struct Resolution
    {
        int m_Width;
        int m_Height;
        int m_RefreshRate;
        public int width { get { return m_Width; } set { m_Width = value; } }
        public int height { get { return m_Height; } set { m_Height = value; } }
        public int refreshRate { get { return m_RefreshRate; } set { m_RefreshRate = value; } }
    }

    // The screen's mode and full-screen state; changes are requests the screen applies
    // between frames.
    public sealed partial class Screen
    {
        public static Resolution currentResolution { get { Resolution value; INTERNAL_get_currentResolution(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_currentResolution(out Resolution value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetResolution(int width, int height, bool fullscreen, int preferredRefreshRate);
        public static void SetResolution(int width, int height, bool fullscreen) { SetResolution(width, height, fullscreen, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetOrientationEnabled(int orientation, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool IsOrientationEnabled(int orientation);
        public static Rect safeArea { get { Rect value; get_safeArea_Injected(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_safeArea_Injected(out Rect value);
    }

    // A plane: its normal and its distance from the origin along it.
    [StructLayout(LayoutKind.Sequential)]
    public struct Plane
    {
        Vector3 m_Normal;
        float m_Distance;
        public Plane(Vector3 inNormal, float d) { m_Normal = inNormal.normalized; m_Distance = d; }
        public Vector3 normal { get { return m_Normal; } set { m_Normal = value; } }
        public float distance { get { return m_Distance; } set { m_Distance = value; } }
    }

    // Frustum planes, box tests against them and the bounds of points.
    public static class GeometryUtility
    {
        public static Plane[] CalculateFrustumPlanes(Matrix4x4 worldToProjectionMatrix)
        {
            Plane[] planes = new Plane[6];
            Internal_ExtractPlanes_Injected(planes, ref worldToProjectionMatrix);
            return planes;
        }
        public static void CalculateFrustumPlanes(Matrix4x4 worldToProjectionMatrix, Plane[] planes)
        {
            if (planes == null)
                throw new ArgumentNullException("planes");
            if (planes.Length != 6)
                throw new ArgumentException("Planes array must be of length 6.", "planes");
            Internal_ExtractPlanes_Injected(planes, ref worldToProjectionMatrix);
        }
        public static bool TestPlanesAABB(Plane[] planes, Bounds bounds) { return TestPlanesAABB_Injected(planes, ref bounds); }
        public static Bounds CalculateBounds(Vector3[] positions, Matrix4x4 transform)
        {
            if (positions == null)
                throw new ArgumentNullException("positions");
            Bounds value;
            Internal_CalculateBounds_Injected(positions, ref transform, out value);
            return value;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_ExtractPlanes_Injected(Plane[] planes, ref Matrix4x4 worldToProjectionMatrix);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool TestPlanesAABB_Injected(Plane[] planes, ref Bounds bounds);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CalculateBounds_Injected(Vector3[] positions, ref Matrix4x4 transform, out Bounds value);
    }

    // One frame's timings as the GPU measured them.
    [StructLayout(LayoutKind.Sequential)]
    public struct FrameTiming
    {
        public ulong cpuFrameTime;
        public ulong cpuTimePresentCalled;
        public ulong cpuTimeFrameComplete;
        public double gpuFrameTime;
        public double cpuFrameTimeMs;
        public float heightScale;
        public float widthScale;
        public uint syncInterval;
    }

    // Frame timings of the GPU; this player's devices measure none.
    public static class FrameTimingManager
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CaptureFrameTimings();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint GetLatestTimings(uint numFrames, FrameTiming[] timings);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetVSyncsPerSecond();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ulong GetGpuTimerFrequency();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ulong GetCpuTimerFrequency();
    }

    // The dynamic-resolution factors of the surfaces made to follow them.
    public static class ScalableBufferManager
    {
        public static float widthScaleFactor { get { return GetWidthScaleFactor(); } }
        public static float heightScaleFactor { get { return GetHeightScaleFactor(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetWidthScaleFactor();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetHeightScaleFactor();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ResizeBuffers(float widthScaleFactor, float heightScaleFactor);
    }
}

namespace QuarnEngine.Rendering
{
    // Light as nine coefficients per colour channel: 27 floats.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct SphericalHarmonicsL2
    {
        float shr0, shr1, shr2, shr3, shr4, shr5, shr6, shr7, shr8;
        float shg0, shg1, shg2, shg3, shg4, shg5, shg6, shg7, shg8;
        float shb0, shb1, shb2, shb3, shb4, shb5, shb6, shb7, shb8;

        public float this[int rgb, int coefficient]
        {
            get
            {
                switch (rgb * 9 + coefficient)
                {
                    case 0: return shr0; case 1: return shr1; case 2: return shr2; case 3: return shr3; case 4: return shr4;
                    case 5: return shr5; case 6: return shr6; case 7: return shr7; case 8: return shr8;
                    case 9: return shg0; case 10: return shg1; case 11: return shg2; case 12: return shg3; case 13: return shg4;
                    case 14: return shg5; case 15: return shg6; case 16: return shg7; case 17: return shg8;
                    case 18: return shb0; case 19: return shb1; case 20: return shb2; case 21: return shb3; case 22: return shb4;
                    case 23: return shb5; case 24: return shb6; case 25: return shb7; case 26: return shb8;
                    default: throw new IndexOutOfRangeException("Invalid index!");
                }
            }
            set
            {
                switch (rgb * 9 + coefficient)
                {
                    case 0: shr0 = value; break; case 1: shr1 = value; break; case 2: shr2 = value; break; case 3: shr3 = value; break;
                    case 4: shr4 = value; break; case 5: shr5 = value; break; case 6: shr6 = value; break; case 7: shr7 = value; break;
                    case 8: shr8 = value; break; case 9: shg0 = value; break; case 10: shg1 = value; break; case 11: shg2 = value; break;
                    case 12: shg3 = value; break; case 13: shg4 = value; break; case 14: shg5 = value; break; case 15: shg6 = value; break;
                    case 16: shg7 = value; break; case 17: shg8 = value; break; case 18: shb0 = value; break; case 19: shb1 = value; break;
                    case 20: shb2 = value; break; case 21: shb3 = value; break; case 22: shb4 = value; break; case 23: shb5 = value; break;
                    case 24: shb6 = value; break; case 25: shb7 = value; break; case 26: shb8 = value; break;
                    default: throw new IndexOutOfRangeException("Invalid index!");
                }
            }
        }
    }

    // A point in the stream of graphics commands: the pooled record it was made with and
    // that record's version then, so a reused record still tells that this fence passed.
    public struct GPUFence
    {
        internal IntPtr m_Ptr;
        internal int m_Version;

        internal static GPUFence FromRecord(IntPtr record)
        {
            GPUFence fence = new GPUFence();
            fence.m_Ptr = record;
            fence.m_Version = record != IntPtr.Zero ? fence.GetVersionNumber(record) : 0;
            return fence;
        }

        public bool passed
        {
            get
            {
                if (!IsFencePending())
                    return true;
                return HasFencePassed_Internal(m_Ptr);
            }
        }

        // A fence made without a record (no fence support) has passed from the start; a
        // record whose version moved on was passed and reused.
        internal bool IsFencePending()
        {
            if (m_Ptr == IntPtr.Zero)
                return false;
            return m_Version == GetVersionNumber(m_Ptr);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern bool HasFencePassed_Internal(IntPtr fencePtr);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetVersionNumber(IntPtr fencePtr);
    }
}
