// Script-side cases of the navigation bindings tests: each returns what a script sees,
// as text ("Exception.FullName" for what was raised).
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;
using QuarnEngine;
using QuarnEngine.AI;

namespace QuarnTests
{
    public static class NavigationProbe
    {
        static AsyncOperation s_Pending;
        static int s_CompletedBefore;

        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().FullName;
            }
        }

        // Hundredths by hand: the same text in every culture, and never "-0.00".
        static string F(float value)
        {
            long scaled = (long)Math.Round(Math.Abs(value) * 100);
            string text = (scaled / 100) + "." + (scaled % 100).ToString().PadLeft(2, '0');
            return value < 0 && scaled != 0 ? "-" + text : text;
        }

        static NavMeshBuildSource Box(Vector3 centre, Vector3 size)
        {
            var transform = new Matrix4x4();
            transform.m00 = transform.m11 = transform.m22 = transform.m33 = 1;
            transform.m03 = centre.x;
            transform.m13 = centre.y;
            transform.m23 = centre.z;
            var source = new NavMeshBuildSource();
            source.transform = transform;
            source.size = size;
            source.shape = BuildSourceShape.Box;
            return source;
        }

        static NavMeshBuildSettings Settings()
        {
            var settings = new NavMeshBuildSettings();
            settings.agentRadius = 0.5f;
            settings.agentHeight = 2;
            settings.agentSlope = 45;
            settings.agentClimb = 0.4f;
            settings.minRegionArea = 2;
            settings.manualTileSize = 1;
            settings.tileSize = 64;
            return settings;
        }

        // A 12 x 12 floor with its top at y 0, in a list with room for more.
        static List<NavMeshBuildSource> Floor()
        {
            var sources = new List<NavMeshBuildSource>(8);
            sources.Add(Box(new Vector3(0, -0.5f, 0), new Vector3(12, 1, 12)));
            return sources;
        }

        static Bounds FloorBounds() { return new Bounds(Vector3.zero, new Vector3(16, 10, 16)); }

        public static string InternalCallNames()
        {
            var names = new System.Text.StringBuilder();
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly;
            foreach (Type type in typeof(NavMeshBuilder).Assembly.GetTypes())
            {
                foreach (MethodInfo method in type.GetMethods(all))
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Append(type.FullName).Append("::").Append(method.Name).Append('\n');
                foreach (ConstructorInfo constructor in type.GetConstructors(all))
                    if ((constructor.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Append(type.FullName).Append("::").Append(constructor.Name).Append('\n');
            }
            return names.ToString();
        }

        public static string RecordSizes()
        {
            return Marshal.SizeOf(typeof(NavMeshBuildSource)) + " " + Marshal.SizeOf(typeof(NavMeshBuildMarkup)) + " " +
                Marshal.SizeOf(typeof(NavMeshBuildSettings));
        }

        public static string BuildFloor(NavMeshData data)
        {
            return NavMeshBuilder.UpdateNavMeshData(data, Settings(), Floor(), FloorBounds()).ToString();
        }

        public static string NullArguments(NavMeshData data)
        {
            return Raised(() => NavMeshBuilder.UpdateNavMeshData(null, Settings(), Floor(), FloorBounds())) + " " +
                Raised(() => NavMeshBuilder.UpdateNavMeshData(data, Settings(), null, FloorBounds())) + " " +
                Raised(() => NavMeshBuilder.UpdateNavMeshDataAsync(data, Settings(), null, FloorBounds())) + " " +
                Raised(() => NavMeshBuilder.Cancel(null));
        }

        public static string StartAsyncBuild(NavMeshData data)
        {
            s_CompletedBefore = AsyncOperation.GetCompleted();
            s_Pending = NavMeshBuilder.UpdateNavMeshDataAsync(data, Settings(), Floor(), FloorBounds());
            return s_Pending == null ? "null" : s_Pending.GetType().FullName;
        }

        public static string CancelBuilds(NavMeshData data)
        {
            NavMeshBuilder.Cancel(data);
            return "cancelled";
        }

        public static string PendingBuild()
        {
            return s_Pending.isDone + " " + F(s_Pending.progress) + " completed " + (AsyncOperation.GetCompleted() - s_CompletedBefore);
        }

        public static string DropPendingBuild()
        {
            s_Pending.Release();
            s_Pending = null;
            return "dropped";
        }

        // A new path: invalid, without corners.
        public static string PathBasics()
        {
            var path = new NavMeshPath();
            string text = path.status + " " + path.corners.Length + " " + path.GetCornersNonAlloc(new Vector3[4]);
            path.ClearCorners();
            return text + " " + path.status;
        }

        // A destroyed path (as its finaliser leaves it) raises rather than reading the freed
        // record; destroying twice does nothing more.
        public static string DestroyedPath()
        {
            var path = new NavMeshPath();
            MethodInfo destroy = typeof(NavMeshPath).GetMethod("DestroyNavMeshPath", BindingFlags.NonPublic | BindingFlags.Instance);
            destroy.Invoke(path, null);
            destroy.Invoke(path, null);
            return Raised(() => { var s = path.status; }) + " " + Raised(() => { var c = path.corners; }) + " " +
                Raised(() => path.GetCornersNonAlloc(new Vector3[2])) + " " + Raised(() => path.ClearCorners());
        }

        // The agent's calls: one mask under two names, flags apart, neutral answers off the
        // mesh, and the records returned by value.
        public static string AgentMasksAndFlags(NavMeshAgent agent)
        {
            agent.areaMask = 5;
            string text = agent.walkableMask.ToString();
            agent.walkableMask = 9;
            text += " " + agent.areaMask;
            agent.updateRotation = false;
            text += " " + agent.updatePosition + " " + agent.updateUpAxis + " " + agent.updateRotation;
            agent.updateRotation = true;
            agent.speed = -1;
            agent.avoidancePriority = 150;
            agent.obstacleAvoidanceType = (ObstacleAvoidanceType)7;
            return text + " " + F(agent.speed) + " " + agent.avoidancePriority + " " + (int)agent.obstacleAvoidanceType;
        }

        public static string UnplacedAgent(NavMeshAgent agent)
        {
            bool set = agent.SetDestination(new Vector3(1, 0, 1));
            agent.destination = new Vector3(1, 0, 1);
            OffMeshLinkData link = agent.currentOffMeshLinkData;
            return set + " " + agent.isOnNavMesh + " " + agent.pathStatus + " " + link.valid + " " +
                float.IsPositiveInfinity(agent.destination.x) + " " + float.IsPositiveInfinity(agent.remainingDistance) + " " + (agent.navMeshOwner == null);
        }

        public static string PlacedAgent(NavMeshAgent agent)
        {
            agent.isStopped = true;
            string text = agent.isStopped.ToString();
            agent.isStopped = false;
            var path = new NavMeshPath();
            bool calculated = agent.CalculatePath(new Vector3(10, 0, 10), path);
            NavMeshHit hit;
            bool edge = agent.FindClosestEdge(out hit);
            bool set = agent.SetDestination(new Vector3(12, 0, 12));
            OffMeshLinkData next = agent.nextOffMeshLinkData;
            agent.SetAreaCost(3, 2.5f);
            return text + " " + calculated + " " + path.status + " " + edge + " " + F(hit.distance) + " " + set + " " + agent.pathPending + " " +
                next.valid + " " + F(agent.GetLayerCost(3)) + " " + agent.SetPath(path) + " " + agent.path.status;
        }

        // A null or destroyed path raises the null-argument exception; an agent without its
        // native component the null-object one.
        public static string AgentNullArguments(NavMeshAgent agent)
        {
            var destroyed = new NavMeshPath();
            typeof(NavMeshPath).GetMethod("DestroyNavMeshPath", BindingFlags.NonPublic | BindingFlags.Instance).Invoke(destroyed, null);
            var unbound = (NavMeshAgent)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(NavMeshAgent));
            return Raised(() => agent.SetPath(null)) + " " + Raised(() => agent.SetPath(destroyed)) + " " +
                Raised(() => { var s = unbound.speed; }) + " " + Raised(() => unbound.SetDestination(Vector3.zero));
        }

        // The link's end setters: the same Transform again changes nothing, null on an end
        // that has none changes nothing, a new end takes the autoUpdatePositions flag into
        // the rebuild request (read back through the occupied and area calls around it).
        public static string LinkEnds(OffMeshLink link, Transform start, Transform end)
        {
            link.autoUpdatePositions = true;
            link.startTransform = start;
            link.startTransform = start;
            link.endTransform = null;
            string text = (link.startTransform == start) + " " + (link.endTransform == null);
            link.autoUpdatePositions = false;
            link.endTransform = end;
            link.costOverride = -5;
            link.navMeshLayer = 3;
            link.activated = false;
            link.biDirectional = false;
            var unbound = (OffMeshLink)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(OffMeshLink));
            return text + " " + (link.endTransform == end) + " " + F(link.costOverride) + " " + link.area + " " + link.activated + " " +
                link.biDirectional + " " + link.occupied + " " + Raised(() => { var a = unbound.area; }) + " " + (default(OffMeshLinkData).offMeshLink == null);
        }

        public static string ObstacleSizes(NavMeshObstacle obstacle)
        {
            obstacle.height = 3.0f;
            string text = F(obstacle.height) + " " + F(obstacle.size.y);
            obstacle.size = new Vector3(2, 4, 2);
            text += " " + F(obstacle.radius) + " " + F(obstacle.height);
            obstacle.shape = NavMeshObstacleShape.Capsule;
            obstacle.center = new Vector3(1, 2, 3);
            obstacle.velocity = new Vector3(0, 0, 4);
            obstacle.carving = true;
            obstacle.carvingMoveThreshold = 0.25f;
            obstacle.carvingTimeToStationary = 2;
            obstacle.carveOnlyStationary = false;
            var unbound = (NavMeshObstacle)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(NavMeshObstacle));
            return text + " " + obstacle.shape + " " + F(obstacle.center.z) + " " + F(obstacle.velocity.z) + " " + obstacle.carving + " " +
                F(obstacle.carvingMoveThreshold) + " " + F(obstacle.carvingTimeToStationary) + " " + obstacle.carveOnlyStationary + " " +
                Raised(() => { var r = unbound.radius; });
        }

        public static string EmptyTriangulation()
        {
            NavMeshTriangulation t = NavMesh.CalculateTriangulation();
            return t.vertices.Length + " " + t.indices.Length + " " + t.areas.Length;
        }

        // NavMesh's calls over a loaded floor (x and z 0..16 at height 0).
        public static string FloorWorld()
        {
            NavMeshHit hit;
            bool sampled = NavMesh.SamplePosition(new Vector3(8, 0.5f, 8), out hit, 1, NavMesh.AllAreas);
            string text = sampled + " " + F(hit.position.y) + " " + NavMesh.SamplePosition(new Vector3(-20, 0, 8), out hit, 1, NavMesh.AllAreas);
            var path = new NavMeshPath();
            foreach (float[] costs in new float[][] { new float[40], new float[3], null })
                text += " " + NavMesh.CalculatePath(new Vector3(2, 0, 2), new Vector3(14, 0, 14), path, -1, NavMesh.AllAreas, costs) + ":" + path.status;
            text += " " + NavMesh.CalculatePath(new Vector3(2, 0, 2), new Vector3(10, 0, 2), NavMesh.AllAreas, path) + ":" + path.corners.Length;
            text += " " + NavMesh.GetSettingsByIndex(-1).agentTypeID + " " + NavMesh.GetSettingsByIndex(NavMesh.GetSettingsCount()).agentTypeID + " " +
                (NavMesh.GetSettingsNameFromID(987654) == "");
            var link = new NavMeshLinkData();
            link.startPosition = new Vector3(1, 0, 1);
            link.endPosition = new Vector3(5, 0, 1);
            link.agentTypeID = -1;
            NavMeshLinkInstance added = NavMesh.AddLink(link);
            text += " " + added.valid;
            added.Remove();
            text += " " + added.valid;
            link.area = 1;
            text += " " + NavMesh.AddLink(link).valid;
            Vector3[] vertices;
            int[] indices;
            NavMesh.Triangulate(out vertices, out indices);
            text += " " + (vertices.Length > 0) + " " + (indices.Length % 3);
            var data = new NavMeshData(5);
            data.position = new Vector3(1, 2, 3);
            text += " " + F(data.position.z) + " " + F(data.rotation.w);
            NavMesh.avoidancePredictionTime = -1;
            text += " " + F(NavMesh.avoidancePredictionTime);
            NavMesh.avoidancePredictionTime = 2;
            QuarnEngine.Object.DestroyImmediate(data);
            return text;
        }

        public static string BuildLookups(GameObject gameObject, Transform transform)
        {
            var markup = new NavMeshBuildMarkup();
            markup.root = transform;
            var source = new NavMeshBuildSource();
            source.componentID = gameObject.GetInstanceID();
            source.sourceObjectID = gameObject.GetInstanceID();
            var settings = NavMesh.GetSettingsByID(0);
            settings.agentRadius = -1;
            string[] report = settings.ValidationReport(new Bounds(Vector3.zero, new Vector3(10, 10, 10)));
            return (markup.root == transform) + " " + (source.component == null) + " " + (source.sourceObject == gameObject) + " " + (report.Length > 0);
        }

        static int s_PreUpdates;

        // Counts the pre-update calls, or throws from them.
        public static string HookPreUpdate()
        {
            s_PreUpdates = 0;
            NavMesh.onPreUpdate = () => { ++s_PreUpdates; };
            return "hooked";
        }

        public static string HookThrowingPreUpdate()
        {
            s_PreUpdates = 0;
            NavMesh.onPreUpdate = () => { ++s_PreUpdates; throw new InvalidOperationException("pre-update hook"); };
            return "hooked";
        }

        public static string PreUpdates()
        {
            NavMesh.onPreUpdate = null;
            return s_PreUpdates.ToString();
        }

        // The renderers under the root: shape, area, whether the mesh and renderer ids
        // came through, and the translation of each source.
        public static string CollectUnder(Transform root, int meshID, int rendererID)
        {
            var markup = new NavMeshBuildMarkup();
            markup.overrideArea = 1;
            markup.area = 4;
            markup.root = root;
            var markups = new List<NavMeshBuildMarkup>();
            markups.Add(markup);
            var results = new List<NavMeshBuildSource>();
            results.Add(Box(Vector3.zero, Vector3.one));
            NavMeshBuilder.CollectSources(root, -1, SourceGeometryKind.Renderers, 0, markups, results);
            string text = results.Count.ToString();
            foreach (NavMeshBuildSource source in results)
                text += " " + source.shape + " " + source.area + " " + (source.sourceObjectID == meshID) + " " + (source.componentID == rendererID) + " " +
                    F(source.transform.m03) + "," + F(source.transform.m13) + "," + F(source.transform.m23) + " " + F(source.size.x);
            var none = new List<NavMeshBuildSource>();
            NavMeshBuilder.CollectSources(new Bounds(Vector3.zero, Vector3.one), -1, SourceGeometryKind.Colliders, 0, markups, none);
            return text + " | " + none.Count;
        }
    }
}
