// Command buffers as scripts make them: a native record shared by reference with the
// cameras it is attached to, released by Release, Dispose or the finaliser.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine.Rendering
{
    public enum CameraEvent
    {
        BeforeDepthTexture = 0, AfterDepthTexture, BeforeDepthNormalsTexture, AfterDepthNormalsTexture, BeforeGBuffer, AfterGBuffer,
        BeforeLighting, AfterLighting, BeforeFinalPass, AfterFinalPass, BeforeForwardOpaque, AfterForwardOpaque, BeforeImageEffectsOpaque,
        AfterImageEffectsOpaque, BeforeSkybox, AfterSkybox, BeforeForwardAlpha, AfterForwardAlpha, BeforeImageEffects, AfterImageEffects,
        AfterEverything, BeforeReflections, AfterReflections, BeforeHaloAndLensFlares, AfterHaloAndLensFlares
    }

    public sealed class CommandBuffer : IDisposable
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

        public extern string name
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern int sizeInBytes { [MethodImpl(MethodImplOptions.InternalCall)] get; }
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
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BeginSample(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EndSample(string name);
    }
}
