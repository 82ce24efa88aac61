// Command buffers as scripts make them: a native record shared by reference with the
// cameras it is attached to, released by Release, Dispose or the finaliser.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine.Rendering
{
    public enum CameraEvent
    {
        BeforeDepthTexture = 0, AfterDepthTexture, BeforeDepthNormalsTexture, AfterDepthNormalsTexture, BeforeGBuffer, AfterGBuffer,
        BeforeLighting, AfterLighting, BeforeFinalPass, AfterFinalPass, BeforeForwardOpaque, AfterForwardOpaque, BeforeImageEffectsOpaque,
        AfterImageEffectsOpaque, BeforeSkybox, AfterSkybox, BeforeForwardAlpha, AfterForwardAlpha, BeforeImageEffects, AfterImageEffects,
        AfterEverything, BeforeReflections, AfterReflections, BeforeHaloAndLensFlares, AfterHaloAndLensFlares
    }

    // The render targets a command can name besides textures and temporaries.
    public enum BuiltinRenderTextureType
    {
        None = 0,
        CurrentActive = 1,
        CameraTarget = 2,
        Depth = 3,
        DepthNormals = 4,
    }

    // A render target for commands: a built-in target, a temporary by property name or a
    // texture object ({20, -1, instance ID}). Forty bytes, as arrays of it are read.
    [StructLayout(LayoutKind.Sequential, Size = 40)]
    public struct RenderTargetIdentifier
    {
        int m_Type;
        int m_NameID;
        int m_InstanceID;
        IntPtr m_BufferPointer;
        int m_MipLevel;
        int m_CubeFace;
        int m_DepthSlice;

        const int kTextureObject = 20;

        public RenderTargetIdentifier(BuiltinRenderTextureType type)
        {
            m_Type = (int)type; m_NameID = -1; m_InstanceID = 0; m_BufferPointer = IntPtr.Zero; m_MipLevel = 0; m_CubeFace = -1; m_DepthSlice = 0;
        }
        public RenderTargetIdentifier(int nameID)
        {
            m_Type = 0; m_NameID = nameID; m_InstanceID = 0; m_BufferPointer = IntPtr.Zero; m_MipLevel = 0; m_CubeFace = -1; m_DepthSlice = 0;
        }
        public RenderTargetIdentifier(string name) : this(Shader.PropertyToID(name)) { }
        public RenderTargetIdentifier(Texture tex)
        {
            m_Type = kTextureObject; m_NameID = -1; m_InstanceID = tex != null ? tex.GetInstanceID() : 0;
            m_BufferPointer = IntPtr.Zero; m_MipLevel = 0; m_CubeFace = -1; m_DepthSlice = 0;
        }
        public static implicit operator RenderTargetIdentifier(BuiltinRenderTextureType type) { return new RenderTargetIdentifier(type); }
        public static implicit operator RenderTargetIdentifier(int nameID) { return new RenderTargetIdentifier(nameID); }
        public static implicit operator RenderTargetIdentifier(string name) { return new RenderTargetIdentifier(name); }
        public static implicit operator RenderTargetIdentifier(Texture tex) { return new RenderTargetIdentifier(tex); }
    }

    // A render texture's description in the twelve words the temporary-texture requests
    // record.
    [StructLayout(LayoutKind.Sequential)]
    public struct RenderTextureDescriptor
    {
        public int width;
        public int height;
        public int msaaSamples;
        public int volumeDepth;
        int m_BindMS;
        public int colorFormat;
        int m_DepthFormat;
        public int dimension;
        public int shadowSamplingMode;
        public int vrUsage;
        int m_Flags;
        public int memoryless;

        public RenderTextureDescriptor(int width, int height, int colorFormat = 0, int depthBufferBits = 0)
        {
            this.width = width; this.height = height; msaaSamples = 1; volumeDepth = 1; m_BindMS = 0; this.colorFormat = colorFormat;
            m_DepthFormat = depthBufferBits <= 0 ? 0 : (depthBufferBits <= 16 ? 1 : 2);
            dimension = 2; shadowSamplingMode = 2; vrUsage = 0; m_Flags = 2 | 128 | 4; memoryless = 0;
        }
        public int depthBufferBits
        {
            get { return m_DepthFormat == 0 ? 0 : (m_DepthFormat == 1 ? 16 : 24); }
            set { m_DepthFormat = value <= 0 ? 0 : (value <= 16 ? 1 : 2); }
        }
    }

    public sealed partial class CommandBuffer : IDisposable
    {
        internal IntPtr m_Ptr;

        public CommandBuffer() { InitBuffer(this); }
        ~CommandBuffer() { ReleaseBuffer(); }
        public void Dispose()
        {
            ReleaseBuffer();
            GC.SuppressFinalize(this);
        }
        public void Release() { Dispose(); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void InitBuffer(CommandBuffer buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ReleaseBuffer();

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();

        public void SetGlobalFloat(string name, float value) { SetGlobalFloat(Shader.PropertyToID(name), value); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalFloat(int nameID, float value);
        public void SetGlobalVector(string name, Vector4 value) { INTERNAL_CALL_SetGlobalVector(this, Shader.PropertyToID(name), ref value); }
        public void SetGlobalVector(int nameID, Vector4 value) { INTERNAL_CALL_SetGlobalVector(this, nameID, ref value); }
        public void SetGlobalColor(string name, Color value) { INTERNAL_CALL_SetGlobalColor(this, Shader.PropertyToID(name), ref value); }
        public void SetGlobalColor(int nameID, Color value) { INTERNAL_CALL_SetGlobalColor(this, nameID, ref value); }
        public void SetGlobalMatrix(string name, Matrix4x4 value) { INTERNAL_CALL_SetGlobalMatrix(this, Shader.PropertyToID(name), ref value); }
        public void SetGlobalMatrix(int nameID, Matrix4x4 value) { INTERNAL_CALL_SetGlobalMatrix(this, nameID, ref value); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetGlobalVector(CommandBuffer self, int nameID, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetGlobalColor(CommandBuffer self, int nameID, ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetGlobalMatrix(CommandBuffer self, int nameID, ref Matrix4x4 value);
        public void SetGlobalFloatArray(string name, float[] values) { SetGlobalFloatArray(Shader.PropertyToID(name), values); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalFloatArray(int nameID, float[] values);
        public void SetGlobalVectorArray(string name, Vector4[] values) { SetGlobalVectorArray(Shader.PropertyToID(name), values); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalVectorArray(int nameID, Vector4[] values);
        public void SetGlobalMatrixArray(string name, Matrix4x4[] values) { SetGlobalMatrixArray(Shader.PropertyToID(name), values); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalMatrixArray(int nameID, Matrix4x4[] values);

        public void ClearRenderTarget(bool clearDepth, bool clearColor, Color backgroundColor) { ClearRenderTarget(clearDepth, clearColor, backgroundColor, 1.0f); }
        public void ClearRenderTarget(bool clearDepth, bool clearColor, Color backgroundColor, float depth) { INTERNAL_CALL_ClearRenderTarget(this, clearDepth, clearColor, ref backgroundColor, depth); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ClearRenderTarget(CommandBuffer self, bool clearDepth, bool clearColor, ref Color backgroundColor, float depth);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ReleaseTemporaryRT(int nameID);
        public void SetViewport(Rect pixelRect) { INTERNAL_CALL_SetViewport(this, ref pixelRect); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetViewport(CommandBuffer self, ref Rect pixelRect);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalDepthBias(float bias, float slopeBias);
        public void SetViewProjectionMatrices(Matrix4x4 view, Matrix4x4 proj) { INTERNAL_CALL_SetViewProjectionMatrices(this, ref view, ref proj); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetViewProjectionMatrices(CommandBuffer self, ref Matrix4x4 view, ref Matrix4x4 proj);
        public void SetViewMatrix(Matrix4x4 view) { INTERNAL_CALL_SetViewMatrix(this, ref view); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetViewMatrix(CommandBuffer self, ref Matrix4x4 view);
        public void SetProjectionMatrix(Matrix4x4 proj) { INTERNAL_CALL_SetProjectionMatrix(this, ref proj); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetProjectionMatrix(CommandBuffer self, ref Matrix4x4 proj);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearRandomWriteTargets();
        public void GenerateMips(RenderTexture rt) { Internal_GenerateMips(rt); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_GenerateMips(RenderTexture rt);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EnableShaderKeyword(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DisableShaderKeyword(string keyword);
        // ---- GPU fences ----
        public GPUFence CreateGPUFence() { return CreateGPUFence(1); }
        public GPUFence CreateGPUFence(int stage)
        {
            IntPtr fence;
            INTERNAL_CALL_CreateGPUFence_Internal(this, stage, out fence);
            return GPUFence.FromRecord(fence);
        }
        public void WaitOnGPUFence(GPUFence fence) { WaitOnGPUFence(fence, 1); }
        public void WaitOnGPUFence(GPUFence fence, int stage)
        {
            if (fence.IsFencePending())
                WaitOnGPUFence_Internal(fence.m_Ptr, stage);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_CreateGPUFence_Internal(CommandBuffer self, int stage, out IntPtr fence);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void WaitOnGPUFence_Internal(IntPtr fencePtr, int stage);

        // ---- Compute ----
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetComputeFloatParam(ComputeShader computeShader, int nameID, float val);
        public void SetComputeFloatParam(ComputeShader computeShader, string name, float val) { SetComputeFloatParam(computeShader, Shader.PropertyToID(name), val); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetComputeIntParam(ComputeShader computeShader, int nameID, int val);
        public void SetComputeIntParam(ComputeShader computeShader, string name, int val) { SetComputeIntParam(computeShader, Shader.PropertyToID(name), val); }
        public void SetComputeVectorParam(ComputeShader computeShader, int nameID, Vector4 val) { INTERNAL_CALL_SetComputeVectorParam(this, computeShader, nameID, ref val); }
        public void SetComputeVectorParam(ComputeShader computeShader, string name, Vector4 val) { SetComputeVectorParam(computeShader, Shader.PropertyToID(name), val); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetComputeVectorParam(CommandBuffer self, ComputeShader computeShader, int nameID, ref Vector4 val);
        public void SetComputeMatrixParam(ComputeShader computeShader, int nameID, Matrix4x4 val) { INTERNAL_CALL_SetComputeMatrixParam(this, computeShader, nameID, ref val); }
        public void SetComputeMatrixParam(ComputeShader computeShader, string name, Matrix4x4 val) { SetComputeMatrixParam(computeShader, Shader.PropertyToID(name), val); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetComputeMatrixParam(CommandBuffer self, ComputeShader computeShader, int nameID, ref Matrix4x4 val);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetComputeVectorArrayParam(ComputeShader computeShader, int nameID, Vector4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetComputeMatrixArrayParam(ComputeShader computeShader, int nameID, Matrix4x4[] values);
        public void SetComputeFloatParams(ComputeShader computeShader, int nameID, params float[] values) { Internal_SetComputeFloats(computeShader, nameID, values); }
        public void SetComputeIntParams(ComputeShader computeShader, int nameID, params int[] values) { Internal_SetComputeInts(computeShader, nameID, values); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetComputeFloats(ComputeShader computeShader, int nameID, float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetComputeInts(ComputeShader computeShader, int nameID, int[] values);
        public void SetComputeTextureParam(ComputeShader computeShader, int kernelIndex, int nameID, RenderTargetIdentifier rt)
        {
            Internal_SetComputeTextureParam(computeShader, kernelIndex, nameID, ref rt);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetComputeTextureParam(ComputeShader computeShader, int kernelIndex, int nameID, ref RenderTargetIdentifier rt);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetComputeBufferParam(ComputeShader computeShader, int kernelIndex, int nameID, ComputeBuffer buffer);
        public void DispatchCompute(ComputeShader computeShader, int kernelIndex, int threadGroupsX, int threadGroupsY, int threadGroupsZ)
        {
            Internal_DispatchCompute(computeShader, kernelIndex, threadGroupsX, threadGroupsY, threadGroupsZ);
        }
        public void DispatchCompute(ComputeShader computeShader, int kernelIndex, ComputeBuffer indirectBuffer, uint argsOffset)
        {
            Internal_DispatchComputeIndirect(computeShader, kernelIndex, indirectBuffer, argsOffset);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_DispatchCompute(ComputeShader computeShader, int kernelIndex, int threadGroupsX, int threadGroupsY, int threadGroupsZ);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_DispatchComputeIndirect(ComputeShader computeShader, int kernelIndex, ComputeBuffer indirectBuffer, uint argsOffset);

        // ---- Draws ----
        public void DrawMesh(Mesh mesh, Matrix4x4 matrix, Material material) { DrawMesh(mesh, matrix, material, 0, -1, null); }
        public void DrawMesh(Mesh mesh, Matrix4x4 matrix, Material material, int submeshIndex, int shaderPass = -1, MaterialPropertyBlock properties = null)
        {
            INTERNAL_CALL_Internal_DrawMesh(this, mesh, ref matrix, material, submeshIndex, shaderPass, properties);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_DrawMesh(CommandBuffer self, Mesh mesh, ref Matrix4x4 matrix, Material material, int submeshIndex, int shaderPass, MaterialPropertyBlock properties);
        public void DrawRenderer(Renderer renderer, Material material, int submeshIndex = 0, int shaderPass = -1) { Internal_DrawRenderer(renderer, material, submeshIndex, shaderPass); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_DrawRenderer(Renderer renderer, Material material, int submeshIndex, int shaderPass);
        public void DrawProcedural(Matrix4x4 matrix, Material material, int shaderPass, int topology, int vertexCount, int instanceCount = 1, MaterialPropertyBlock properties = null)
        {
            INTERNAL_CALL_Internal_DrawProcedural(this, ref matrix, material, shaderPass, topology, vertexCount, instanceCount, properties);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_DrawProcedural(CommandBuffer self, ref Matrix4x4 matrix, Material material, int shaderPass, int topology, int vertexCount, int instanceCount, MaterialPropertyBlock properties);
        public void DrawProceduralIndirect(Matrix4x4 matrix, Material material, int shaderPass, int topology, ComputeBuffer bufferWithArgs, int argsOffset = 0, MaterialPropertyBlock properties = null)
        {
            INTERNAL_CALL_Internal_DrawProceduralIndirect(this, ref matrix, material, shaderPass, topology, bufferWithArgs, argsOffset, properties);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_DrawProceduralIndirect(CommandBuffer self, ref Matrix4x4 matrix, Material material, int shaderPass, int topology, ComputeBuffer bufferWithArgs, int argsOffset, MaterialPropertyBlock properties);
        public void DrawMeshInstanced(Mesh mesh, int submeshIndex, Material material, int shaderPass, Matrix4x4[] matrices, int count, MaterialPropertyBlock properties = null)
        {
            if (matrices == null)
                throw new ArgumentNullException("matrices");
            Internal_DrawMeshInstanced(mesh, submeshIndex, material, shaderPass, matrices, count, properties);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_DrawMeshInstanced(Mesh mesh, int submeshIndex, Material material, int shaderPass, Matrix4x4[] matrices, int count, MaterialPropertyBlock properties);
        public void DrawMeshInstancedIndirect(Mesh mesh, int submeshIndex, Material material, int shaderPass, ComputeBuffer bufferWithArgs, int argsOffset = 0, MaterialPropertyBlock properties = null)
        {
            Internal_DrawMeshInstancedIndirect(mesh, submeshIndex, material, shaderPass, bufferWithArgs, argsOffset, properties);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_DrawMeshInstancedIndirect(Mesh mesh, int submeshIndex, Material material, int shaderPass, ComputeBuffer bufferWithArgs, int argsOffset, MaterialPropertyBlock properties);

        // ---- Targets, copies and blits ----
        public void SetRenderTarget(RenderTargetIdentifier rt) { SetRenderTarget_Single(ref rt, 0, -1, 0); }
        public void SetRenderTarget(RenderTargetIdentifier rt, int mipLevel, int cubemapFace = -1, int depthSlice = 0) { SetRenderTarget_Single(ref rt, mipLevel, cubemapFace, depthSlice); }
        public void SetRenderTarget(RenderTargetIdentifier color, RenderTargetIdentifier depth) { SetRenderTarget_ColDepth(ref color, ref depth, 0, -1, 0); }
        public void SetRenderTarget(RenderTargetIdentifier color, RenderTargetIdentifier depth, int mipLevel, int cubemapFace = -1, int depthSlice = 0)
        {
            SetRenderTarget_ColDepth(ref color, ref depth, mipLevel, cubemapFace, depthSlice);
        }
        public void SetRenderTarget(RenderTargetIdentifier[] colors, RenderTargetIdentifier depth) { SetRenderTarget_Multiple(colors, ref depth); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRenderTarget_Single(ref RenderTargetIdentifier rt, int mipLevel, int cubemapFace, int depthSlice);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRenderTarget_ColDepth(ref RenderTargetIdentifier color, ref RenderTargetIdentifier depth, int mipLevel, int cubemapFace, int depthSlice);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRenderTarget_Multiple(RenderTargetIdentifier[] colors, ref RenderTargetIdentifier depth);
        public void SetRandomWriteTarget(int index, RenderTargetIdentifier rt) { SetRandomWriteTarget_Texture(index, ref rt); }
        public void SetRandomWriteTarget(int index, ComputeBuffer buffer, bool preserveCounterValue = false) { SetRandomWriteTarget_Buffer(index, buffer, preserveCounterValue); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRandomWriteTarget_Texture(int index, ref RenderTargetIdentifier rt);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRandomWriteTarget_Buffer(int index, ComputeBuffer uav, bool preserveCounterValue);
        public void CopyTexture(RenderTargetIdentifier src, RenderTargetIdentifier dst) { CopyTexture_Internal(ref src, -1, -1, -1, -1, -1, -1, ref dst, -1, -1, -1, -1, 1); }
        public void CopyTexture(RenderTargetIdentifier src, int srcElement, RenderTargetIdentifier dst, int dstElement)
        {
            CopyTexture_Internal(ref src, srcElement, -1, -1, -1, -1, -1, ref dst, dstElement, -1, -1, -1, 2);
        }
        public void CopyTexture(RenderTargetIdentifier src, int srcElement, int srcMip, RenderTargetIdentifier dst, int dstElement, int dstMip)
        {
            CopyTexture_Internal(ref src, srcElement, srcMip, -1, -1, -1, -1, ref dst, dstElement, dstMip, -1, -1, 3);
        }
        public void CopyTexture(RenderTargetIdentifier src, int srcElement, int srcMip, int srcX, int srcY, int srcWidth, int srcHeight, RenderTargetIdentifier dst, int dstElement, int dstMip, int dstX, int dstY)
        {
            CopyTexture_Internal(ref src, srcElement, srcMip, srcX, srcY, srcWidth, srcHeight, ref dst, dstElement, dstMip, dstX, dstY, 4);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CopyTexture_Internal(ref RenderTargetIdentifier src, int srcElement, int srcMip, int srcX, int srcY, int srcWidth, int srcHeight, ref RenderTargetIdentifier dst, int dstElement, int dstMip, int dstX, int dstY, int mode);
        public void Blit(Texture source, RenderTargetIdentifier dest) { Blit(source, dest, null, -1); }
        public void Blit(Texture source, RenderTargetIdentifier dest, Material mat, int pass = -1)
        {
            Vector2 scale = new Vector2(1, 1);
            Vector2 offset = new Vector2(0, 0);
            INTERNAL_CALL_Blit_Texture(this, source, ref dest, mat, pass, ref scale, ref offset);
        }
        public void Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest) { Blit(source, dest, null, -1); }
        public void Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest, Material mat, int pass = -1)
        {
            Vector2 scale = new Vector2(1, 1);
            Vector2 offset = new Vector2(0, 0);
            INTERNAL_CALL_Blit_Identifier(this, ref source, ref dest, mat, pass, ref scale, ref offset);
        }
        public void Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest, Vector2 scale, Vector2 offset)
        {
            INTERNAL_CALL_Blit_Identifier(this, ref source, ref dest, null, -1, ref scale, ref offset);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Blit_Texture(CommandBuffer self, Texture source, ref RenderTargetIdentifier dest, Material mat, int pass, ref Vector2 scale, ref Vector2 offset);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Blit_Identifier(CommandBuffer self, ref RenderTargetIdentifier source, ref RenderTargetIdentifier dest, Material mat, int pass, ref Vector2 scale, ref Vector2 offset);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CopyCounterValue(ComputeBuffer src, ComputeBuffer dst, uint dstOffsetBytes);

        // ---- Temporary render textures ----
        public void GetTemporaryRT(int nameID, int width, int height) { GetTemporaryRT(nameID, width, height, 0, 1, 7, 0, 1, false, 0, false); }
        public void GetTemporaryRT(int nameID, int width, int height, int depthBuffer) { GetTemporaryRT(nameID, width, height, depthBuffer, 1, 7, 0, 1, false, 0, false); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void GetTemporaryRT(int nameID, int width, int height, int depthBuffer, int filter, int format, int readWrite, int antiAliasing, bool enableRandomWrite, int memorylessMode, bool useDynamicScale);
        public void GetTemporaryRTArray(int nameID, int width, int height, int slices) { GetTemporaryRTArray(nameID, width, height, slices, 0, 1, 7, 0, 1, false, false); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void GetTemporaryRTArray(int nameID, int width, int height, int slices, int depthBuffer, int filter, int format, int readWrite, int antiAliasing, bool enableRandomWrite, bool useDynamicScale);
        public void GetTemporaryRT(int nameID, RenderTextureDescriptor desc, int filter = 1) { INTERNAL_CALL_GetTemporaryRT(this, nameID, ref desc, filter); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetTemporaryRT(CommandBuffer self, int nameID, ref RenderTextureDescriptor desc, int filter);

        // ---- Global state ----
        public void SetGlobalFloatArray(int nameID, List<float> values) { CheckList(values); SetGlobalFloatArrayListImpl(nameID, values); }
        public void SetGlobalVectorArray(int nameID, List<Vector4> values) { CheckList(values); SetGlobalVectorArrayListImpl(nameID, values); }
        public void SetGlobalMatrixArray(int nameID, List<Matrix4x4> values) { CheckList(values); SetGlobalMatrixArrayListImpl(nameID, values); }
        static void CheckList(object values)
        {
            if (values == null)
                throw new ArgumentNullException("values");
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetGlobalFloatArrayListImpl(int nameID, object values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetGlobalVectorArrayListImpl(int nameID, object values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetGlobalMatrixArrayListImpl(int nameID, object values);
        public void SetGlobalTexture(string name, RenderTargetIdentifier value) { SetGlobalTexture_Impl(Shader.PropertyToID(name), ref value); }
        public void SetGlobalTexture(int nameID, RenderTargetIdentifier value) { SetGlobalTexture_Impl(nameID, ref value); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetGlobalTexture_Impl(int nameID, ref RenderTargetIdentifier rt);
        public void SetGlobalBuffer(string name, ComputeBuffer value) { SetGlobalBuffer(Shader.PropertyToID(name), value); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalBuffer(int nameID, ComputeBuffer value);
        public void SetShadowSamplingMode(RenderTargetIdentifier shadowmap, int mode) { SetShadowSamplingMode_Impl(ref shadowmap, mode); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowSamplingMode_Impl(ref RenderTargetIdentifier shadowmap, int mode);

        // ---- Native plug-ins ----
        public void IssuePluginEvent(IntPtr callback, int eventID) { IssuePluginEventInternal(callback, eventID); }
        public void IssuePluginEventAndData(IntPtr callback, int eventID, IntPtr data) { IssuePluginEventAndDataInternal(callback, eventID, data); }
        public void IssuePluginCustomBlit(IntPtr callback, uint command, RenderTargetIdentifier source, RenderTargetIdentifier dest, uint commandParam, uint commandFlags)
        {
            IssuePluginCustomBlitInternal(callback, command, ref source, ref dest, commandParam, commandFlags);
        }
        public void IssuePluginCustomTextureUpdate(IntPtr callback, Texture targetTexture, uint userData) { IssuePluginCustomTextureUpdateInternal(callback, targetTexture, userData); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void IssuePluginEventInternal(IntPtr callback, int eventID);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void IssuePluginEventAndDataInternal(IntPtr callback, int eventID, IntPtr data);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void IssuePluginCustomBlitInternal(IntPtr callback, uint command, ref RenderTargetIdentifier source, ref RenderTargetIdentifier dest, uint commandParam, uint commandFlags);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void IssuePluginCustomTextureUpdateInternal(IntPtr callback, Texture targetTexture, uint userData);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BeginSample(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EndSample(string name);
    }
}
