// Drives the Terrain and TerrainData script calls; each method answers what it saw as
// one line for the native test to compare. Calls the managed class keeps to itself are
// reached by reflection, so that the native side's own checks are seen too.
using System;
using System.Reflection;
using System.Text;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace QuarnTests
{
    public static class TerrainCallsProbe
    {
        const BindingFlags kAll = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;

        static string H(float value)
        {
            return float.IsNaN(value) ? "NaN" : ((int)Math.Round(value * 100.0)).ToString();
        }

        static object Invoke(object target, string name, params object[] arguments)
        {
            Type type = target as Type ?? target.GetType();
            MethodInfo method = null;
            foreach (MethodInfo candidate in type.GetMethods(kAll))
                if (candidate.Name == name && candidate.GetParameters().Length == arguments.Length && (target is Type) == candidate.IsStatic)
                    method = candidate;
            try
            {
                return method.Invoke(target is Type ? null : target, arguments);
            }
            catch (TargetInvocationException exception)
            {
                throw exception.InnerException;
            }
        }

        static object Get(object target, string name)
        {
            return Invoke(target, "get_" + name);
        }

        // "ok", or the exception's type name and message.
        static string Caught(Action action)
        {
            try
            {
                action();
                return "ok";
            }
            catch (Exception exception)
            {
                return exception.GetType().Name + (string.IsNullOrEmpty(exception.Message) ? "" : ":" + exception.Message);
            }
        }

        static string TypeCaught(Action action)
        {
            string result = Caught(action);
            int colon = result.IndexOf(':');
            return colon < 0 ? result : result.Substring(0, colon);
        }

        static Terrain MakeTerrain(string name)
        {
            return new GameObject(name).AddComponent<Terrain>();
        }

        // Each plain field written and read back unchanged, also where a clamp would be
        // tempting (a pixel error of 0, a negative distance).
        public static string PlainFields()
        {
            Terrain terrain = MakeTerrain("Fields");
            terrain.treeDistance = -3.0f;
            terrain.treeBillboardDistance = 10.0f;
            terrain.treeCrossFadeLength = 0.0f;
            terrain.treeMaximumFullLODCount = 7;
            terrain.detailObjectDistance = 12.5f;
            terrain.heightmapPixelError = 0.0f;
            terrain.heightmapMaximumLOD = 3;
            terrain.basemapDistance = 2000.0f;
            terrain.castShadows = false;
            terrain.reflectionProbeUsage = 3;
            terrain.drawHeightmap = false;
            terrain.drawTreesAndFoliage = false;
            terrain.collectDetailPatches = false;
            terrain.editorRenderFlags = 5;
            terrain.freeUnusedRenderingResources = true;
            string result = H(terrain.treeDistance) + " " + H(terrain.treeBillboardDistance) + " " + H(terrain.treeCrossFadeLength) + " " +
                terrain.treeMaximumFullLODCount + " " + H(terrain.detailObjectDistance) + " " + H(terrain.heightmapPixelError) + " " +
                terrain.heightmapMaximumLOD + " " + H(terrain.basemapDistance) + " " + terrain.castShadows + " " + terrain.reflectionProbeUsage + " " +
                terrain.drawHeightmap + " " + terrain.drawTreesAndFoliage + " " + terrain.collectDetailPatches + " " + terrain.editorRenderFlags + " " +
                terrain.freeUnusedRenderingResources;
            Object.DestroyImmediate(terrain.gameObject);
            return result;
        }

        // The reflection-probe list of a terrain that blends none (usage off, and on with no
        // probe in the scene): every stale entry goes, and the list tells it changed.
        public static string ReflectionProbeList()
        {
            Terrain terrain = MakeTerrain("Probed");
            var list = new System.Collections.Generic.List<QuarnEngine.Rendering.ReflectionProbeBlendInfo>();
            var result = new StringBuilder();
            foreach (int usage in new[] { 0, 1 })
            {
                list.Add(new QuarnEngine.Rendering.ReflectionProbeBlendInfo());
                list.Add(new QuarnEngine.Rendering.ReflectionProbeBlendInfo());
                terrain.reflectionProbeUsage = usage;
                var before = list.GetEnumerator();
                terrain.GetClosestReflectionProbes(list);
                bool changed = false;
                try
                {
                    before.MoveNext();
                }
                catch (InvalidOperationException)
                {
                    changed = true;
                }
                result.Append(usage + ":" + list.Count + (changed ? " changed " : " same "));
            }
            Object.DestroyImmediate(terrain.gameObject);
            return result.ToString().TrimEnd();
        }

        // The setters with rules: lightmap indices (-1, in range, too large), the bias
        // multiplier's clamp, the density's clamp, the specular bytes, the material type.
        public static string RuledFields()
        {
            Terrain terrain = MakeTerrain("Ruled");
            var line = new StringBuilder();
            foreach (int index in new int[] { 5, -1, 70000, 65535 })
            {
                terrain.lightmapIndex = index;
                terrain.realtimeLightmapIndex = index;
                line.Append(terrain.lightmapIndex).Append('/').Append(terrain.realtimeLightmapIndex).Append(' ');
            }
            terrain.treeLODBiasMultiplier = 0.0f;
            line.Append(terrain.treeLODBiasMultiplier.ToString("R", System.Globalization.CultureInfo.InvariantCulture)).Append(' ');
            terrain.treeLODBiasMultiplier = 2.5f;
            line.Append(H(terrain.treeLODBiasMultiplier)).Append(' ');
            terrain.detailObjectDensity = 2.0f;
            line.Append(H(terrain.detailObjectDensity)).Append(' ');
            terrain.legacySpecular = new Color(1.0f, 0.5f, 0.0f, 1.0f);
            Color specular = terrain.legacySpecular;
            line.Append(Math.Round(specular.r * 255.0f)).Append(',').Append(Math.Round(specular.g * 255.0f)).Append(',')
                .Append(Math.Round(specular.b * 255.0f)).Append(' ');
            terrain.legacyShininess = 0.25f;
            terrain.materialType = 2;
            line.Append(H(terrain.legacyShininess)).Append(' ').Append(terrain.materialType).Append(' ');
            terrain.lightmapScaleOffset = new Vector4(2.0f, 3.0f, 0.5f, 0.25f);
            terrain.realtimeLightmapScaleOffset = new Vector4(-1.0f, 1.0f, 0.0f, 4.0f);
            Vector4 baked = terrain.lightmapScaleOffset, realtime = terrain.realtimeLightmapScaleOffset;
            line.Append(H(baked.x)).Append(',').Append(H(baked.w)).Append(' ').Append(H(realtime.x)).Append(',').Append(H(realtime.w));
            Object.DestroyImmediate(terrain.gameObject);
            return line.ToString();
        }

        // Without data: the bounds multiplier reads (1, 1, 1) and a write is dropped; the
        // height is 0; the data of a destroyed TerrainData reads null; neighbours set
        // and cleared; the position of the Transform.
        public static string DataAndNeighbours()
        {
            Terrain terrain = MakeTerrain("NoData");
            terrain.patchBoundsMultiplier = new Vector3(2.0f, 2.0f, 2.0f);
            Vector3 multiplier = terrain.patchBoundsMultiplier;
            string line = H(multiplier.x) + "," + H(multiplier.y) + "," + H(multiplier.z) + " " + H(terrain.SampleHeight(new Vector3(1.0f, 0.0f, 1.0f)));
            var data = new TerrainData();
            terrain.terrainData = data;
            terrain.patchBoundsMultiplier = new Vector3(2.0f, 3.0f, 4.0f);
            multiplier = terrain.patchBoundsMultiplier;
            line += " " + (terrain.terrainData == data) + " " + H(multiplier.y);
            Object.DestroyImmediate(data);
            line += " " + (terrain.terrainData == null);
            Terrain other = MakeTerrain("Neighbour");
            terrain.SetNeighbors(other, null, other, null);
            terrain.SetNeighbors(null, null, null, null);
            terrain.transform.position = new Vector3(4.0f, 5.0f, 6.0f);
            Vector3 position = terrain.GetPosition();
            line += " " + H(position.x) + "," + H(position.y) + "," + H(position.z);
            Object.DestroyImmediate(other.gameObject);
            Object.DestroyImmediate(terrain.gameObject);
            return line;
        }

        // Trees added and removed through the terrain, and the terrain GameObject the
        // manager makes for a data: named "Terrain", active, placing the data.
        public static string TreesAndCreation()
        {
            var data = new TerrainData();
            var prefab = new GameObject("TreePrefab");
            var prototype = new TreePrototype();
            prototype.prefab = prefab;
            data.treePrototypes = new TreePrototype[] { prototype };
            GameObject made = Terrain.CreateTerrainGameObject(data);
            Terrain terrain = made.GetComponent<Terrain>();
            var tree = new TreeInstance();
            tree.position = new Vector3(0.5f, 0.0f, 0.5f);
            tree.widthScale = 1.0f;
            tree.heightScale = 1.0f;
            terrain.AddTreeInstance(tree);
            tree.position = new Vector3(0.9f, 0.0f, 0.9f);
            terrain.AddTreeInstance(tree);
            string line = made.name + " " + (terrain.terrainData == data) + " " + data.treeInstanceCount;
            bool active = false;
            foreach (Terrain each in Terrain.activeTerrains)
                active |= each == terrain;
            line += " " + active + " " + (Terrain.activeTerrain != null);
            terrain.RemoveTrees(new Vector2(0.2f, 0.2f), -1, 0.0f);
            line += " " + data.treeInstanceCount;
            terrain.RemoveTrees(new Vector2(0.5f, 0.5f), 0, 0.1f);
            line += " " + data.treeInstanceCount;
            Object.DestroyImmediate(made);
            Object.DestroyImmediate(data);
            Object.DestroyImmediate(prefab);
            return line;
        }

        // The splat property block: a copy is kept (a later change of the script's block
        // does not reach it), null drops it; a null destination raises.
        public static string SplatPropertyBlock()
        {
            Terrain terrain = MakeTerrain("Block");
            var block = new MaterialPropertyBlock();
            block.SetFloat("_Probe", 2.0f);
            terrain.SetSplatMaterialPropertyBlock(block);
            var copy = new MaterialPropertyBlock();
            terrain.GetSplatMaterialPropertyBlock(copy);
            string line = copy.isEmpty + " " + H(copy.GetFloat("_Probe"));
            block.SetFloat("_Probe", 5.0f);
            terrain.GetSplatMaterialPropertyBlock(copy);
            line += " " + H(copy.GetFloat("_Probe"));
            terrain.SetSplatMaterialPropertyBlock(null);
            terrain.GetSplatMaterialPropertyBlock(copy);
            line += " " + copy.isEmpty + " " + TypeCaught(() => terrain.GetSplatMaterialPropertyBlock(null));
            Object.DestroyImmediate(terrain.gameObject);
            return line;
        }

        // A destroyed terrain or data raises System.NullReferenceException with an empty
        // message on getters, setters and operations alike.
        public static string DestroyedThis()
        {
            Terrain terrain = MakeTerrain("Gone");
            Object.DestroyImmediate(terrain.gameObject);
            var data = new TerrainData();
            Object.DestroyImmediate(data);
            return Caught(() => { float d = terrain.treeDistance; }) + " " + Caught(() => terrain.lightmapIndex = 1) + " " + Caught(() => terrain.Flush()) +
                " " + Caught(() => terrain.SampleHeight(new Vector3())) + " " + Caught(() => { int w = data.heightmapWidth; }) + " " +
                Caught(() => data.treePrototypes = null) + " " + Caught(() => Invoke(data, "GetAlphamapResolutionInternal"));
        }

        // The boundary table through the static call, and a new data's sizes.
        public static string BoundariesAndDefaults()
        {
            var line = new StringBuilder();
            foreach (int index in new int[] { -1, 0, 1, 2, 3, 4, 5, 6, 7, 8 })
                line.Append(Invoke(typeof(TerrainData), "GetBoundaryValue", index)).Append(' ');
            var data = new TerrainData();
            line.Append(data.heightmapWidth).Append(' ').Append(Get(data, "internalHeightmapResolution")).Append(' ')
                .Append(data.heightmapHeight).Append(' ').Append(H((float)Invoke(data, "GetAlphamapResolutionInternal"))).Append(' ')
                .Append(data.alphamapResolution).Append(' ').Append(data.baseMapResolution).Append(' ').Append(data.alphamapLayers).Append(' ')
                .Append(data.treeInstanceCount).Append(' ').Append(Invoke(data, "GetAdjustedSize", 100));
            Object.DestroyImmediate(data);
            return line.ToString();
        }

        // Heights written and read back, the delayed write, and the native checks of
        // rectangles and lengths: nothing outside the map or the array is touched.
        public static string Heights()
        {
            var data = new TerrainData();
            data.size = new Vector3(100.0f, 10.0f, 100.0f);
            var heights = new float[2, 3] { { 0.0f, 0.25f, 0.5f }, { 0.75f, 1.0f, 2.0f } };
            data.SetHeights(1, 2, heights);
            float[,] back = data.GetHeights(1, 2, 3, 2);
            var line = new StringBuilder();
            foreach (float h in back)
                line.Append(H(h)).Append(',');
            line.Append(' ').Append(H(data.GetHeight(2, 2))).Append(' ');
            data.SetHeightsDelayLOD(0, 0, new float[1, 1] { { 0.5f } });
            line.Append(H(data.GetHeights(0, 0, 1, 1)[0, 0])).Append(' ');
            int w = data.heightmapWidth;
            line.Append(TypeCaught(() => Invoke(data, "Internal_GetHeights", w - 1, 0, 2, 1))).Append(' ')
                .Append(TypeCaught(() => Invoke(data, "Internal_GetHeights", -1, 0, 1, 1))).Append(' ')
                .Append(TypeCaught(() => Invoke(data, "Internal_GetHeights", 0, 0, -1, 1))).Append(' ')
                .Append(TypeCaught(() => Invoke(data, "Internal_SetHeights", 0, 0, 2, 2, new float[1, 1]))).Append(' ')
                .Append(TypeCaught(() => Invoke(data, "Internal_SetHeights", 0, w, 1, 1, new float[1, 1]))).Append(' ')
                .Append(TypeCaught(() => Invoke(data, "Internal_SetHeightsDelayLOD", 0, 0, 1, 1, null)));
            Object.DestroyImmediate(data);
            return line.ToString();
        }

        // An empty height write is still a write: afterwards the trees stand on the
        // heights again (a delayed write before it left them where they were).
        public static string EmptyHeightWrite()
        {
            var data = new TerrainData();
            data.size = new Vector3(100.0f, 10.0f, 100.0f);
            var oak = new GameObject("Oak");
            var prototype = new TreePrototype();
            prototype.prefab = oak;
            data.treePrototypes = new TreePrototype[] { prototype };
            data.treeInstances = new TreeInstance[] { Tree(0.5f, 0.5f, 0) };
            int w = data.heightmapWidth;
            var raised = new float[w, w];
            for (int y = 0; y < w; ++y)
                for (int x = 0; x < w; ++x)
                    raised[y, x] = 0.5f;
            data.SetHeightsDelayLOD(0, 0, raised);
            var line = new StringBuilder();
            line.Append(H(data.GetTreeInstance(0).position.y)).Append(' ');
            data.SetHeights(5, 5, new float[0, 0]);
            line.Append(H(data.GetTreeInstance(0).position.y));
            Object.DestroyImmediate(data);
            Object.DestroyImmediate(oak);
            return line.ToString();
        }

        static TreeInstance Tree(float x, float z, int prototype)
        {
            var tree = new TreeInstance();
            tree.position = new Vector3(x, 0.0f, z);
            tree.widthScale = 1.0f;
            tree.heightScale = 1.0f;
            tree.prototypeIndex = prototype;
            tree.color = new Color32(255, 255, 255, 255);
            return tree;
        }

        // Tree prototypes and instances: written and read back, a null prototype at
        // index 2 raising and changing nothing, single instances changed in colour only,
        // moved or re-typed ones refused, bad indices and a null array raising.
        public static string Trees()
        {
            var data = new TerrainData();
            var oak = new GameObject("Oak");
            var fir = new GameObject("Fir");
            var first = new TreePrototype();
            first.prefab = oak;
            first.bendFactor = 0.5f;
            var second = new TreePrototype();
            second.prefab = fir;
            data.treePrototypes = new TreePrototype[] { first, second };
            TreePrototype[] read = data.treePrototypes;
            var line = new StringBuilder();
            line.Append(read.Length).Append(' ').Append(read[0].prefab.name).Append(' ').Append(H(read[0].bendFactor)).Append(' ').Append(read[1].prefab.name).Append(' ');
            line.Append(Caught(() => data.treePrototypes = new TreePrototype[] { first, second, null, first })).Append(' ').Append(data.treePrototypes.Length).Append(' ');

            data.treeInstances = new TreeInstance[] { Tree(0.25f, 0.25f, 0), Tree(0.75f, 0.5f, 1), Tree(0.5f, 0.5f, 0) };
            TreeInstance[] instances = data.treeInstances;
            line.Append(data.treeInstanceCount).Append(' ').Append(instances[1].prototypeIndex).Append(' ').Append(H(instances[1].position.x)).Append(' ');
            TreeInstance changed = data.GetTreeInstance(1);
            changed.color = new Color32(10, 20, 30, 40);
            changed.widthScale = 2.0f;
            line.Append(Caught(() => data.SetTreeInstance(1, changed))).Append(' ').Append(data.GetTreeInstance(1).color.g).Append(' ')
                .Append(H(data.GetTreeInstance(1).widthScale)).Append(' ');
            TreeInstance moved = changed;
            moved.position.x += 0.001f;
            TreeInstance lifted = changed;
            lifted.position.y = float.NaN;
            TreeInstance retyped = changed;
            retyped.prototypeIndex = 0;
            line.Append(Caught(() => data.SetTreeInstance(1, moved))).Append(' ').Append(Caught(() => data.SetTreeInstance(1, lifted))).Append(' ')
                .Append(Caught(() => data.SetTreeInstance(1, retyped))).Append(' ').Append(Caught(() => data.SetTreeInstance(3, changed))).Append(' ')
                .Append(Caught(() => data.SetTreeInstance(-1, changed))).Append(' ');
            object[] arguments = { 3, null };
            line.Append(TypeCaught(() => Invoke(data, "Internal_GetTreeInstance_Injected", arguments))).Append(' ');
            line.Append(TypeCaught(() => Invoke(data, "Internal_SetTreeInstances", new object[] { null }))).Append(' ').Append(data.treeInstanceCount).Append(' ');

            Invoke(data, "AddTree", Tree(0.1f, 0.1f, 1));
            line.Append(data.treeInstanceCount).Append(' ').Append(Invoke(data, "RemoveTrees", new Vector2(0.5f, 0.5f), 0.0f, -1)).Append(' ');
            line.Append(Invoke(data, "RemoveTrees", new Vector2(0.5f, 0.5f), 1.0f, 1)).Append(' ').Append(data.treeInstanceCount).Append(' ');
            data.treeInstances = new TreeInstance[0];
            line.Append(data.treeInstanceCount).Append(' ').Append(Invoke(data, "NeedUpgradeScaledTreePrototypes"));
            Invoke(data, "RemoveTreePrototype", 0);
            Invoke(data, "RemoveDetailPrototype", 0);
            line.Append(' ').Append(data.treePrototypes.Length);
            Object.DestroyImmediate(data);
            Object.DestroyImmediate(oak);
            Object.DestroyImmediate(fir);
            return line.ToString();
        }

        // The tree instances read while the module's assembly lacks the element class.
        public static string TreeInstancesWithoutClass()
        {
            var data = new TerrainData();
            string result = Caught(() => { TreeInstance[] trees = data.treeInstances; });
            Object.DestroyImmediate(data);
            return result;
        }

        // Splat layers: written and read back with their alphamap textures, a null
        // element at index 2 raising and changing nothing; weights written and read back;
        // rectangles, lengths and texture indices outside raising.
        public static string Splats()
        {
            var data = new TerrainData();
            data.alphamapResolution = 16;
            var grass = new Texture2D(4, 4);
            var first = new SplatPrototype();
            first.texture = grass;
            first.tileSize = new Vector2(3.0f, 4.0f);
            first.smoothness = 0.5f;
            var second = new SplatPrototype();
            second.metallic = 0.75f;
            data.splatPrototypes = new SplatPrototype[] { first, second };
            SplatPrototype[] read = data.splatPrototypes;
            var line = new StringBuilder();
            line.Append(data.alphamapLayers).Append(' ').Append(read[0].texture == grass).Append(' ').Append(read[1].texture == null).Append(' ')
                .Append(H(read[0].tileSize.y)).Append(' ').Append(H(read[0].smoothness)).Append(' ').Append(H(read[1].metallic)).Append(' ')
                .Append(data.alphamapTextureCount).Append(' ').Append(data.GetAlphamapTexture(0) != null).Append(' ');
            line.Append(Caught(() => data.splatPrototypes = new SplatPrototype[] { first, second, null })).Append(' ').Append(data.alphamapLayers).Append(' ');
            var weights = new float[1, 2, 2] { { { 0.25f, 0.75f }, { 1.0f, 0.0f } } };
            data.SetAlphamaps(3, 4, weights);
            float[,,] back = data.GetAlphamaps(3, 4, 2, 1);
            foreach (float weight in back)
                line.Append(H(weight)).Append(',');
            line.Append(' ').Append(TypeCaught(() => Invoke(data, "Internal_GetAlphamaps", 15, 0, 2, 1))).Append(' ')
                .Append(TypeCaught(() => Invoke(data, "Internal_SetAlphamaps", 0, 0, 1, 1, new float[1, 1, 1]))).Append(' ')
                .Append(TypeCaught(() => Invoke(data, "Internal_SetAlphamaps", 0, -1, 1, 1, new float[1, 1, 2]))).Append(' ')
                .Append(TypeCaught(() => Invoke(typeof(TerrainData), "GetAlphamapTexture", data, 1))).Append(' ')
                .Append(TypeCaught(() => Invoke(typeof(TerrainData), "GetAlphamapTexture", data, -1)));
            Object.DestroyImmediate(data);
            Object.DestroyImmediate(grass);
            return line.ToString();
        }

        // The active terrain's detail prototypes read, one width changed, written back.
        public static string DetailPrototypeRoundTrip()
        {
            TerrainData data = Terrain.activeTerrain.terrainData;
            DetailPrototype[] read = data.detailPrototypes;
            string line = read.Length + " " + H(read[0].minWidth) + " " + H(read[0].healthyColor.g) + " " + H(read[0].dryColor.b) + " " +
                          read[0].renderMode + " " + read[0].usePrototypeMesh;
            read[0].maxWidth = 3.0f;
            data.detailPrototypes = read;
            return line;
        }

        // Writes of no detail counts and of no weights on the active terrain's data: both
        // are still writes (the details' users are told, the base map marked stale).
        public static string EmptyDetailAndWeightWrites()
        {
            TerrainData data = Terrain.activeTerrain.terrainData;
            data.SetDetailLayer(3, 4, 0, new int[0, 0]);
            data.SetAlphamaps(2, 2, new float[0, 0, data.alphamapLayers]);
            return data.detailResolution + " " + data.alphamapLayers;
        }

        // Detail layers: the resolution, prototypes written and read back (a null at
        // index 2 raising), counts written and read back, the layers present, bad
        // rectangles and layers raising; waving grass stored as given.
        public static string Details()
        {
            var data = new TerrainData();
            data.SetDetailResolution(32, 8);
            var line = new StringBuilder();
            line.Append(data.detailWidth).Append(' ').Append(data.detailHeight).Append(' ').Append(data.detailResolution).Append(' ')
                .Append(Get(data, "detailResolutionPerPatch")).Append(' ');
            var grass = new DetailPrototype();
            grass.minWidth = 0.5f;
            grass.healthyColor = new Color(0.0f, 1.0f, 0.0f, 1.0f);
            var rock = new DetailPrototype();
            rock.usePrototypeMesh = true;
            rock.renderMode = 1;
            data.detailPrototypes = new DetailPrototype[] { grass, rock };
            DetailPrototype[] read = data.detailPrototypes;
            line.Append(read.Length).Append(' ').Append(H(read[0].minWidth)).Append(' ').Append(H(read[0].healthyColor.g)).Append(' ')
                .Append(read[1].usePrototypeMesh).Append(' ').Append(read[1].renderMode).Append(' ');
            line.Append(Caught(() => data.detailPrototypes = new DetailPrototype[] { grass, rock, null })).Append(' ').Append(data.detailPrototypes.Length).Append(' ');
            data.SetDetailLayer(9, 2, 1, new int[2, 3] { { 1, 2, 3 }, { 4, 300, 0 } });
            int[,] back = data.GetDetailLayer(9, 2, 3, 2, 1);
            foreach (int count in back)
                line.Append(count).Append(',');
            line.Append(' ');
            foreach (int layer in data.GetSupportedLayers(0, 0, 32, 32))
                line.Append(layer).Append(',');
            line.Append(' ').Append(data.GetSupportedLayers(0, 0, 8, 8).Length).Append(' ');
            line.Append(TypeCaught(() => data.GetDetailLayer(250, 0, 7, 1, 0))).Append(' ')
                .Append(TypeCaught(() => data.GetDetailLayer(0, 0, 1, 1, 2))).Append(' ')
                .Append(TypeCaught(() => data.SetDetailLayer(0, 0, -1, new int[1, 1]))).Append(' ')
                .Append(TypeCaught(() => Invoke(data, "Internal_SetDetailLayer", 0, 0, 2, 2, 0, new int[1, 1]))).Append(' ')
                .Append(TypeCaught(() => data.GetSupportedLayers(0, 0, -1, 1))).Append(' ');
            data.wavingGrassStrength = 3.0f;
            data.wavingGrassTint = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            line.Append(H(data.wavingGrassStrength)).Append(' ').Append(H(data.wavingGrassTint.a));
            Object.DestroyImmediate(data);
            return line.ToString();
        }
    }
}
