// Shader values scripts hand to renderers without changing their materials: a handle
// to a native property sheet, released by the finaliser.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed partial class MaterialPropertyBlock
    {
        internal IntPtr m_Ptr;

        public MaterialPropertyBlock() { InitBlock(); }
        ~MaterialPropertyBlock() { DestroyBlock(); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void InitBlock();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DestroyBlock();

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();

        public void SetFloat(string name, float value) { SetFloatImpl(Shader.PropertyToID(name), value); }
        public void SetFloat(int nameID, float value) { SetFloatImpl(nameID, value); }
        public void SetVector(string name, Vector4 value) { INTERNAL_CALL_SetVectorImpl(this, Shader.PropertyToID(name), ref value); }
        public void SetVector(int nameID, Vector4 value) { INTERNAL_CALL_SetVectorImpl(this, nameID, ref value); }
        public void SetColor(string name, Color value) { INTERNAL_CALL_SetColorImpl(this, Shader.PropertyToID(name), ref value); }
        public void SetColor(int nameID, Color value) { INTERNAL_CALL_SetColorImpl(this, nameID, ref value); }
        public void SetMatrix(string name, Matrix4x4 value) { INTERNAL_CALL_SetMatrixImpl(this, Shader.PropertyToID(name), ref value); }
        public void SetMatrix(int nameID, Matrix4x4 value) { INTERNAL_CALL_SetMatrixImpl(this, nameID, ref value); }
        public void SetTexture(string name, Texture value) { SetTextureImpl(Shader.PropertyToID(name), value); }
        public void SetTexture(int nameID, Texture value) { SetTextureImpl(nameID, value); }
        public void SetBuffer(string name, ComputeBuffer value) { SetBufferImpl(Shader.PropertyToID(name), value); }
        public void SetBuffer(int nameID, ComputeBuffer value) { SetBufferImpl(nameID, value); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBufferImpl(int name, ComputeBuffer value);
        public Texture GetTexture(string name) { return GetTextureImpl(Shader.PropertyToID(name)); }
        public Texture GetTexture(int nameID) { return GetTextureImpl(nameID); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern Texture GetTextureImpl(int name);
        public void SetFloatArray(string name, float[] values) { SetFloatArrayImpl(Shader.PropertyToID(name), values, values == null ? 0 : values.Length); }
        public void SetFloatArray(int nameID, float[] values) { SetFloatArrayImpl(nameID, values, values == null ? 0 : values.Length); }
        public void SetVectorArray(int nameID, Vector4[] values) { SetVectorArrayImpl(nameID, values, values == null ? 0 : values.Length); }
        public void SetMatrixArray(int nameID, Matrix4x4[] values) { SetMatrixArrayImpl(nameID, values, values == null ? 0 : values.Length); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatImpl(int name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetVectorImpl(MaterialPropertyBlock self, int name, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetColorImpl(MaterialPropertyBlock self, int name, ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetMatrixImpl(MaterialPropertyBlock self, int name, ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTextureImpl(int name, Texture value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatArrayImpl(int name, float[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVectorArrayImpl(int name, Vector4[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMatrixArrayImpl(int name, Matrix4x4[] values, int count);

        public float GetFloat(string name) { return GetFloatImpl(Shader.PropertyToID(name)); }
        public float GetFloat(int nameID) { return GetFloatImpl(nameID); }
        public Vector4 GetVector(int nameID) { Vector4 value; INTERNAL_CALL_GetVectorImpl(this, nameID, out value); return value; }
        public Color GetColor(int nameID) { Color value; INTERNAL_CALL_GetColorImpl(this, nameID, out value); return value; }
        public Matrix4x4 GetMatrix(int nameID) { Matrix4x4 value; INTERNAL_CALL_GetMatrixImpl(this, nameID, out value); return value; }
        public float[] GetFloatArray(int nameID) { return GetFloatArrayImpl(nameID); }
        public Vector4[] GetVectorArray(int nameID) { return GetVectorArrayImpl(nameID); }
        public Matrix4x4[] GetMatrixArray(int nameID) { return GetMatrixArrayImpl(nameID); }
        public void GetFloatArray(int nameID, List<float> values) { GetFloatArrayImplList(nameID, values); }
        public void GetVectorArray(int nameID, List<Vector4> values) { GetVectorArrayImplList(nameID, values); }
        public void GetMatrixArray(int nameID, List<Matrix4x4> values) { GetMatrixArrayImplList(nameID, values); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetFloatImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetVectorImpl(MaterialPropertyBlock self, int name, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetColorImpl(MaterialPropertyBlock self, int name, out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetMatrixImpl(MaterialPropertyBlock self, int name, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float[] GetFloatArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Vector4[] GetVectorArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Matrix4x4[] GetMatrixArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetFloatArrayImplList(int name, object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetVectorArrayImplList(int name, object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetMatrixArrayImplList(int name, object list);
    }

    public partial class Renderer
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPropertyBlock(MaterialPropertyBlock dest);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPropertyBlock(MaterialPropertyBlock properties);
        public void GetClosestReflectionProbes(List<QuarnEngine.Rendering.ReflectionProbeBlendInfo> result) { GetClosestReflectionProbesInternal(result); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetClosestReflectionProbesInternal(object result);
    }
}

namespace QuarnEngine.Rendering
{
    // A reflection probe a renderer blends, with its weight.
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public struct ReflectionProbeBlendInfo
    {
        public Object probe;
        public float weight;
    }
}
