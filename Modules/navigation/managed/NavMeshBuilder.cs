// "QuarnEngine.AIModule.dll": the scripts' side of run-time nav-mesh building. The
// records that cross to native code keep the native layouts field by field.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine.AI
{
    public enum BuildSourceShape { Mesh = 0, Terrain = 1, Box = 2, Sphere = 3, Capsule = 4, AreaBox = 5 }
    public enum SourceGeometryKind { Renderers = 0, Colliders = 1 }

    // A NavMeshData asset: the tiles of one built nav mesh.
    public sealed class NavMeshData : Object
    {
        public NavMeshData() { Internal_Create(this, 0); }
        public NavMeshData(int agentTypeID) { Internal_Create(this, agentTypeID); }

        public Bounds sourceBounds { get { Bounds b; INTERNAL_get_sourceBounds(out b); return b; } }
        public Vector3 position { get { Vector3 v; INTERNAL_get_position(out v); return v; } set { INTERNAL_set_position(ref value); } }
        public Quaternion rotation { get { Quaternion q; INTERNAL_get_rotation(out q); return q; } set { INTERNAL_set_rotation(ref value); } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(NavMeshData self, int agentTypeID);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_sourceBounds(out Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_position(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_position(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_rotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_rotation(ref Quaternion value);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct NavMeshBuildDebugSettings
    {
        public byte m_Flags;
    }

    // How a nav mesh is built for one agent type (56 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct NavMeshBuildSettings
    {
        public int agentTypeID;
        public float agentRadius;
        public float agentHeight;
        public float agentSlope;
        public float agentClimb;
        public float ledgeDropHeight;
        public float maxJumpAcrossDistance;
        public float minRegionArea;
        public int manualCellSize;
        public float cellSize;
        public int manualTileSize;
        public int tileSize;
        public int accuratePlacement;
        public NavMeshBuildDebugSettings debug;

        // What a build would change of these settings for the bounds, one text per change.
        public string[] ValidationReport(Bounds buildBounds) { return INTERNAL_CALL_InternalValidationReport(ref this, ref buildBounds); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern string[] INTERNAL_CALL_InternalValidationReport(ref NavMeshBuildSettings settings, ref Bounds buildBounds);
    }

    // One piece of geometry for a build (92 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct NavMeshBuildSource
    {
        public Matrix4x4 transform;
        public Vector3 size;
        public BuildSourceShape shape;
        public int area;
        public int sourceObjectID;
        public int componentID;

        public Object sourceObject { get { return InternalGetObject(sourceObjectID); } }
        public Component component { get { return InternalGetComponent(componentID); } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object InternalGetObject(int instanceID);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Component InternalGetComponent(int instanceID);
    }

    // A collection's rule for a Transform and its subtree (16 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct NavMeshBuildMarkup
    {
        public int overrideArea;
        public int area;
        public int ignoreFromBuild;
        int m_Root; // the Transform's instance id

        public Transform root { get { return InternalGetRootGO(m_Root) as Transform; } set { m_Root = value != null ? value.GetInstanceID() : 0; } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object InternalGetRootGO(int instanceID);
    }

    public static class NavMeshBuilder
    {
        public static void CollectSources(Bounds includedWorldBounds, int includedLayerMask, SourceGeometryKind geometry, int defaultArea,
            List<NavMeshBuildMarkup> markups, List<NavMeshBuildSource> results)
        {
            Collect(null, true, includedWorldBounds, includedLayerMask, geometry, defaultArea, markups, results);
        }

        public static void CollectSources(Transform root, int includedLayerMask, SourceGeometryKind geometry, int defaultArea,
            List<NavMeshBuildMarkup> markups, List<NavMeshBuildSource> results)
        {
            Collect(root, false, new Bounds(), includedLayerMask, geometry, defaultArea, markups, results);
        }

        static void Collect(Transform root, bool useBounds, Bounds bounds, int layerMask, SourceGeometryKind geometry, int defaultArea,
            List<NavMeshBuildMarkup> markups, List<NavMeshBuildSource> results)
        {
            if (markups == null)
                throw new ArgumentNullException("markups");
            if (results == null)
                throw new ArgumentNullException("results");
            NavMeshBuildSource[] found =
                INTERNAL_CALL_CollectSourcesInternal(layerMask, ref bounds, root, useBounds, (int)geometry, defaultArea, markups.ToArray());
            results.Clear();
            if (found != null)
                results.AddRange(found);
        }

        public static bool UpdateNavMeshData(NavMeshData data, NavMeshBuildSettings buildSettings, List<NavMeshBuildSource> sources,
            Bounds localBounds)
        {
            if (data == null)
                throw new ArgumentNullException("data");
            if (sources == null)
                throw new ArgumentNullException("sources");
            return INTERNAL_CALL_UpdateNavMeshDataListInternal(data, ref buildSettings, sources, ref localBounds);
        }

        public static AsyncOperation UpdateNavMeshDataAsync(NavMeshData data, NavMeshBuildSettings buildSettings,
            List<NavMeshBuildSource> sources, Bounds localBounds)
        {
            if (data == null)
                throw new ArgumentNullException("data");
            if (sources == null)
                throw new ArgumentNullException("sources");
            return INTERNAL_CALL_UpdateNavMeshDataAsyncListInternal(data, ref buildSettings, sources, ref localBounds);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Cancel(NavMeshData data);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern NavMeshBuildSource[] INTERNAL_CALL_CollectSourcesInternal(int includedLayerMask, ref Bounds includedWorldBounds,
            Transform root, bool useBounds, int geometry, int defaultArea, NavMeshBuildMarkup[] markups);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool INTERNAL_CALL_UpdateNavMeshDataListInternal(NavMeshData data, ref NavMeshBuildSettings buildSettings, object sources,
            ref Bounds localBounds);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern AsyncOperation INTERNAL_CALL_UpdateNavMeshDataAsyncListInternal(NavMeshData data, ref NavMeshBuildSettings buildSettings,
            object sources, ref Bounds localBounds);
    }
}
