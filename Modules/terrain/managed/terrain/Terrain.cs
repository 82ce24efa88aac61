using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using QuarnEngine.Rendering;

namespace QuarnEngine
{
    // A terrain placing its TerrainData in the scene at its GameObject's position, with
    // the per-instance drawing settings. Values written here take effect when the
    // terrain next draws.
    public sealed class Terrain : Behaviour
    {
        // The first terrain of the active list, null when there is none.
        public static extern Terrain activeTerrain { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern Terrain[] activeTerrains { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        // A GameObject "Terrain" with a Transform and a Terrain placing the data.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern GameObject CreateTerrainGameObject(TerrainData assignTerrain);

        // The data it places and the surface materials.
        public extern TerrainData terrainData { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Material materialTemplate { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int materialType { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float legacyShininess { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        // Trees.
        public extern float treeDistance { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float treeBillboardDistance { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float treeCrossFadeLength { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int treeMaximumFullLODCount { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float treeLODBiasMultiplier { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        // Details.
        public extern float detailObjectDistance { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float detailObjectDensity { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool collectDetailPatches { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        // Heightmap drawing.
        public extern float heightmapPixelError { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int heightmapMaximumLOD { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float basemapDistance { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        // Lighting and probes: a lightmap index of -1 is none.
        public extern int lightmapIndex { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int realtimeLightmapIndex { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool castShadows { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int reflectionProbeUsage { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        // Drawing switches and resources.
        public extern bool drawHeightmap { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool drawTreesAndFoliage { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int editorRenderFlags { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool freeUnusedRenderingResources { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Color legacySpecular
        {
            get { Color value; get_legacySpecular_Injected(out value); return value; }
            set { set_legacySpecular_Injected(ref value); }
        }
        public Vector3 patchBoundsMultiplier
        {
            get { Vector3 value; get_patchBoundsMultiplier_Injected(out value); return value; }
            set { set_patchBoundsMultiplier_Injected(ref value); }
        }
        public Vector4 lightmapScaleOffset
        {
            get { Vector4 value; get_lightmapScaleOffset_Injected(out value); return value; }
            set { set_lightmapScaleOffset_Injected(ref value); }
        }
        public Vector4 realtimeLightmapScaleOffset
        {
            get { Vector4 value; get_realtimeLightmapScaleOffset_Injected(out value); return value; }
            set { set_realtimeLightmapScaleOffset_Injected(ref value); }
        }

        // The height of the terrain's surface above its own position at the world
        // point's x and z.
        public float SampleHeight(Vector3 worldPosition) { return SampleHeight_Injected(ref worldPosition); }
        public Vector3 GetPosition() { Vector3 value; GetPosition_Injected(out value); return value; }
        public void AddTreeInstance(TreeInstance instance) { AddTreeInstance_Injected(ref instance); }
        // Removes the trees of the prototype (-1: any) within the radius of the x-z position.
        public void RemoveTrees(Vector2 position, int prototypeIndex, float radius) { RemoveTrees_Injected(ref position, prototypeIndex, radius); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SetNeighbors(Terrain left, Terrain top, Terrain right, Terrain bottom);
        // Drops the per-camera renderers so that they are built again.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Flush();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void ApplyDelayedHeightmapModification();
        // The properties every heightmap patch draws with (a copy is kept; null drops it).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SetSplatMaterialPropertyBlock(MaterialPropertyBlock properties);
        public void GetSplatMaterialPropertyBlock(MaterialPropertyBlock dest)
        {
            if (dest == null)
                throw new ArgumentNullException("dest");
            Internal_GetSplatMaterialPropertyBlock(dest);
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void GetClosestReflectionProbes(List<ReflectionProbeBlendInfo> result);

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_legacySpecular_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_legacySpecular_Injected(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_patchBoundsMultiplier_Injected(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_patchBoundsMultiplier_Injected(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_lightmapScaleOffset_Injected(out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_lightmapScaleOffset_Injected(ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_realtimeLightmapScaleOffset_Injected(out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_realtimeLightmapScaleOffset_Injected(ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float SampleHeight_Injected(ref Vector3 worldPosition);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPosition_Injected(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void AddTreeInstance_Injected(ref TreeInstance instance);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RemoveTrees_Injected(ref Vector2 position, int prototypeIndex, float radius);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_GetSplatMaterialPropertyBlock(MaterialPropertyBlock dest);
    }
}
