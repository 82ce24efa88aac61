using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // One tree on a terrain: 40 bytes, as the terrain stores it. The position is
    // terrain-relative, each component 0 ... 1.
    [StructLayout(LayoutKind.Sequential)]
    public struct TreeInstance
    {
        public Vector3 position;
        public float widthScale;
        public float heightScale;
        public float rotation;
        public Color32 color;
        public Color32 lightmapColor;
        public int prototypeIndex;
        // The tree pass's scratch value.
        internal float temporaryDistance;
    }

    // One tree kind: its prefab and how far it bends in the wind.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class TreePrototype
    {
        internal GameObject m_Prefab;
        internal float m_BendFactor;

        public GameObject prefab { get { return m_Prefab; } set { m_Prefab = value; } }
        public float bendFactor { get { return m_BendFactor; } set { m_BendFactor = value; } }
    }

    // One detail layer: a mesh prototype or a grass texture, its size ranges and colours.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class DetailPrototype
    {
        internal GameObject m_Prototype;
        internal Texture2D m_PrototypeTexture;
        internal Color m_HealthyColor = new Color(67.0f / 255.0f, 249.0f / 255.0f, 42.0f / 255.0f, 1.0f);
        internal Color m_DryColor = new Color(205.0f / 255.0f, 188.0f / 255.0f, 26.0f / 255.0f, 1.0f);
        internal float m_MinWidth = 1.0f;
        internal float m_MaxWidth = 2.0f;
        internal float m_MinHeight = 1.0f;
        internal float m_MaxHeight = 2.0f;
        internal float m_NoiseSpread = 10.0f;
        internal float m_BendFactor = 1.0f;
        internal int m_RenderMode = 2;
        internal int m_UsePrototypeMesh;

        public GameObject prototype { get { return m_Prototype; } set { m_Prototype = value; } }
        public Texture2D prototypeTexture { get { return m_PrototypeTexture; } set { m_PrototypeTexture = value; } }
        public float minWidth { get { return m_MinWidth; } set { m_MinWidth = value; } }
        public float maxWidth { get { return m_MaxWidth; } set { m_MaxWidth = value; } }
        public float minHeight { get { return m_MinHeight; } set { m_MinHeight = value; } }
        public float maxHeight { get { return m_MaxHeight; } set { m_MaxHeight = value; } }
        public float noiseSpread { get { return m_NoiseSpread; } set { m_NoiseSpread = value; } }
        public float bendFactor { get { return m_BendFactor; } set { m_BendFactor = value; } }
        public Color healthyColor { get { return m_HealthyColor; } set { m_HealthyColor = value; } }
        public Color dryColor { get { return m_DryColor; } set { m_DryColor = value; } }
        public int renderMode { get { return m_RenderMode; } set { m_RenderMode = value; } }
        public bool usePrototypeMesh { get { return m_UsePrototypeMesh != 0; } set { m_UsePrototypeMesh = value ? 1 : 0; } }
    }

    // One splat layer: its textures and tiling.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class SplatPrototype
    {
        internal Texture2D m_Texture;
        internal Texture2D m_NormalMap;
        internal Vector2 m_TileSize = new Vector2(15.0f, 15.0f);
        internal Vector2 m_TileOffset = new Vector2(0.0f, 0.0f);
        internal Vector4 m_SpecularMetallic = new Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        internal float m_Smoothness;

        public Texture2D texture { get { return m_Texture; } set { m_Texture = value; } }
        public Texture2D normalMap { get { return m_NormalMap; } set { m_NormalMap = value; } }
        public Vector2 tileSize { get { return m_TileSize; } set { m_TileSize = value; } }
        public Vector2 tileOffset { get { return m_TileOffset; } set { m_TileOffset = value; } }
        public Color specular { get { return new Color(m_SpecularMetallic.x, m_SpecularMetallic.y, m_SpecularMetallic.z, m_SpecularMetallic.w); } set { m_SpecularMetallic = new Vector4(value.r, value.g, value.b, m_SpecularMetallic.w); } }
        public float metallic { get { return m_SpecularMetallic.w; } set { m_SpecularMetallic.w = value; } }
        public float smoothness { get { return m_Smoothness; } set { m_Smoothness = value; } }
    }

    // The terrain asset: its heightmap, splat layers, detail layers and trees. The
    // rectangle and index arguments are checked here before they reach the native side,
    // which checks them again against the stored sizes.
    public sealed class TerrainData : Object
    {
        // The indices of the boundary table.
        const int kMaximumResolution = 0;
        const int kMinimumDetailResolutionPerPatch = 1;
        const int kMaximumDetailResolutionPerPatch = 2;
        const int kMaximumDetailPatchCount = 3;
        const int kMinimumAlphamapResolution = 4;
        const int kMaximumAlphamapResolution = 5;
        const int kMinimumBaseMapResolution = 6;
        const int kMaximumBaseMapResolution = 7;

        public TerrainData() { Internal_Create(this); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBoundaryValue(int type);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(TerrainData terrainData);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern bool HasUser(GameObject user);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void AddUser(GameObject user);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void RemoveUser(GameObject user);

        // The heightmap.
        public extern int heightmapWidth { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int heightmapHeight { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public int heightmapResolution
        {
            get { return internalHeightmapResolution; }
            set { internalHeightmapResolution = Math.Min(Math.Max(value, 0), GetBoundaryValue(kMaximumResolution)); }
        }
        internal extern int internalHeightmapResolution { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Vector3 heightmapScale { get { Vector3 value; get_heightmapScale_Injected(out value); return value; } }
        public Vector3 size
        {
            get { Vector3 value; get_size_Injected(out value); return value; }
            set { set_size_Injected(ref value); }
        }
        public Bounds bounds { get { Bounds value; get_bounds_Injected(out value); return value; } }
        public extern float thickness { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetHeight(int x, int y);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetInterpolatedHeight(float x, float y);
        public float[,] GetHeights(int xBase, int yBase, int width, int height)
        {
            CheckRectangle(xBase, yBase, width, height, heightmapWidth, heightmapHeight);
            return Internal_GetHeights(xBase, yBase, width, height);
        }
        public void SetHeights(int xBase, int yBase, float[,] heights)
        {
            if (heights == null)
                throw new ArgumentNullException("heights");
            CheckRectangle(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heightmapWidth, heightmapHeight);
            Internal_SetHeights(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }
        public void SetHeightsDelayLOD(int xBase, int yBase, float[,] heights)
        {
            if (heights == null)
                throw new ArgumentNullException("heights");
            CheckRectangle(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heightmapWidth, heightmapHeight);
            Internal_SetHeightsDelayLOD(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSteepness(float x, float y);
        public Vector3 GetInterpolatedNormal(float x, float y) { Vector3 value; GetInterpolatedNormal_Injected(x, y, out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int GetAdjustedSize(int size);

        // Waving grass.
        public extern float wavingGrassStrength { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float wavingGrassAmount { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float wavingGrassSpeed { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Color wavingGrassTint
        {
            get { Color value; get_wavingGrassTint_Injected(out value); return value; }
            set { set_wavingGrassTint_Injected(ref value); }
        }

        // Details.
        public extern int detailWidth { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int detailHeight { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int detailResolution { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal extern int detailResolutionPerPatch { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public void SetDetailResolution(int detailResolution, int resolutionPerPatch)
        {
            if (detailResolution < 0)
                throw new ArgumentException("Detail resolution must not be negative.", "detailResolution");
            if (resolutionPerPatch < GetBoundaryValue(kMinimumDetailResolutionPerPatch) || resolutionPerPatch > GetBoundaryValue(kMaximumDetailResolutionPerPatch))
                throw new ArgumentException("Resolution per patch must be between " + GetBoundaryValue(kMinimumDetailResolutionPerPatch) + " and " +
                    GetBoundaryValue(kMaximumDetailResolutionPerPatch) + ".", "resolutionPerPatch");
            int patchCount = Math.Min(detailResolution / resolutionPerPatch, GetBoundaryValue(kMaximumDetailPatchCount));
            Internal_SetDetailResolution(patchCount, resolutionPerPatch);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void ResetDirtyDetails();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RefreshPrototypes();
        public extern DetailPrototype[] detailPrototypes { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int[] GetSupportedLayers(int xBase, int yBase, int totalWidth, int totalHeight);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int[,] GetDetailLayer(int xBase, int yBase, int width, int height, int layer);
        public void SetDetailLayer(int xBase, int yBase, int layer, int[,] details)
        {
            if (details == null)
                throw new ArgumentNullException("details");
            Internal_SetDetailLayer(xBase, yBase, details.GetLength(1), details.GetLength(0), layer, details);
        }

        // Trees.
        public TreeInstance[] treeInstances
        {
            get { return Internal_GetTreeInstances(); }
            set { Internal_SetTreeInstances(value); }
        }
        public TreeInstance GetTreeInstance(int index)
        {
            if (index < 0 || index >= treeInstanceCount)
                throw new ArgumentOutOfRangeException("index");
            TreeInstance value;
            Internal_GetTreeInstance_Injected(index, out value);
            return value;
        }
        // Changes a tree's scales, rotation and colours; its prototype and position stay.
        public void SetTreeInstance(int index, TreeInstance instance) { SetTreeInstance_Injected(index, ref instance); }
        public extern int treeInstanceCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern TreePrototype[] treePrototypes { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void RemoveTreePrototype(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void RecalculateTreePositions();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void RemoveDetailPrototype(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern bool NeedUpgradeScaledTreePrototypes();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void UpgradeScaledTreePrototype();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void AddTree(ref TreeInstance tree);
        internal int RemoveTrees(Vector2 position, float radius, int prototypeIndex) { return RemoveTrees_Injected(ref position, radius, prototypeIndex); }

        // Splat layers and alphamaps.
        public extern int alphamapLayers { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public float[,,] GetAlphamaps(int x, int y, int width, int height)
        {
            CheckRectangle(x, y, width, height, alphamapWidth, alphamapHeight);
            return Internal_GetAlphamaps(x, y, width, height);
        }
        public void SetAlphamaps(int x, int y, float[,,] map)
        {
            if (map == null)
                throw new ArgumentNullException("map");
            if (map.GetLength(2) != alphamapLayers)
                throw new ArgumentException("Float array size wrong (layers should be " + alphamapLayers + ")");
            CheckRectangle(x, y, map.GetLength(1), map.GetLength(0), alphamapWidth, alphamapHeight);
            Internal_SetAlphamaps(x, y, map.GetLength(1), map.GetLength(0), map);
        }
        internal float GetAlphamapResolution() { return GetAlphamapResolutionInternal(); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetAlphamapResolutionInternal();
        public int alphamapResolution
        {
            get { return Internal_alphamapResolution; }
            set { Internal_alphamapResolution = Math.Min(Math.Max(value, GetBoundaryValue(kMinimumAlphamapResolution)), GetBoundaryValue(kMaximumAlphamapResolution)); }
        }
        public int alphamapWidth { get { return alphamapResolution; } }
        public int alphamapHeight { get { return alphamapResolution; } }
        public int baseMapResolution
        {
            get { return Internal_baseMapResolution; }
            set { Internal_baseMapResolution = Math.Min(Math.Max(value, GetBoundaryValue(kMinimumBaseMapResolution)), GetBoundaryValue(kMaximumBaseMapResolution)); }
        }
        internal extern int Internal_alphamapResolution { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        internal extern int Internal_baseMapResolution { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void RecalculateBasemapIfDirty();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetBasemapDirty(bool dirty);
        public Texture2D GetAlphamapTexture(int index)
        {
            if (index < 0 || index >= alphamapTextureCount)
                throw new ArgumentException("Invalid alphamap index");
            return Internal_GetAlphamapTexture(index);
        }
        Texture2D Internal_GetAlphamapTexture(int index) { return GetAlphamapTexture(this, index); }
        public extern int alphamapTextureCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public Texture2D[] alphamapTextures
        {
            get
            {
                var textures = new Texture2D[alphamapTextureCount];
                for (int i = 0; i < textures.Length; ++i)
                    textures[i] = GetAlphamapTexture(i);
                return textures;
            }
        }
        public extern SplatPrototype[] splatPrototypes { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        static void CheckRectangle(int x, int y, int width, int height, int limitX, int limitY)
        {
            if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > limitX || y + height > limitY)
                throw new ArgumentException("The rectangle " + x + ", " + y + ", " + width + " x " + height + " lies outside " + limitX + " x " + limitY + ".");
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_heightmapScale_Injected(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_Injected(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_Injected(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_bounds_Injected(out Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float[,] Internal_GetHeights(int xBase, int yBase, int width, int height);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetHeights(int xBase, int yBase, int width, int height, float[,] heights);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetHeightsDelayLOD(int xBase, int yBase, int width, int height, float[,] heights);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetInterpolatedNormal_Injected(float x, float y, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_wavingGrassTint_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_wavingGrassTint_Injected(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetDetailResolution(int patchCount, int resolutionPerPatch);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetDetailLayer(int xBase, int yBase, int totalWidth, int totalHeight, int detailIndex, int[,] data);
        [MethodImpl(MethodImplOptions.InternalCall)] extern TreeInstance[] Internal_GetTreeInstances();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetTreeInstances(TreeInstance[] instances);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_GetTreeInstance_Injected(int index, out TreeInstance value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTreeInstance_Injected(int index, ref TreeInstance instance);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int RemoveTrees_Injected(ref Vector2 position, float radius, int prototypeIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float[,,] Internal_GetAlphamaps(int x, int y, int width, int height);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetAlphamaps(int x, int y, int width, int height, float[,,] map);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Texture2D GetAlphamapTexture(TerrainData self, int index);
    }
}
