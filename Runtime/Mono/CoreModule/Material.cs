// Materials as scripts make and change them: a shader, its passes, keywords, tags and
// property values, named by the ids Shader.PropertyToID gives.
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public partial class Material : Object
    {
        public Material(Shader shader) { Internal_CreateWithShader(this, shader); }
        public Material(Material source) { Internal_CreateWithMaterial(this, source); }
        // No longer supported: logs an error and makes a material of the error shader.
        public Material(string contents) { Internal_CreateWithString(this, contents); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateWithShader(Material self, Shader shader);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateWithMaterial(Material self, Material source);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateWithString(Material self, string contents);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetPassName(int pass);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int FindPass(string passName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetPass(int pass);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetShaderPassEnabled(string passName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetShaderPassEnabled(string passName, bool enabled);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EnableKeyword(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DisableKeyword(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsKeywordEnabled(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetOverrideTag(string tag, string value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetTag(string tag, bool searchFallbacks, string defaultValue);
        public string GetTag(string tag, bool searchFallbacks) { return GetTag(tag, searchFallbacks, ""); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CopyPropertiesFromMaterial(Material source);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Lerp(Material start, Material end, float t);

        [MethodImpl(MethodImplOptions.InternalCall)] extern bool HasProperty(int nameID);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatImpl(int name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIntImpl(int name, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetFloatImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetIntImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_SetColorImpl(int name, ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_SetVectorImpl(int name, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_GetColorImpl(int name, out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_GetVectorImpl(int name, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_SetMatrixImpl(int name, ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_GetMatrixImpl(int name, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTextureImpl(int name, Texture value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Texture GetTextureImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_SetTextureOffsetImpl(int name, ref Vector2 offset);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_SetTextureScaleImpl(int name, ref Vector2 scale);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_CALL_GetTextureScaleAndOffsetImpl(int name, out Vector4 scaleAndOffset);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatArrayImpl(int name, float[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVectorArrayImpl(int name, Vector4[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColorArrayImpl(int name, Color[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMatrixArrayImpl(int name, Matrix4x4[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float[] GetFloatArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Vector4[] GetVectorArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Color[] GetColorArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Matrix4x4[] GetMatrixArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetFloatArrayImplList(int name, object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetVectorArrayImplList(int name, object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetColorArrayImplList(int name, object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetMatrixArrayImplList(int name, object list);

        public bool HasProperty(string name) { return HasProperty(Shader.PropertyToID(name)); }
        public void SetFloat(string name, float value) { SetFloatImpl(Shader.PropertyToID(name), value); }
        public void SetFloat(int nameID, float value) { SetFloatImpl(nameID, value); }
        public void SetInt(string name, int value) { SetIntImpl(Shader.PropertyToID(name), value); }
        public void SetInt(int nameID, int value) { SetIntImpl(nameID, value); }
        public float GetFloat(string name) { return GetFloatImpl(Shader.PropertyToID(name)); }
        public float GetFloat(int nameID) { return GetFloatImpl(nameID); }
        public int GetInt(string name) { return GetIntImpl(Shader.PropertyToID(name)); }
        public int GetInt(int nameID) { return GetIntImpl(nameID); }
        public void SetColor(string name, Color value) { INTERNAL_CALL_SetColorImpl(Shader.PropertyToID(name), ref value); }
        public void SetColor(int nameID, Color value) { INTERNAL_CALL_SetColorImpl(nameID, ref value); }
        public Color GetColor(string name) { return GetColor(Shader.PropertyToID(name)); }
        public Color GetColor(int nameID) { Color value; INTERNAL_CALL_GetColorImpl(nameID, out value); return value; }
        public void SetVector(string name, Vector4 value) { INTERNAL_CALL_SetVectorImpl(Shader.PropertyToID(name), ref value); }
        public void SetVector(int nameID, Vector4 value) { INTERNAL_CALL_SetVectorImpl(nameID, ref value); }
        public Vector4 GetVector(string name) { return GetVector(Shader.PropertyToID(name)); }
        public Vector4 GetVector(int nameID) { Vector4 value; INTERNAL_CALL_GetVectorImpl(nameID, out value); return value; }
        public void SetMatrix(string name, Matrix4x4 value) { INTERNAL_CALL_SetMatrixImpl(Shader.PropertyToID(name), ref value); }
        public void SetMatrix(int nameID, Matrix4x4 value) { INTERNAL_CALL_SetMatrixImpl(nameID, ref value); }
        public Matrix4x4 GetMatrix(string name) { return GetMatrix(Shader.PropertyToID(name)); }
        public Matrix4x4 GetMatrix(int nameID) { Matrix4x4 value; INTERNAL_CALL_GetMatrixImpl(nameID, out value); return value; }
        public void SetTexture(string name, Texture value) { SetTextureImpl(Shader.PropertyToID(name), value); }
        public void SetTexture(int nameID, Texture value) { SetTextureImpl(nameID, value); }
        public void SetBuffer(string name, ComputeBuffer value) { SetBufferImpl(Shader.PropertyToID(name), value); }
        public void SetBuffer(int nameID, ComputeBuffer value) { SetBufferImpl(nameID, value); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBufferImpl(int name, ComputeBuffer value);
        public Texture GetTexture(string name) { return GetTextureImpl(Shader.PropertyToID(name)); }
        public Texture GetTexture(int nameID) { return GetTextureImpl(nameID); }
        public void SetTextureOffset(string name, Vector2 value) { INTERNAL_CALL_SetTextureOffsetImpl(Shader.PropertyToID(name), ref value); }
        public void SetTextureScale(string name, Vector2 value) { INTERNAL_CALL_SetTextureScaleImpl(Shader.PropertyToID(name), ref value); }
        public Vector2 GetTextureOffset(string name)
        {
            Vector4 st; INTERNAL_CALL_GetTextureScaleAndOffsetImpl(Shader.PropertyToID(name), out st); return new Vector2(st.z, st.w);
        }
        public Vector2 GetTextureScale(string name)
        {
            Vector4 st; INTERNAL_CALL_GetTextureScaleAndOffsetImpl(Shader.PropertyToID(name), out st); return new Vector2(st.x, st.y);
        }

        // The setters take the count from the caller; past the array's end it is cut.
        public void SetFloatArray(string name, float[] values) { SetFloatArrayImpl(Shader.PropertyToID(name), values, values == null ? 0 : values.Length); }
        public void SetVectorArray(string name, Vector4[] values) { SetVectorArrayImpl(Shader.PropertyToID(name), values, values == null ? 0 : values.Length); }
        public void SetColorArray(string name, Color[] values) { SetColorArrayImpl(Shader.PropertyToID(name), values, values == null ? 0 : values.Length); }
        public void SetMatrixArray(string name, Matrix4x4[] values) { SetMatrixArrayImpl(Shader.PropertyToID(name), values, values == null ? 0 : values.Length); }
        public float[] GetFloatArray(string name) { return GetFloatArrayImpl(Shader.PropertyToID(name)); }
        public Vector4[] GetVectorArray(string name) { return GetVectorArrayImpl(Shader.PropertyToID(name)); }
        public Color[] GetColorArray(string name) { return GetColorArrayImpl(Shader.PropertyToID(name)); }
        public Matrix4x4[] GetMatrixArray(string name) { return GetMatrixArrayImpl(Shader.PropertyToID(name)); }
        public void GetFloatArray(string name, List<float> values) { GetFloatArrayImplList(Shader.PropertyToID(name), values); }
        public void GetVectorArray(string name, List<Vector4> values) { GetVectorArrayImplList(Shader.PropertyToID(name), values); }
        public void GetColorArray(string name, List<Color> values) { GetColorArrayImplList(Shader.PropertyToID(name), values); }
        public void GetMatrixArray(string name, List<Matrix4x4> values) { GetMatrixArrayImplList(Shader.PropertyToID(name), values); }
    }
}
