// Shaders as scripts see them: lookup by name, property and tag ids, the global
// maximum LOD and render pipeline, the global keywords and global property values,
// and the collections of variants to warm before they are first drawn.
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed partial class Shader : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Shader Find(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Shader FindBuiltin(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int PropertyToID(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int TagToID(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern string IDToTag(int name);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WarmupAllShaders();

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsKeywordEnabled(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void EnableKeyword(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DisableKeyword(string keyword);

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalFloatImpl(int name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalIntImpl(int name, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetGlobalVectorImpl(int name, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetGlobalColorImpl(int name, ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetGlobalMatrixImpl(int name, ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetGlobalFloatImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetGlobalIntImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetGlobalVectorImpl(int name, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetGlobalColorImpl(int name, out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetGlobalMatrixImpl(int name, out Matrix4x4 value);

        public static void SetGlobalFloat(string name, float value) { SetGlobalFloatImpl(PropertyToID(name), value); }
        public static void SetGlobalFloat(int nameID, float value) { SetGlobalFloatImpl(nameID, value); }
        public static void SetGlobalInt(string name, int value) { SetGlobalIntImpl(PropertyToID(name), value); }
        public static void SetGlobalInt(int nameID, int value) { SetGlobalIntImpl(nameID, value); }
        public static void SetGlobalVector(string name, Vector4 value) { INTERNAL_CALL_SetGlobalVectorImpl(PropertyToID(name), ref value); }
        public static void SetGlobalVector(int nameID, Vector4 value) { INTERNAL_CALL_SetGlobalVectorImpl(nameID, ref value); }
        public static void SetGlobalColor(string name, Color value) { INTERNAL_CALL_SetGlobalColorImpl(PropertyToID(name), ref value); }
        public static void SetGlobalColor(int nameID, Color value) { INTERNAL_CALL_SetGlobalColorImpl(nameID, ref value); }
        public static void SetGlobalMatrix(string name, Matrix4x4 value) { INTERNAL_CALL_SetGlobalMatrixImpl(PropertyToID(name), ref value); }
        public static void SetGlobalMatrix(int nameID, Matrix4x4 value) { INTERNAL_CALL_SetGlobalMatrixImpl(nameID, ref value); }
        public static float GetGlobalFloat(string name) { return GetGlobalFloatImpl(PropertyToID(name)); }
        public static float GetGlobalFloat(int nameID) { return GetGlobalFloatImpl(nameID); }
        public static int GetGlobalInt(string name) { return GetGlobalIntImpl(PropertyToID(name)); }
        public static int GetGlobalInt(int nameID) { return GetGlobalIntImpl(nameID); }
        public static Vector4 GetGlobalVector(string name) { return GetGlobalVector(PropertyToID(name)); }
        public static Vector4 GetGlobalVector(int nameID) { Vector4 value; INTERNAL_CALL_GetGlobalVectorImpl(nameID, out value); return value; }
        public static Color GetGlobalColor(string name) { return GetGlobalColor(PropertyToID(name)); }
        public static Color GetGlobalColor(int nameID) { Color value; INTERNAL_CALL_GetGlobalColorImpl(nameID, out value); return value; }
        public static Matrix4x4 GetGlobalMatrix(string name) { return GetGlobalMatrix(PropertyToID(name)); }
        public static Matrix4x4 GetGlobalMatrix(int nameID) { Matrix4x4 value; INTERNAL_CALL_GetGlobalMatrixImpl(nameID, out value); return value; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalTextureImpl(int name, Texture value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Texture GetGlobalTextureImpl(int name);
        public static void SetGlobalTexture(string name, Texture value) { SetGlobalTextureImpl(PropertyToID(name), value); }
        public static void SetGlobalTexture(int nameID, Texture value) { SetGlobalTextureImpl(nameID, value); }
        public static void SetGlobalBuffer(string name, ComputeBuffer buffer) { SetGlobalBuffer(PropertyToID(name), buffer); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGlobalBuffer(int nameID, ComputeBuffer buffer);
        public static Texture GetGlobalTexture(string name) { return GetGlobalTextureImpl(PropertyToID(name)); }
        public static Texture GetGlobalTexture(int nameID) { return GetGlobalTextureImpl(nameID); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalFloatArrayImpl(int name, float[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalVectorArrayImpl(int name, Vector4[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalMatrixArrayImpl(int name, Matrix4x4[] values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float[] GetGlobalFloatArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Vector4[] GetGlobalVectorArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Matrix4x4[] GetGlobalMatrixArrayImpl(int name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetGlobalFloatArrayImplList(int name, object list);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetGlobalVectorArrayImplList(int name, object list);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetGlobalMatrixArrayImplList(int name, object list);

        // The setters take the count from the caller; past the array's end it is cut.
        public static void SetGlobalFloatArray(string name, float[] values) { SetGlobalFloatArray(PropertyToID(name), values); }
        public static void SetGlobalFloatArray(int nameID, float[] values) { SetGlobalFloatArrayImpl(nameID, values, values == null ? 0 : values.Length); }
        public static void SetGlobalFloatArray(int nameID, List<float> values) { SetGlobalFloatArray(nameID, values == null ? null : values.ToArray()); }
        public static void SetGlobalVectorArray(string name, Vector4[] values) { SetGlobalVectorArray(PropertyToID(name), values); }
        public static void SetGlobalVectorArray(int nameID, Vector4[] values) { SetGlobalVectorArrayImpl(nameID, values, values == null ? 0 : values.Length); }
        public static void SetGlobalVectorArray(int nameID, List<Vector4> values) { SetGlobalVectorArray(nameID, values == null ? null : values.ToArray()); }
        public static void SetGlobalMatrixArray(string name, Matrix4x4[] values) { SetGlobalMatrixArray(PropertyToID(name), values); }
        public static void SetGlobalMatrixArray(int nameID, Matrix4x4[] values) { SetGlobalMatrixArrayImpl(nameID, values, values == null ? 0 : values.Length); }
        public static float[] GetGlobalFloatArray(string name) { return GetGlobalFloatArrayImpl(PropertyToID(name)); }
        public static float[] GetGlobalFloatArray(int nameID) { return GetGlobalFloatArrayImpl(nameID); }
        public static Vector4[] GetGlobalVectorArray(string name) { return GetGlobalVectorArrayImpl(PropertyToID(name)); }
        public static Vector4[] GetGlobalVectorArray(int nameID) { return GetGlobalVectorArrayImpl(nameID); }
        public static Matrix4x4[] GetGlobalMatrixArray(string name) { return GetGlobalMatrixArrayImpl(PropertyToID(name)); }
        public static Matrix4x4[] GetGlobalMatrixArray(int nameID) { return GetGlobalMatrixArrayImpl(nameID); }
        public static void GetGlobalFloatArray(int nameID, List<float> values) { GetGlobalFloatArrayImplList(nameID, values); }
        public static void GetGlobalVectorArray(int nameID, List<Vector4> values) { GetGlobalVectorArrayImplList(nameID, values); }
        public static void GetGlobalMatrixArray(int nameID, List<Matrix4x4> values) { GetGlobalMatrixArrayImplList(nameID, values); }

        internal extern int disableBatching { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    public sealed partial class ShaderVariantCollection : Object
    {
        public struct ShaderVariant
        {
            public Shader shader;
            public int passType;
            public string[] keywords;

            public ShaderVariant(Shader shader, int passType, params string[] keywords)
            {
                this.shader = shader;
                this.passType = passType;
                this.keywords = keywords;
                Internal_CheckVariant(shader, passType, keywords);
            }

            [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CheckVariant(Shader shader, int passType, string[] keywords);
        }

        public ShaderVariantCollection() { Internal_Create(this); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(ShaderVariantCollection self);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WarmUp();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();

        [MethodImpl(MethodImplOptions.InternalCall)] extern bool AddInternal(Shader shader, int passType, string[] keywords);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool RemoveInternal(Shader shader, int passType, string[] keywords);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool ContainsInternal(Shader shader, int passType, string[] keywords);

        public bool Add(ShaderVariant variant) { return AddInternal(variant.shader, variant.passType, variant.keywords); }
        public bool Remove(ShaderVariant variant) { return RemoveInternal(variant.shader, variant.passType, variant.keywords); }
        public bool Contains(ShaderVariant variant) { return ContainsInternal(variant.shader, variant.passType, variant.keywords); }
    }
}
