// A scriptable pipeline's render loop as scripts drive it: culling a camera, recording
// draws, shadow draws, command buffer executions, camera set-up and render passes into
// the context, and submitting it; and the user data of playable outputs.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using QuarnEngine.Rendering;

namespace QuarnEngine.Experimental.Rendering
{
    [StructLayout(LayoutKind.Sequential)]
    public struct ScriptableRenderContext
    {
        IntPtr m_Ptr;

        internal ScriptableRenderContext(IntPtr ptr) { m_Ptr = ptr; }
        internal IntPtr nativePointer { get { return m_Ptr; } }

        public void Submit() { Submit_Internal(ref this); }
        public void DrawRenderers(FilterResults renderers, ref DrawRendererSettings drawSettings, FilterRenderersSettings filterSettings)
        {
            INTERNAL_CALL_DrawRenderers_Internal(ref this, ref renderers, ref drawSettings, ref filterSettings);
        }
        public void DrawRenderers(FilterResults renderers, ref DrawRendererSettings drawSettings, FilterRenderersSettings filterSettings, RenderStateBlock stateBlock)
        {
            INTERNAL_CALL_DrawRenderers_StateBlock_Internal(ref this, ref renderers, ref drawSettings, ref filterSettings, ref stateBlock);
        }
        public void DrawRenderers(FilterResults renderers, ref DrawRendererSettings drawSettings, FilterRenderersSettings filterSettings, List<RenderStateMapping> stateMap)
        {
            RenderStateMapping[] mappings = stateMap != null ? stateMap.ToArray() : new RenderStateMapping[0];
            INTERNAL_CALL_DrawRenderers_StateMap_Internal(ref this, ref renderers, ref drawSettings, ref filterSettings, mappings, mappings.Length);
        }
        // The form that names how many of the mappings to take (cut to the array).
        public void DrawRenderers(FilterResults renderers, ref DrawRendererSettings drawSettings, FilterRenderersSettings filterSettings, RenderStateMapping[] stateMap, int count)
        {
            INTERNAL_CALL_DrawRenderers_StateMap_Internal(ref this, ref renderers, ref drawSettings, ref filterSettings, stateMap, count);
        }
        public void DrawShadows(ref DrawShadowsSettings settings) { DrawShadows_Internal(ref this, ref settings); }
        public void ExecuteCommandBuffer(CommandBuffer commandBuffer) { ExecuteCommandBuffer_Internal(ref this, commandBuffer); }
        public void ExecuteCommandBufferAsync(CommandBuffer commandBuffer, int queueType) { ExecuteCommandBufferAsync_Internal(ref this, commandBuffer, queueType); }
        public void SetupCameraProperties(Camera camera) { SetupCameraProperties_Internal(ref this, camera, false); }
        public void SetupCameraProperties(Camera camera, bool stereoSetup) { SetupCameraProperties_Internal(ref this, camera, stereoSetup); }
        public void StereoEndRender(Camera camera) { StereoEndRender_Internal(ref this, camera); }
        public void StartMultiEye(Camera camera) { StartMultiEye_Internal(ref this, camera); }
        public void StopMultiEye(Camera camera) { StopMultiEye_Internal(ref this, camera); }
        public void DrawSkybox(Camera camera) { DrawSkybox_Internal(ref this, camera); }
        internal void BeginRenderPass(int width, int height, int samples, RenderPassAttachment[] colors, RenderPassAttachment depth)
        {
            BeginRenderPassInternal(m_Ptr, width, height, samples, colors, depth);
        }
        internal void BeginSubPass(RenderPassAttachment[] colors, RenderPassAttachment[] inputs, bool readOnlyDepth)
        {
            BeginSubPassInternal(m_Ptr, colors, inputs, readOnlyDepth);
        }
        internal void EndRenderPass() { EndRenderPassInternal(m_Ptr); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Submit_Internal(ref ScriptableRenderContext self);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_DrawRenderers_Internal(ref ScriptableRenderContext self, ref FilterResults renderers, ref DrawRendererSettings drawSettings, ref FilterRenderersSettings filterSettings);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_DrawRenderers_StateBlock_Internal(ref ScriptableRenderContext self, ref FilterResults renderers, ref DrawRendererSettings drawSettings, ref FilterRenderersSettings filterSettings, ref RenderStateBlock stateBlock);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_DrawRenderers_StateMap_Internal(ref ScriptableRenderContext self, ref FilterResults renderers, ref DrawRendererSettings drawSettings, ref FilterRenderersSettings filterSettings, RenderStateMapping[] stateMap, int stateMapLength);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DrawShadows_Internal(ref ScriptableRenderContext self, ref DrawShadowsSettings settings);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ExecuteCommandBuffer_Internal(ref ScriptableRenderContext self, CommandBuffer commandBuffer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ExecuteCommandBufferAsync_Internal(ref ScriptableRenderContext self, CommandBuffer commandBuffer, int queueType);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetupCameraProperties_Internal(ref ScriptableRenderContext self, Camera camera, bool stereoSetup);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void StereoEndRender_Internal(ref ScriptableRenderContext self, Camera camera);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void StartMultiEye_Internal(ref ScriptableRenderContext self, Camera camera);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void StopMultiEye_Internal(ref ScriptableRenderContext self, Camera camera);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DrawSkybox_Internal(ref ScriptableRenderContext self, Camera camera);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void BeginRenderPassInternal(IntPtr context, int width, int height, int samples, RenderPassAttachment[] colors, RenderPassAttachment depthAttachment);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void BeginSubPassInternal(IntPtr context, RenderPassAttachment[] colors, RenderPassAttachment[] inputs, bool readOnlyDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void EndRenderPassInternal(IntPtr context);
    }

    // The camera's culling input, 1548 bytes laid out as the engine's record.
    [StructLayout(LayoutKind.Explicit, Size = 1548)]
    public unsafe struct ScriptableCullingParameters
    {
        [FieldOffset(32)] fixed float m_CullingPlanes[40];
        [FieldOffset(192)] int m_CullingPlaneCount;
        [FieldOffset(196)] public int cullingMask;
        [FieldOffset(208)] fixed float m_LayerFarCullDistances[32];
        [FieldOffset(340)] public Matrix4x4 cullingMatrix;
        [FieldOffset(404)] public Vector3 position;
        [FieldOffset(416)] public float shadowDistance;
        [FieldOffset(420)] public int cullingFlags;
        [FieldOffset(1404)] int m_CameraInstanceID;

        public int cullingPlaneCount { get { return m_CullingPlaneCount; } set { m_CullingPlaneCount = value; } }
        public Plane GetCullingPlane(int index)
        {
            if (index < 0 || index >= 10)
                throw new IndexOutOfRangeException("Invalid plane index");
            fixed (float* planes = m_CullingPlanes)
                return new Plane(new Vector3(planes[index * 4], planes[index * 4 + 1], planes[index * 4 + 2]), planes[index * 4 + 3]);
        }
        public float GetLayerCullDistance(int layer)
        {
            if (layer < 0 || layer >= 32)
                throw new IndexOutOfRangeException("Invalid layer index");
            fixed (float* distances = m_LayerFarCullDistances)
                return distances[layer];
        }
        internal int cameraInstanceID { get { return m_CameraInstanceID; } set { m_CameraInstanceID = value; } }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct VisibleLight
    {
        public LightType lightType;
        public Color finalColor;
        public Rect screenRect;
        public Matrix4x4 localToWorld;
        public float range;
        public float spotAngle;
        int instanceId;
        public int flags;
        public Light light { get { return GetLightObject(instanceId); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Light GetLightObject(int instanceId);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct VisibleReflectionProbe
    {
        public Bounds bounds;
        public Matrix4x4 localToWorld;
        public Vector4 hdr;
        public Vector3 center;
        public float blendDistance;
        public int importance;
        public int boxProjection;
        int instanceId;
        int textureId;
        public Texture texture { get { return GetTextureObject(textureId); } }
        public ReflectionProbe probe { get { return GetReflectionProbeObject(instanceId); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Texture GetTextureObject(int textureId);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ReflectionProbe GetReflectionProbeObject(int instanceId);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct CullResults
    {
        public List<VisibleLight> visibleLights;
        public List<VisibleLight> visibleOffscreenVertexLights;
        public List<VisibleReflectionProbe> visibleReflectionProbes;
        internal IntPtr cullResults;
        IntPtr m_AllocatedResults;

        public FilterResults visibleRenderers { get { FilterResults results = new FilterResults(); results.m_CullResults = cullResults; return results; } }

        public static bool GetCullingParameters(Camera camera, out ScriptableCullingParameters cullingParameters)
        {
            return GetCullingParameters_Internal(camera, false, out cullingParameters);
        }
        public static bool GetCullingParameters(Camera camera, bool stereoAware, out ScriptableCullingParameters cullingParameters)
        {
            return GetCullingParameters_Internal(camera, stereoAware, out cullingParameters);
        }
        public static CullResults Cull(ref ScriptableCullingParameters parameters, ScriptableRenderContext renderLoop)
        {
            CullResults results = new CullResults();
            results.visibleLights = new List<VisibleLight>();
            results.visibleOffscreenVertexLights = new List<VisibleLight>();
            results.visibleReflectionProbes = new List<VisibleReflectionProbe>();
            INTERNAL_CALL_Internal_Cull(ref parameters, ref renderLoop, ref results);
            return results;
        }
        public bool GetShadowCasterBounds(int lightIndex, out Bounds outBounds) { return GetShadowCasterBounds(cullResults, lightIndex, out outBounds); }
        public int GetLightIndicesCount() { return GetLightIndicesCount(cullResults); }
        public void FillLightIndices(ComputeBuffer computeBuffer) { FillLightIndices(cullResults, computeBuffer); }
        public int[] GetLightIndexMap() { return GetLightIndexMap(cullResults); }
        public void SetLightIndexMap(int[] mapping) { SetLightIndexMap(cullResults, mapping); }
        public bool ComputeSpotShadowMatricesAndCullingPrimitives(int activeLightIndex, out Matrix4x4 viewMatrix, out Matrix4x4 projMatrix, out ShadowSplitData shadowSplitData)
        {
            return ComputeSpotShadowMatricesAndCullingPrimitives(cullResults, activeLightIndex, out viewMatrix, out projMatrix, out shadowSplitData);
        }
        public bool ComputePointShadowMatricesAndCullingPrimitives(int activeLightIndex, int cubemapFace, float fovBias, out Matrix4x4 viewMatrix, out Matrix4x4 projMatrix, out ShadowSplitData shadowSplitData)
        {
            return ComputePointShadowMatricesAndCullingPrimitives(cullResults, activeLightIndex, cubemapFace, fovBias, out viewMatrix, out projMatrix, out shadowSplitData);
        }
        public bool ComputeDirectionalShadowMatricesAndCullingPrimitives(int activeLightIndex, int splitIndex, int splitCount, Vector3 splitRatio, int shadowResolution, float shadowNearPlaneOffset, out Matrix4x4 viewMatrix, out Matrix4x4 projMatrix, out ShadowSplitData shadowSplitData)
        {
            return INTERNAL_CALL_ComputeDirectionalShadowMatricesAndCullingPrimitives(cullResults, activeLightIndex, splitIndex, splitCount, ref splitRatio, shadowResolution, shadowNearPlaneOffset, out viewMatrix, out projMatrix, out shadowSplitData);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetCullingParameters_Internal(Camera camera, bool stereoAware, out ScriptableCullingParameters cullingParameters);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_Cull(ref ScriptableCullingParameters parameters, ref ScriptableRenderContext renderLoop, ref CullResults results);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetShadowCasterBounds(IntPtr cullResults, int lightIndex, out Bounds bounds);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLightIndicesCount(IntPtr cullResults);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void FillLightIndices(IntPtr cullResults, ComputeBuffer computeBuffer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int[] GetLightIndexMap(IntPtr cullResults);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLightIndexMap(IntPtr cullResults, int[] mapping);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool ComputeSpotShadowMatricesAndCullingPrimitives(IntPtr cullResults, int activeLightIndex, out Matrix4x4 viewMatrix, out Matrix4x4 projMatrix, out ShadowSplitData shadowSplitData);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool ComputePointShadowMatricesAndCullingPrimitives(IntPtr cullResults, int activeLightIndex, int cubemapFace, float fovBias, out Matrix4x4 viewMatrix, out Matrix4x4 projMatrix, out ShadowSplitData shadowSplitData);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool INTERNAL_CALL_ComputeDirectionalShadowMatricesAndCullingPrimitives(IntPtr cullResults, int activeLightIndex, int splitIndex, int splitCount, ref Vector3 splitRatio, int shadowResolution, float shadowNearPlaneOffset, out Matrix4x4 viewMatrix, out Matrix4x4 projMatrix, out ShadowSplitData shadowSplitData);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct FilterResults
    {
        internal IntPtr m_CullResults;
    }

    [StructLayout(LayoutKind.Sequential)]
    public unsafe struct ShadowSplitData
    {
        public int cullingPlaneCount;
        fixed float m_CullingPlanes[40];
        public Vector4 cullingSphere;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct DrawShadowsSettings
    {
        internal IntPtr m_CullResults;
        public int lightIndex;
        public ShadowSplitData splitData;
        public DrawShadowsSettings(CullResults cullResults, int lightIndex)
        {
            m_CullResults = cullResults.cullResults;
            this.lightIndex = lightIndex;
            splitData = new ShadowSplitData();
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct FilterRenderersSettings
    {
        public int renderQueueMin;
        public int renderQueueMax;
        public int layerMask;
        public uint renderingLayerMask;
        public int excludeMotionVectorObjects;
    }

    [StructLayout(LayoutKind.Sequential)]
    public unsafe struct RenderStateBlock
    {
        // Blend, raster, depth and stencil states and the stencil reference, then the
        // mask of those in use.
        fixed int m_States[26];
        public int mask;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct RenderStateMapping
    {
        public int renderType;
        public RenderStateBlock stateBlock;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct DrawRendererSortSettings
    {
        public Matrix4x4 worldToCameraMatrix;
        public Vector3 cameraPosition;
        public int flags;
        int m_Orthographic;
        public Matrix4x4 previousVPMatrix;
        public Matrix4x4 nonJitteredVPMatrix;
        public bool sortOrthographic { get { return m_Orthographic != 0; } set { m_Orthographic = value ? 1 : 0; } }
    }

    [StructLayout(LayoutKind.Sequential)]
    public unsafe struct DrawRendererSettings
    {
        public DrawRendererSortSettings sorting;
        fixed int m_ShaderPassNames[16];
        public int rendererConfiguration;
        public int flags;
        int m_OverrideMaterialInstanceId;
        int m_OverrideMaterialPassIdx;

        public DrawRendererSettings(Camera camera, ShaderPassName shaderPassName)
        {
            rendererConfiguration = 0;
            flags = 0;
            m_OverrideMaterialInstanceId = 0;
            m_OverrideMaterialPassIdx = 0;
            InitializeSortSettings(camera, out sorting);
            fixed (int* names = m_ShaderPassNames)
            {
                for (int i = 0; i < 16; ++i)
                    names[i] = -1;
                names[0] = shaderPassName.id;
            }
        }
        public void SetShaderPassName(int index, ShaderPassName shaderPassName)
        {
            if (index < 0 || index >= 16)
                throw new ArgumentOutOfRangeException("index");
            fixed (int* names = m_ShaderPassNames)
                names[index] = shaderPassName.id;
        }
        public void SetOverrideMaterial(Material material, int shaderPassIndex)
        {
            m_OverrideMaterialInstanceId = material != null ? material.GetInstanceID() : 0;
            m_OverrideMaterialPassIdx = shaderPassIndex;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void InitializeSortSettings(Camera camera, out DrawRendererSortSettings sortSettings);
    }

    public struct ShaderPassName
    {
        int m_NameIndex;
        public ShaderPassName(string name) { m_NameIndex = Init(name); }
        internal int id { get { return m_NameIndex; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Init(string name);
    }

    public sealed class RenderPassAttachment : QuarnEngine.Object
    {
        public RenderPassAttachment(int fmt)
        {
            Internal_CreateAttachment(this);
            loadAction = 0;
            storeAction = 0;
            format = fmt;
        }
        public extern int loadAction { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] private set; }
        public extern int storeAction { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] private set; }
        public extern int format { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] private set; }
        public RenderTargetIdentifier loadStoreTarget
        {
            get { RenderTargetIdentifier value; get_loadStoreTarget_Injected(out value); return value; }
            private set { set_loadStoreTarget_Injected(ref value); }
        }
        public RenderTargetIdentifier resolveTarget
        {
            get { RenderTargetIdentifier value; get_resolveTarget_Injected(out value); return value; }
            private set { set_resolveTarget_Injected(ref value); }
        }
        public Color clearColor
        {
            get { Color value; get_clearColor_Injected(out value); return value; }
            private set { set_clearColor_Injected(ref value); }
        }
        public extern float clearDepth { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] private set; }
        public extern uint clearStencil { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] private set; }

        public void BindSurface(RenderTargetIdentifier target, bool loadExistingContents, bool storeResults)
        {
            loadStoreTarget = target;
            if (loadExistingContents && loadAction != 2)
                loadAction = 0;
            if (storeResults)
                storeAction = 0;
        }
        public void BindResolveSurface(RenderTargetIdentifier target)
        {
            resolveTarget = target;
            storeAction = 1;
        }
        public void Clear(Color clearCol, float clearDep = 1.0f, uint clearStenc = 0)
        {
            clearColor = clearCol;
            clearDepth = clearDep;
            clearStencil = clearStenc;
            loadAction = 2;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_loadStoreTarget_Injected(out RenderTargetIdentifier ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_loadStoreTarget_Injected(ref RenderTargetIdentifier value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_resolveTarget_Injected(out RenderTargetIdentifier ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_resolveTarget_Injected(ref RenderTargetIdentifier value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_clearColor_Injected(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_clearColor_Injected(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateAttachment(RenderPassAttachment self);
    }

    // A render pass over the context: its attachments, begun at once and ended on Dispose.
    public class RenderPass : IDisposable
    {
        public RenderPassAttachment[] colorAttachments { get; private set; }
        public RenderPassAttachment depthAttachment { get; private set; }
        public int width { get; private set; }
        public int height { get; private set; }
        public int sampleCount { get; private set; }
        public ScriptableRenderContext context { get; private set; }

        public RenderPass(ScriptableRenderContext ctx, int w, int h, int samples, RenderPassAttachment[] colors, RenderPassAttachment depth = null)
        {
            width = w;
            height = h;
            sampleCount = samples;
            colorAttachments = colors;
            depthAttachment = depth;
            context = ctx;
            ctx.BeginRenderPass(w, h, samples, colors, depth);
        }
        public void Dispose() { context.EndRenderPass(); }

        public class SubPass : IDisposable
        {
            public SubPass(RenderPass renderPass, RenderPassAttachment[] colors, RenderPassAttachment[] inputs, bool readOnlyDepth = false)
            {
                renderPass.context.BeginSubPass(colors, inputs, readOnlyDepth);
            }
            public void Dispose() {}
        }
    }
}

namespace QuarnEngine.Playables
{
    public partial struct PlayableOutputHandle
    {
        internal object GetUserData() { return INTERNAL_CALL_GetInternalUserData(ref this); }
        internal void SetUserData(object value) { INTERNAL_CALL_SetInternalUserData(ref this, value); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern object INTERNAL_CALL_GetInternalUserData(ref PlayableOutputHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetInternalUserData(ref PlayableOutputHandle handle, object value);
    }
}
