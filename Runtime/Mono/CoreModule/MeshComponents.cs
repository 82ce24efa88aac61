// The components that draw meshes (the filter that names the mesh and the renderer
// that draws it) and the line and trail strips.
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public partial class Renderer : Component
    {
        public Bounds bounds { get { Bounds value; get_bounds_Injected(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_bounds_Injected(out Bounds value);
        public Material material { get { return GetMaterial(); } set { SetMaterial(value); } }
        public Material sharedMaterial { get { return GetSharedMaterial(); } set { SetMaterial(value); } }
        public Material[] materials { get { return GetMaterialArray(); } set { SetMaterialArray(value); } }
        public Material[] sharedMaterials { get { return GetSharedMaterialArray(); } set { SetMaterialArray(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern Material GetMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] extern Material GetSharedMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] extern Material[] GetMaterialArray();
        [MethodImpl(MethodImplOptions.InternalCall)] extern Material[] GetSharedMaterialArray();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMaterial(Material m);
        void SetMaterialArray(Material[] m)
        {
            if (m == null) throw new System.NullReferenceException("material array is null");
            SetMaterialArrayImpl(m);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMaterialArrayImpl(Material[] m);
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetStaticBatchInfo(int firstSubMesh, int subMeshCount);
        public extern bool isPartOfStaticBatch
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        public Matrix4x4 worldToLocalMatrix { get { Matrix4x4 value; get_worldToLocalMatrix_Injected(out value); return value; } }
        public Matrix4x4 localToWorldMatrix { get { Matrix4x4 value; get_localToWorldMatrix_Injected(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_worldToLocalMatrix_Injected(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_localToWorldMatrix_Injected(out Matrix4x4 value);
        public extern Transform probeAnchor
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public int lightmapIndex { get { return GetLightmapIndex(0); } set { SetLightmapIndex(value, 0); } }
        public int realtimeLightmapIndex { get { return GetLightmapIndex(1); } set { SetLightmapIndex(value, 1); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetLightmapIndex(int lightmapType);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLightmapIndex(int index, int lightmapType);
        public Vector4 lightmapScaleOffset
        {
            get { Vector4 value; GetLightmapST_Injected(0, out value); return value; }
            set { SetStaticLightmapST_Injected(ref value); }
        }
        public Vector4 realtimeLightmapScaleOffset
        {
            get { Vector4 value; GetLightmapST_Injected(1, out value); return value; }
            set { SetLightmapST_Injected(ref value, 1); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLightmapST_Injected(int lightmapType, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLightmapST_Injected(ref Vector4 st, int lightmapType);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStaticLightmapST_Injected(ref Vector4 st);
    }

    public sealed partial class MeshFilter : Component
    {
    }

    public sealed partial class MeshRenderer : Renderer
    {
    }

    // A strip through a list of points.
    public sealed partial class LineRenderer : Renderer
    {
        // Sets the first positions (as many as the array and the line hold).
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPositions(Vector3[] positions);
        // Copies what fits and returns the number copied.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPositions(Vector3[] positions);
        public extern Gradient colorGradient
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public void SetPosition(int index, Vector3 position) { SetPosition_Injected(index, ref position); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPosition_Injected(int index, ref Vector3 position);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Simplify(float tolerance);
        public extern bool useWorldSpace
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public Color startColor
        {
            get { Color ret; get_startColor_Injected(out ret); return ret; }
            set { set_startColor_Injected(ref value); }
        }
        public Color endColor
        {
            get { Color ret; get_endColor_Injected(out ret); return ret; }
            set { set_endColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_startColor_Injected(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_startColor_Injected(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_endColor_Injected(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_endColor_Injected(ref Color value);
        public Vector3 GetPosition(int index) { Vector3 ret; GetPosition_Injected(index, out ret); return ret; }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPosition_Injected(int index, out Vector3 ret);
    }

    // A strip behind a moving object, its points oldest first.
    public sealed partial class TrailRenderer : Renderer
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPositions(Vector3[] positions);
        public extern Gradient colorGradient
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();
        public extern int numCornerVertices
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public Color startColor
        {
            get { Color ret; get_startColor_Injected(out ret); return ret; }
            set { set_startColor_Injected(ref value); }
        }
        public Color endColor
        {
            get { Color ret; get_endColor_Injected(out ret); return ret; }
            set { set_endColor_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_startColor_Injected(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_startColor_Injected(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_endColor_Injected(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_endColor_Injected(ref Color value);
        public Vector3 GetPosition(int index) { Vector3 ret; GetPosition_Injected(index, out ret); return ret; }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPosition_Injected(int index, out Vector3 ret);
    }

    // A mesh drawn deformed by its bones.
    public sealed partial class SkinnedMeshRenderer : Renderer
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBlendShapeWeight(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBlendShapeWeight(int index, float value);
        public Bounds localBounds
        {
            get { Bounds ret; GetLocalAABB_Injected(out ret); return ret; }
            set { SetLocalAABB_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLocalAABB_Injected(out Bounds ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLocalAABB_Injected(ref Bounds value);
        // The current pose into mesh, relative to this renderer's transform.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BakeMesh(Mesh mesh);
    }

    // A camera-facing cut-out drawn from its asset.
    public sealed partial class BillboardRenderer : Renderer
    {
    }

    // The cut-out's size, corners, triangles, images and material.
    public sealed partial class BillboardAsset : Object
    {
        public BillboardAsset() { Internal_Create(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(BillboardAsset self);
        public extern float width
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Vector4[] GetImageTexCoords();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Vector2[] GetVertices();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ushort[] GetIndices();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetImageTexCoords(Vector4[] imageTexCoords);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetVertices(Vector2[] vertices);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIndices(ushort[] indices);
        // The list forms: the getters refill the list, the setters read it up to its count.
        public void GetImageTexCoords(List<Vector4> imageTexCoords) { GetImageTexCoordsInternal(imageTexCoords); }
        public void GetVertices(List<Vector2> vertices) { GetVerticesInternal(vertices); }
        public void GetIndices(List<ushort> indices) { GetIndicesInternal(indices); }
        public void SetImageTexCoords(List<Vector4> imageTexCoords) { SetImageTexCoordsInternalList(imageTexCoords); }
        public void SetVertices(List<Vector2> vertices) { SetVerticesInternalList(vertices); }
        public void SetIndices(List<ushort> indices) { SetIndicesInternalList(indices); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetImageTexCoordsInternal(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetVerticesInternal(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetIndicesInternal(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetImageTexCoordsInternalList(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVerticesInternalList(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIndicesInternalList(object list);
        // The image table, the size and the camera's billboard basis, for drawing by hand.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MakeMaterialProperties(MaterialPropertyBlock properties, Camera camera);
    }

    public static class RendererExtensions
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void UpdateGIMaterialsForRenderer(Renderer renderer);
        public static void UpdateGIMaterials(this Renderer renderer) { UpdateGIMaterialsForRenderer(renderer); }
    }
}
