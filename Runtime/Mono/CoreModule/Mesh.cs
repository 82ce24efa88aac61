// Meshes as scripts see them: channel arrays, submeshes and their indices, bounds,
// recalculation and upload. Channel arrays cross as managed arrays of value structs.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public enum MeshTopology
    {
        Triangles = 0,
        Quads = 2,
        Lines = 3,
        LineStrip = 4,
        Points = 5,
    }

    namespace Rendering
    {
        public enum IndexFormat
        {
            UInt16 = 0,
            UInt32 = 1,
        }
    }

    // Up to four bones and their weights for one vertex (32 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct BoneWeight
    {
        float m_Weight0, m_Weight1, m_Weight2, m_Weight3;
        int m_BoneIndex0, m_BoneIndex1, m_BoneIndex2, m_BoneIndex3;
        public float weight0 { get { return m_Weight0; } set { m_Weight0 = value; } }
        public float weight1 { get { return m_Weight1; } set { m_Weight1 = value; } }
        public float weight2 { get { return m_Weight2; } set { m_Weight2 = value; } }
        public float weight3 { get { return m_Weight3; } set { m_Weight3 = value; } }
        public int boneIndex0 { get { return m_BoneIndex0; } set { m_BoneIndex0 = value; } }
        public int boneIndex1 { get { return m_BoneIndex1; } set { m_BoneIndex1 = value; } }
        public int boneIndex2 { get { return m_BoneIndex2; } set { m_BoneIndex2 = value; } }
        public int boneIndex3 { get { return m_BoneIndex3; } set { m_BoneIndex3 = value; } }
    }

    // One input of Mesh.CombineMeshes; crosses to native code as 104 bytes.
    [StructLayout(LayoutKind.Sequential)]
    public struct CombineInstance
    {
        int m_MeshInstanceID;
        int m_SubMeshIndex;
        Matrix4x4 m_Transform;
        Vector4 m_LightmapScaleOffset;
        Vector4 m_RealtimeLightmapScaleOffset;

        public Mesh mesh
        {
            get { return m_MeshInstanceID != 0 ? Mesh.FromInstanceIDForCombine(m_MeshInstanceID) : null; }
            set { m_MeshInstanceID = value != null ? value.GetInstanceID() : 0; }
        }
        public int subMeshIndex { get { return m_SubMeshIndex; } set { m_SubMeshIndex = value; } }
        public Matrix4x4 transform { get { return m_Transform; } set { m_Transform = value; } }
        public Vector4 lightmapScaleOffset { get { return m_LightmapScaleOffset; } set { m_LightmapScaleOffset = value; } }
        public Vector4 realtimeLightmapScaleOffset { get { return m_RealtimeLightmapScaleOffset; } set { m_RealtimeLightmapScaleOffset = value; } }
    }

    public sealed partial class Mesh : Object
    {
        // Shader channels by index: 0 vertex, 1 normal, 2 colour, 3 to 6 texture
        // coordinates 0 to 3, 7 tangent.
        const int kVertex = 0, kNormal = 1, kColor = 2, kTexCoord0 = 3, kTangent = 7;

        public Mesh() { Internal_Create(this); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(Mesh self);

        public Bounds bounds
        {
            get { Bounds value; get_bounds_Injected(out value); return value; }
            set { set_bounds_Injected(ref value); }
        }

        public Vector3[] vertices { get { return GetChannel<Vector3>(kVertex, 3); } set { SetChannel(kVertex, false, 3, value); } }
        public Vector3[] normals { get { return GetChannel<Vector3>(kNormal, 3); } set { SetChannel(kNormal, false, 3, value); } }
        public Vector4[] tangents { get { return GetChannel<Vector4>(kTangent, 4); } set { SetChannel(kTangent, false, 4, value); } }
        public Vector2[] uv { get { return GetChannel<Vector2>(kTexCoord0, 2); } set { SetChannel(kTexCoord0, false, 2, value); } }
        public Vector2[] uv2 { get { return GetChannel<Vector2>(kTexCoord0 + 1, 2); } set { SetChannel(kTexCoord0 + 1, false, 2, value); } }
        public Color[] colors { get { return GetColors<Color>(false); } set { SetChannel(kColor, false, 4, value); } }
        public Color32[] colors32 { get { return GetColors<Color32>(true); } set { SetChannel(kColor, true, 4, value); } }
        public int[] triangles
        {
            get { return canAccess ? GetTrianglesImpl(-1, true) : new int[0]; }
            set { SetTriangles(value, 0); }
        }

        public int[] GetTriangles(int submesh) { return GetTriangles(submesh, true); }
        public int[] GetTriangles(int submesh, bool applyBaseVertex)
        {
            CheckSubMesh(submesh);
            return canAccess ? GetTrianglesImpl(submesh, applyBaseVertex) : new int[0];
        }
        public int[] GetIndices(int submesh) { return GetIndices(submesh, true); }
        public int[] GetIndices(int submesh, bool applyBaseVertex)
        {
            CheckSubMesh(submesh);
            return canAccess ? GetIndicesImpl(submesh, applyBaseVertex) : new int[0];
        }
        public void GetTriangles(List<int> triangles, int submesh) { GetTriangles(triangles, submesh, true); }
        public void GetTriangles(List<int> triangles, int submesh, bool applyBaseVertex)
        {
            if (triangles == null) throw new ArgumentNullException("triangles");
            CheckSubMesh(submesh);
            if (canAccess) GetTrianglesNonAllocImpl(triangles, submesh, applyBaseVertex); else triangles.Clear();
        }
        public void GetIndices(List<int> indices, int submesh) { GetIndices(indices, submesh, true); }
        public void GetIndices(List<int> indices, int submesh, bool applyBaseVertex)
        {
            if (indices == null) throw new ArgumentNullException("indices");
            CheckSubMesh(submesh);
            if (canAccess) GetIndicesNonAllocImpl(indices, submesh, applyBaseVertex); else indices.Clear();
        }
        public void GetBoneWeights(BoneWeight[] weights) { GetBoneWeightsNonAllocImpl(weights); }
        public void GetBindposes(Matrix4x4[] bindposes) { GetBindposesNonAllocImpl(bindposes); }
        public uint GetIndexStart(int submesh) { CheckSubMesh(submesh); return GetIndexStartImpl(submesh); }
        public uint GetIndexCount(int submesh) { CheckSubMesh(submesh); return GetIndexCountImpl(submesh); }
        public uint GetBaseVertex(int submesh) { CheckSubMesh(submesh); return GetBaseVertexImpl(submesh); }
        public MeshTopology GetTopology(int submesh) { CheckSubMesh(submesh); return (MeshTopology)GetTopologyImpl(submesh); }

        public void SetTriangles(int[] triangles, int submesh) { SetTriangles(triangles, submesh, true, 0); }
        public void SetTriangles(int[] triangles, int submesh, bool calculateBounds, int baseVertex)
        {
            SetIndices(triangles, MeshTopology.Triangles, submesh, calculateBounds, baseVertex);
        }
        public void SetIndices(int[] indices, MeshTopology topology, int submesh) { SetIndices(indices, topology, submesh, true, 0); }
        public void SetIndices(int[] indices, MeshTopology topology, int submesh, bool calculateBounds, int baseVertex)
        {
            if (!canAccess) { PrintErrorCantAccessChannel(kVertex); return; }
            SetIndicesImpl(submesh, (int)topology, indices, indices != null ? indices.Length : 0, calculateBounds, baseVertex);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern IntPtr GetNativeVertexBufferPtr(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern IntPtr GetNativeIndexBufferPtr();

        public void CombineMeshes(CombineInstance[] combine) { CombineMeshes(combine, true, true, false); }
        public void CombineMeshes(CombineInstance[] combine, bool mergeSubMeshes) { CombineMeshes(combine, mergeSubMeshes, true, false); }
        public void CombineMeshes(CombineInstance[] combine, bool mergeSubMeshes, bool useMatrices) { CombineMeshes(combine, mergeSubMeshes, useMatrices, false); }
        public void CombineMeshes(CombineInstance[] combine, bool mergeSubMeshes, bool useMatrices, bool hasLightmapData)
        {
            CombineMeshesImpl(combine, mergeSubMeshes, useMatrices, hasLightmapData);
        }

        // The mesh of an instance id, for CombineInstance.mesh.
        internal static Mesh FromInstanceIDForCombine(int instanceID) { return FromInstanceID(instanceID); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBoneWeightCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBindposeCount();
        public extern BoneWeight[] boneWeights
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearBlendShapes();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetBlendShapeName(int shapeIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBlendShapeIndex(string blendShapeName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBlendShapeFrameCount(int shapeIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBlendShapeFrameWeight(int shapeIndex, int frameIndex);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void GetBlendShapeFrameVertices(int shapeIndex, int frameIndex, Vector3[] deltaVertices, Vector3[] deltaNormals, Vector3[] deltaTangents);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void AddBlendShapeFrame(string shapeName, float frameWeight, Vector3[] deltaVertices, Vector3[] deltaNormals, Vector3[] deltaTangents);

        public void Clear() { ClearImpl(true); }
        public void Clear(bool keepVertexLayout) { ClearImpl(keepVertexLayout); }
        public void RecalculateBounds() { RecalculateBoundsImpl(); }
        public void RecalculateNormals() { RecalculateNormalsImpl(); }
        public void RecalculateTangents() { RecalculateTangentsImpl(); }
        public void MarkDynamic() { MarkDynamicImpl(); }
        public void UploadMeshData(bool markNoLongerReadable) { UploadMeshDataImpl(markNoLongerReadable); }

        void CheckSubMesh(int submesh)
        {
            if (submesh < 0 || submesh >= subMeshCount)
                throw new IndexOutOfRangeException("Specified sub mesh is out of range. Must be greater or equal to 0 and less than subMeshCount.");
        }

        T[] GetChannel<T>(int channel, int dimension)
        {
            if (!canAccess) { PrintErrorCantAccessChannel(channel); return new T[0]; }
            if (channel != kVertex && !HasChannel(channel)) return new T[0];
            return (T[])GetAllocArrayFromChannelImpl(channel, false, dimension);
        }
        T[] GetColors<T>(bool asBytes)
        {
            if (!canAccess) { PrintErrorCantAccessChannel(kColor); return new T[0]; }
            if (!HasChannel(kColor)) return new T[0];
            return (T[])GetAllocArrayFromChannelImpl(kColor, asBytes, 4);
        }
        void SetChannel(int channel, bool asBytes, int dimension, Array values)
        {
            if (!canAccess) { PrintErrorCantAccessChannel(channel); return; }
            SetArrayForChannelImpl(channel, asBytes, dimension, values, values != null ? values.Length : 0);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern bool HasChannel(int channel);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void PrintErrorCantAccessChannel(int channel);
        [MethodImpl(MethodImplOptions.InternalCall)] extern uint GetIndexStartImpl(int submesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern uint GetIndexCountImpl(int submesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern uint GetBaseVertexImpl(int submesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetTopologyImpl(int submesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Array GetAllocArrayFromChannelImpl(int channel, bool colorsAsBytes, int dimension);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetArrayFromChannelImpl(int channel, bool colorsAsBytes, int dimension, Array values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetArrayForChannelImpl(int channel, bool colorsAsBytes, int dimension, Array values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIndicesImpl(int submesh, int topology, int[] indices, int count, bool calculateBounds, int baseVertex);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int[] GetIndicesImpl(int submesh, bool applyBaseVertex);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int[] GetTrianglesImpl(int submesh, bool applyBaseVertex);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetTrianglesNonAllocImpl(List<int> values, int submesh, bool applyBaseVertex);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetIndicesNonAllocImpl(List<int> values, int submesh, bool applyBaseVertex);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBoneWeightsNonAllocImpl(BoneWeight[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBindposesNonAllocImpl(Matrix4x4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ClearImpl(bool keepVertexLayout);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecalculateBoundsImpl();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecalculateNormalsImpl();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecalculateTangentsImpl();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void MarkDynamicImpl();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void UploadMeshDataImpl(bool markNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_bounds_Injected(out Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_bounds_Injected(ref Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CombineMeshesImpl(CombineInstance[] combine, bool mergeSubMeshes, bool useMatrices, bool hasLightmapData);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Mesh FromInstanceID(int instanceID);
    }

    // A whole mesh placed into a static batch (108 bytes as it crosses).
    [StructLayout(LayoutKind.Sequential)]
    internal struct StaticBatchMeshInstance
    {
        public int meshInstanceID;
        public int unused;
        public int additionalVertexStreamsMeshInstanceID;
        public Matrix4x4 transform;
        public Vector4 lightmapScaleOffset;
        public Vector4 realtimeLightmapScaleOffset;
    }

    // One submesh of a static batch: its mesh, where that mesh's vertices start in the
    // combined vertex buffer, and its transform (80 bytes as it crosses).
    [StructLayout(LayoutKind.Sequential)]
    internal struct StaticBatchSubMeshInstance
    {
        public int meshInstanceID;
        public int vertexOffset;
        public int unused;
        public int subMeshIndex;
        public Matrix4x4 transform;
    }

    // Static batching's two steps: the combined vertices of whole meshes into a new
    // mesh, then the submeshes' indices into it.
    internal static class StaticBatchingHelper
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Mesh InternalCombineVertices(StaticBatchMeshInstance[] meshes, string meshName);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void InternalCombineIndices(StaticBatchSubMeshInstance[] submeshes, Mesh combinedMesh);
    }
}
