// "QuarnEngine.AIModule.dll": the navigation world as scripts see it.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine.AI
{
    // A link that a script adds (44 bytes, the native layout).
    [StructLayout(LayoutKind.Sequential)]
    public struct NavMeshLinkData
    {
        Vector3 m_StartPosition;
        Vector3 m_EndPosition;
        float m_CostModifier;
        int m_BiDirectional;
        float m_Width;
        int m_Area;
        int m_AgentTypeID;

        public Vector3 startPosition { get { return m_StartPosition; } set { m_StartPosition = value; } }
        public Vector3 endPosition { get { return m_EndPosition; } set { m_EndPosition = value; } }
        public float costModifier { get { return m_CostModifier; } set { m_CostModifier = value; } }
        public bool bidirectional { get { return m_BiDirectional != 0; } set { m_BiDirectional = value ? 1 : 0; } }
        public float width { get { return m_Width; } set { m_Width = value; } }
        public int area { get { return m_Area; } set { m_Area = value; } }
        public int agentTypeID { get { return m_AgentTypeID; } set { m_AgentTypeID = value; } }
    }

    public struct NavMeshLinkInstance
    {
        internal int id;
        public bool valid { get { return NavMesh.IsValidLinkHandle(id); } }
        public Object owner { get { return NavMesh.InternalGetLinkOwner(id); } set { NavMesh.InternalSetLinkOwner(id, value != null ? value.GetInstanceID() : 0); } }
        public void Remove() { NavMesh.RemoveLinkInternal(id); }
    }

    public struct NavMeshDataInstance
    {
        internal int id;
        public bool valid { get { return NavMesh.IsValidNavMeshDataHandle(id); } }
        public Object owner { get { return NavMesh.InternalGetOwner(id); } set { NavMesh.InternalSetOwner(id, value != null ? value.GetInstanceID() : 0); } }
        public void Remove() { NavMesh.RemoveNavMeshDataInternal(id); }
    }

    // The loaded meshes as triangles; the native side fills the three fields by name.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class NavMeshTriangulation
    {
        public Vector3[] vertices;
        public int[] indices;
        public int[] areas;
    }

    public static class NavMesh
    {
        public const int AllAreas = -1;

        public delegate void OnNavMeshPreUpdate();

        // Called once per frame before the agents move.
        public static OnNavMeshPreUpdate onPreUpdate;

        static void Internal_CallOnNavMeshPreUpdate()
        {
            if (onPreUpdate != null)
                onPreUpdate();
        }

        public static float avoidancePredictionTime { get { return GetAvoidancePredictionTime(); } set { SetAvoidancePredictionTime(value); } }
        public static int pathfindingIterationsPerFrame { get { return GetPathfindingIterationsPerFrame(); } set { SetPathfindingIterationsPerFrame(value); } }

        public static bool Raycast(Vector3 sourcePosition, Vector3 targetPosition, out NavMeshHit hit, int areaMask)
        {
            return INTERNAL_CALL_Raycast(ref sourcePosition, ref targetPosition, out hit, areaMask);
        }
        public static bool FindClosestEdge(Vector3 sourcePosition, out NavMeshHit hit, int areaMask)
        {
            return INTERNAL_CALL_FindClosestEdge(ref sourcePosition, out hit, areaMask);
        }
        public static bool SamplePosition(Vector3 sourcePosition, out NavMeshHit hit, float maxDistance, int areaMask)
        {
            return INTERNAL_CALL_SamplePosition(ref sourcePosition, out hit, maxDistance, areaMask);
        }
        public static bool CalculatePath(Vector3 sourcePosition, Vector3 targetPosition, int areaMask, NavMeshPath path)
        {
            path.ClearCorners();
            return INTERNAL_CALL_CalculatePathInternal(ref sourcePosition, ref targetPosition, areaMask, path);
        }
        public static bool CalculatePath(Vector3 sourcePosition, Vector3 targetPosition, NavMeshPath path, int agentTypeID, int areaMask, float[] costs)
        {
            path.ClearCorners();
            return INTERNAL_CALL_CalculatePathFilterInternal(ref sourcePosition, ref targetPosition, path, agentTypeID, areaMask, costs);
        }
        public static NavMeshDataInstance AddNavMeshData(NavMeshData navMeshData)
        {
            return new NavMeshDataInstance { id = AddNavMeshDataInternal(navMeshData) };
        }
        public static NavMeshDataInstance AddNavMeshData(NavMeshData navMeshData, Vector3 position, Quaternion rotation)
        {
            return new NavMeshDataInstance { id = INTERNAL_CALL_AddNavMeshDataTransformedInternal(navMeshData, ref position, ref rotation) };
        }
        public static void RemoveNavMeshData(NavMeshDataInstance handle) { RemoveNavMeshDataInternal(handle.id); }
        public static NavMeshLinkInstance AddLink(NavMeshLinkData link) { return AddLink(link, Vector3.zero, Quaternion.identity); }
        public static NavMeshLinkInstance AddLink(NavMeshLinkData link, Vector3 position, Quaternion rotation)
        {
            return new NavMeshLinkInstance { id = INTERNAL_CALL_AddLinkInternal(ref link, ref position, ref rotation) };
        }
        public static void RemoveLink(NavMeshLinkInstance handle) { RemoveLinkInternal(handle.id); }
        public static NavMeshBuildSettings CreateSettings() { NavMeshBuildSettings s; INTERNAL_CALL_CreateSettings(out s); return s; }
        public static NavMeshBuildSettings GetSettingsByID(int agentTypeID) { NavMeshBuildSettings s; INTERNAL_CALL_GetSettingsByID(agentTypeID, out s); return s; }
        public static NavMeshBuildSettings GetSettingsByIndex(int index) { NavMeshBuildSettings s; INTERNAL_CALL_GetSettingsByIndex(index, out s); return s; }
        public static NavMeshTriangulation CalculateTriangulation() { return TriangulateInternal(); }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AddOffMeshLinks();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RestoreNavMesh();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetAvoidancePredictionTime();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAvoidancePredictionTime(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetPathfindingIterationsPerFrame();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPathfindingIterationsPerFrame(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_Raycast(ref Vector3 source, ref Vector3 target, out NavMeshHit hit, int areaMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_RaycastFilter(ref Vector3 source, ref Vector3 target, out NavMeshHit hit, int agentTypeID, int areaMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_FindClosestEdge(ref Vector3 source, out NavMeshHit hit, int areaMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_FindClosestEdgeFilter(ref Vector3 source, out NavMeshHit hit, int agentTypeID, int areaMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_SamplePosition(ref Vector3 source, out NavMeshHit hit, float maxDistance, int areaMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_SamplePositionFilter(ref Vector3 source, out NavMeshHit hit, float maxDistance, int agentTypeID, int areaMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_CalculatePathInternal(ref Vector3 source, ref Vector3 target, int areaMask, NavMeshPath path);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_CalculatePathFilterInternal(ref Vector3 source, ref Vector3 target, NavMeshPath path, int agentTypeID, int areaMask, float[] costs);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetAreaCost(int areaIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetLayerCost(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAreaCost(int areaIndex, float cost);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetLayerCost(int layer, float cost);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetAreaFromName(string areaName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetNavMeshLayerFromName(string layerName);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_CreateSettings(out NavMeshBuildSettings settings);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RemoveSettings(int agentTypeID);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetSettingsByID(int agentTypeID, out NavMeshBuildSettings settings);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetSettingsCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetSettingsByIndex(int index, out NavMeshBuildSettings settings);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetSettingsNameFromID(int agentTypeID);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int AddNavMeshDataInternal(NavMeshData navMeshData);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_AddNavMeshDataTransformedInternal(NavMeshData navMeshData, ref Vector3 position, ref Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void RemoveNavMeshDataInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool IsValidNavMeshDataHandle(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool InternalSetOwner(int handle, int ownerID);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Object InternalGetOwner(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_AddLinkInternal(ref NavMeshLinkData link, ref Vector3 position, ref Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void RemoveLinkInternal(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool IsValidLinkHandle(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool InternalSetLinkOwner(int handle, int ownerID);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Object InternalGetLinkOwner(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Triangulate(out Vector3[] vertices, out int[] indices);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern NavMeshTriangulation TriangulateInternal();
    }
}
