// Script-side cases of LOD groups and billboards, probes and global illumination, render
// contexts, culling results and render passes, sprites, atlases and sorting groups; each
// result as text.
using System;
using System.Collections.Generic;
using QuarnEngine;
using QuarnEngine.Rendering;
using QuarnEngine.Experimental.Rendering;
using System.Reflection;

namespace QuarnTests
{
    public static class SceneGraphicsProbe
    {
        static string Run(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message.Replace("\n", " "); }
        }
        // Hundredths, as an integer (the probes format no floats).
        static string T(float value) { return ((int)Math.Round(value * 100)).ToString(); }

        static int PassId(ShaderPassName name)
        {
            return (int)typeof(ShaderPassName).GetField("m_NameIndex", BindingFlags.NonPublic | BindingFlags.Instance).GetValue(name);
        }

        static LOD[] Levels(params float[] heights)
        {
            LOD[] levels = new LOD[heights.Length];
            for (int i = 0; i < heights.Length; ++i)
                levels[i] = new LOD(heights[i], null);
            return levels;
        }

        // Ten levels keep eight; equal heights are refused and the old levels stay; heights
        // and fade widths are clamped; an empty set leaves none; forcing; the duration.
        public static string LODLevels()
        {
            GameObject owner = new GameObject("lods");
            LODGroup group = (LODGroup)owner.AddComponent(typeof(LODGroup));
            MeshRenderer renderer = (MeshRenderer)owner.AddComponent(typeof(MeshRenderer));
            group.SetLODs(Levels(1, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f));
            string text = group.lodCount + " ";
            LOD[] two = Levels(1.5f, 0.3f);
            two[0].fadeTransitionWidth = -2;
            two[1].renderers = new Renderer[] { renderer, null };
            group.SetLODs(two);
            group.SetLODs(Levels(0.6f, 0.6f));
            LOD[] read = group.GetLODs();
            text += read.Length + " " + T(read[0].screenRelativeTransitionHeight) + " " + T(read[0].fadeTransitionWidth) + " " +
                T(read[1].screenRelativeTransitionHeight) + " " + read[0].renderers.Length + " " + read[1].renderers.Length + " " +
                (read[1].renderers[0] == renderer) + " " + (read[1].renderers[1] == null) + " | ";
            group.ForceLOD(2);
            group.ForceLOD(-1);
            group.localReferencePoint = new Vector3(4, 5, 6);
            group.size = 3;
            group.SetLODs(new LOD[0]);
            Vector3 point = group.localReferencePoint;
            text += group.lodCount + " " + T(group.size) + " " + T(point.x) + T(point.y) + T(point.z) + " | ";
            float duration = LODGroup.crossFadeAnimationDuration;
            text += Run(() => LODGroup.crossFadeAnimationDuration = 0) + " " + T(LODGroup.crossFadeAnimationDuration - duration) + " ";
            LODGroup.crossFadeAnimationDuration = 2;
            text += T(LODGroup.crossFadeAnimationDuration) + " ";
            LODGroup.crossFadeAnimationDuration = duration;
            group.fadeMode = LODFadeMode.CrossFade;
            group.animateCrossFading = true;
            group.enabled = false;
            text += group.fadeMode + " " + group.animateCrossFading + " " + group.enabled + " | ";
            QuarnEngine.Object.DestroyImmediate(group);
            text += Run(() => group.SetLODs(Levels(0.5f, 0.5f))) + " " + Run(() => group.ForceLOD(0));
            QuarnEngine.Object.DestroyImmediate(owner);
            return text;
        }

        // The array setters check their argument before the asset; the list getter keeps a
        // long enough backing array; the material properties need a camera and a block.
        public static string BillboardChecks()
        {
            BillboardAsset asset = new BillboardAsset();
            asset.SetIndices(new ushort[] { 0, 1, 2 });
            List<ushort> indices = new List<ushort>(16);
            asset.GetIndices(indices);
            string text = indices.Count + " " + indices.Capacity + " " + Run(() => asset.MakeMaterialProperties(new MaterialPropertyBlock(), null)) + " | ";
            QuarnEngine.Object.DestroyImmediate(asset);
            text += Run(() => asset.SetVertices((Vector2[])null)) + " | " + Run(() => asset.SetImageTexCoords((Vector4[])null)) + " | " +
                Run(() => asset.SetVertices(new Vector2[1]));
            return text;
        }

        // Importance is 16 bits and never negative; the plain setters store; textures
        // resolve; a render of an enabled probe is queued and one of a disabled probe
        // warns, both handing out a render id.
        public static string ReflectionProbes(Texture texture)
        {
            GameObject owner = new GameObject("probe");
            ReflectionProbe probe = (ReflectionProbe)owner.AddComponent(typeof(ReflectionProbe));
            string text = ReflectionProbe.minBakedCubemapResolution + " " + ReflectionProbe.maxBakedCubemapResolution + " " + probe.importance + " ";
            probe.importance = -1;
            text += probe.importance + " ";
            probe.importance = 40000;
            text += probe.importance + " | ";
            probe.size = new Vector3(2, 4, 6);
            probe.center = new Vector3(1, 0, 0);
            probe.nearClipPlane = 0.001f;
            Bounds bounds = probe.bounds;
            text += T(bounds.center.x) + " " + T(bounds.extents.z) + " " + T(probe.nearClipPlane) + " " + probe.resolution + " " + (probe.texture == null) + " ";
            probe.bakedTexture = texture;
            probe.customBakedTexture = null;
            text += (probe.texture == texture) + " " + (probe.bakedTexture == texture) + " ";
            probe.mode = 2;
            text += (probe.texture == null) + " " + T(probe.textureHDRDecodeValues.x) + " | ";
            int id = probe.RenderProbe();
            text += (probe.RenderProbe() == id) + " " + probe.IsFinishedRendering(id) + " " + probe.IsFinishedRendering(-10000) + " ";
            probe.enabled = false;
            text += (probe.RenderProbe(null) == id);
            QuarnEngine.Object.DestroyImmediate(owner);
            return text;
        }

        // The indirect scale is clamped to 0..5; the coefficient evaluation checks its
        // arrays in order; the group's positions are always empty.
        public static string GlobalIllumination()
        {
            float scale = DynamicGI.indirectScale;
            DynamicGI.indirectScale = 7;
            string text = T(DynamicGI.indirectScale) + " ";
            DynamicGI.indirectScale = -1;
            text += T(DynamicGI.indirectScale) + " ";
            DynamicGI.indirectScale = 2.5f;
            text += T(DynamicGI.indirectScale) + " | ";
            DynamicGI.indirectScale = scale;
            SphericalHarmonicsL2 sh = new SphericalHarmonicsL2();
            sh.AddAmbientLight(new Color(1, 2, 3, 1));
            Color[] colors = new Color[1];
            sh.Evaluate(new Vector3[] { new Vector3(0, 1, 0) }, colors);
            text += T(sh[1, 0]) + " " + (colors[0].b > colors[0].r) + " ";
            sh.Clear();
            text += T(sh[2, 0]) + " " + Run(() => sh.Evaluate(new Vector3[0], null)) + " " + Run(() => sh.Evaluate(null, colors)) + " " +
                Run(() => sh.Evaluate(new Vector3[0], new Color[0])) + " " + Run(() => sh.Evaluate(new Vector3[2], colors)) + " | ";
            GameObject owner = new GameObject("group");
            LightProbeGroup group = (LightProbeGroup)owner.AddComponent(typeof(LightProbeGroup));
            group.probePositions = new Vector3[] { new Vector3(1, 1, 1) };
            text += group.probePositions.Length + " " + QuarnEngineInternal.GIDebugVisualisation.texType + " " +
                QuarnEngineInternal.GIDebugVisualisation.cycleMode;
            QuarnEngineInternal.GIDebugVisualisation.PlayCycleMode();
            QuarnEngineInternal.GIDebugVisualisation.ResetRuntimeInputTextures();
            QuarnEngine.Object.DestroyImmediate(owner);
            return text;
        }

        // With a realtime GI manager: the environment data must hold 24 x 2 x 2 floats,
        // null clears it; the synchronous flag reads back.
        public static string RealtimeGI()
        {
            string text = Run(() => DynamicGI.SetEnvironmentData(new float[95])) + " | " + Run(() => DynamicGI.SetEnvironmentData(new float[96])) + " ";
            DynamicGI.SetEnvironmentData(null);
            DynamicGI.synchronousMode = true;
            DynamicGI.UpdateEnvironment();
            return text + DynamicGI.synchronousMode + " " + DynamicGI.isConverged;
        }

        // Every proxy-volume setter given its current value.
        public static string ProxyVolumeSameValues(LightProbeProxyVolume volume)
        {
            volume.sizeCustom = volume.sizeCustom;
            volume.originCustom = volume.originCustom;
            volume.probeDensity = volume.probeDensity;
            volume.gridResolutionX = volume.gridResolutionX;
            volume.gridResolutionY = volume.gridResolutionY;
            volume.gridResolutionZ = volume.gridResolutionZ;
            volume.boundingBoxMode = volume.boundingBoxMode;
            volume.resolutionMode = volume.resolutionMode;
            volume.probePositionMode = volume.probePositionMode;
            volume.refreshMode = volume.refreshMode;
            return volume.gridResolutionX + " " + LightProbeProxyVolume.isFeatureSupported;
        }

        // One component of one vector changed.
        public static string ProxyVolumeNewOrigin(LightProbeProxyVolume volume)
        {
            Vector3 origin = volume.originCustom;
            origin.y += 1;
            volume.originCustom = origin;
            return T(volume.originCustom.y);
        }

        // A buffer executed into the context and cleared afterwards still runs with its
        // commands; the checks of the buffer and camera arguments; the mappings are cut
        // to the array; render passes record their attachments, at most eight.
        public static string RenderContext(ScriptableRenderContext context)
        {
            GameObject owner = new GameObject("eye");
            Camera camera = (Camera)owner.AddComponent(typeof(Camera));
            CommandBuffer buffer = new CommandBuffer();
            buffer.SetGlobalFloat(7, 1);
            context.ExecuteCommandBuffer(buffer);
            buffer.Clear();
            string text = Run(() => context.ExecuteCommandBuffer(null)) + " " + Run(() => context.DrawSkybox(null)) + " " +
                Run(() => context.SetupCameraProperties(null, true)) + " " + Run(() => context.StereoEndRender(null)) + " " +
                Run(() => context.StartMultiEye(null)) + " " + Run(() => context.StopMultiEye(null)) + " | ";
            context.DrawSkybox(camera);
            context.SetupCameraProperties(camera, true);
            DrawRendererSettings settings = new DrawRendererSettings(camera, new ShaderPassName("Forward"));
            FilterRenderersSettings filter = new FilterRenderersSettings();
            filter.renderQueueMax = 2000;
            RenderStateMapping[] mappings = new RenderStateMapping[2];
            mappings[1].renderType = 9;
            context.DrawRenderers(new FilterResults(), ref settings, filter, mappings, 5);
            context.DrawRenderers(new FilterResults(), ref settings, filter, mappings, -1);
            RenderPassAttachment color = new RenderPassAttachment(4);
            RenderPassAttachment depth = new RenderPassAttachment(1);
            using (RenderPass pass = new RenderPass(context, 64, 32, 2, new RenderPassAttachment[] { color, null }, depth))
            using (new RenderPass.SubPass(pass, new RenderPassAttachment[] { color }, new RenderPassAttachment[] { depth, color }, true))
            {
            }
            text += Run(() => new RenderPass(context, 1, 1, 1, new RenderPassAttachment[9], null)) + " | " +
                PassId(new ShaderPassName("")) + " " + (PassId(new ShaderPassName("Forward")) == PassId(new ShaderPassName("Forward"))) + " " +
                (PassId(new ShaderPassName("Forward")) != PassId(new ShaderPassName("Deferred")));
            QuarnEngine.Object.DestroyImmediate(owner);
            return text;
        }

        // The sort settings: transparency sort mode 2 sorts orthographically whatever the
        // projection; the attachment keeps what it is given.
        public static string SortSettingsAndAttachments()
        {
            GameObject owner = new GameObject("sorter");
            Camera camera = (Camera)owner.AddComponent(typeof(Camera));
            camera.transparencySortMode = 2;
            DrawRendererSettings settings = new DrawRendererSettings(camera, new ShaderPassName("Forward"));
            string text = settings.sorting.sortOrthographic + " ";
            camera.transparencySortMode = 1;
            camera.orthographic = true;
            settings = new DrawRendererSettings(camera, new ShaderPassName("Forward"));
            text += settings.sorting.sortOrthographic + " ";
            camera.transparencySortMode = 0;
            settings = new DrawRendererSettings(camera, new ShaderPassName("Forward"));
            text += settings.sorting.sortOrthographic + " | ";
            RenderPassAttachment attachment = new RenderPassAttachment(2);
            attachment.Clear(new Color(1, 0.5f, 0, 1), 0.25f, 3);
            attachment.BindSurface(new RenderTargetIdentifier(BuiltinRenderTextureType.CameraTarget), false, true);
            text += attachment.loadAction + " " + attachment.storeAction + " " + attachment.format + " " + T(attachment.clearColor.g) + " " +
                T(attachment.clearDepth) + " " + attachment.clearStencil + " " + attachment.loadStoreTarget.Equals(new RenderTargetIdentifier(BuiltinRenderTextureType.CameraTarget));
            QuarnEngine.Object.DestroyImmediate(attachment);
            text += " " + Run(() => { int action = attachment.loadAction; });
            QuarnEngine.Object.DestroyImmediate(owner);
            return text;
        }

        // The pipeline manager: an asset's pipeline is made once and renders each call's
        // cameras with the context; an object that is no asset drops the pipeline.
        public static string PipelineManager(ScriptableRenderContext context)
        {
            ProbePipelineAsset asset = new ProbePipelineAsset();
            MethodInfo loop = typeof(RenderPipelineManager).GetMethod("DoRenderLoop_Internal", BindingFlags.NonPublic | BindingFlags.Static);
            IntPtr native = (IntPtr)typeof(ScriptableRenderContext).GetProperty("nativePointer", BindingFlags.NonPublic | BindingFlags.Instance).GetValue(context, null);
            GameObject owner = new GameObject("eye");
            Camera camera = (Camera)owner.AddComponent(typeof(Camera));
            loop.Invoke(null, new object[] { asset, new Camera[] { camera }, native });
            loop.Invoke(null, new object[] { asset, new Camera[] { camera, camera }, native });
            string text = asset.created + " " + asset.pipeline.renders + " " + asset.pipeline.lastCount;
            loop.Invoke(null, new object[] { "no asset", new Camera[0], native });
            text += " " + asset.pipeline.disposed + " " + (RenderPipelineManager.currentPipeline == null);
            QuarnEngine.Object.DestroyImmediate(owner);
            return text;
        }

        // Culling a camera: parameters without planes are refused; the lights in view are
        // listed; the results' index checks; objects are looked up without loading.
        public static string Culling(ScriptableRenderContext context, int unloadedID)
        {
            GameObject owner = new GameObject("viewer");
            Camera camera = (Camera)owner.AddComponent(typeof(Camera));
            GameObject lamp = new GameObject("lamp");
            Light light = (Light)lamp.AddComponent(typeof(Light));
            light.type = LightType.Directional;
            ScriptableCullingParameters parameters;
            string text = CullResults.GetCullingParameters(camera, out parameters) + " " + parameters.cullingPlaneCount + " " +
                Run(() => { ScriptableCullingParameters unused; CullResults.GetCullingParameters(null, out unused); }) + " | ";
            ScriptableCullingParameters none = parameters;
            none.cullingPlaneCount = 0;
            CullResults refused = CullResults.Cull(ref none, context);
            CullResults results = CullResults.Cull(ref parameters, context);
            Bounds bounds;
            text += refused.visibleLights.Count + " " + results.visibleLights.Count + " " + (results.visibleLights[0].light == light) + " " +
                results.GetShadowCasterBounds(-1, out bounds) + " " + results.GetShadowCasterBounds(results.visibleLights.Count, out bounds) + " " +
                results.GetLightIndicesCount() + " " + results.GetLightIndexMap().Length + " ";
            results.FillLightIndices(null);
            // One entry per visible light is taken; a shorter map changes nothing.
            results.SetLightIndexMap(new int[] { 4, 5, 6 });
            results.SetLightIndexMap(new int[0]);
            Matrix4x4 view, projection;
            ShadowSplitData split;
            text += results.GetLightIndexMap()[0] + " " + results.ComputeSpotShadowMatricesAndCullingPrimitives(0, out view, out projection, out split) + " | " +
                (typeof(VisibleLight).GetMethod("GetLightObject", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, new object[] { unloadedID }) == null);
            // A spot light that casts shadows gets its view and projection, no planes; a
            // directional one without shadows gets none.
            GameObject spotOwner = new GameObject("spot");
            Light spot = (Light)spotOwner.AddComponent(typeof(Light));
            spot.type = LightType.Spot;
            spot.shadows = LightShadows.Hard;
            CullResults both = CullResults.Cull(ref parameters, context);
            int spotIndex = both.visibleLights[0].light == spot ? 0 : 1;
            text += " | " + both.visibleLights.Count + " " + both.ComputeSpotShadowMatricesAndCullingPrimitives(spotIndex, out view, out projection, out split) + " " +
                split.cullingPlaneCount + " " + (projection.m00 > 0) + " " + both.ComputePointShadowMatricesAndCullingPrimitives(spotIndex, 0, 0, out view, out projection, out split) + " " +
                both.ComputeDirectionalShadowMatricesAndCullingPrimitives(1 - spotIndex, 0, 1, new Vector3(1, 0, 0), 512, 0, out view, out projection, out split);
            QuarnEngine.Object.DestroyImmediate(spotOwner);
            QuarnEngine.Object.DestroyImmediate(lamp);
            QuarnEngine.Object.DestroyImmediate(owner);
            return text;
        }

        // The shadow casters of a script cull: two meshes drawn ahead of the camera cast
        // shadows of a sun; their box, one cascade of two and the splits refused; a sun
        // without shadows has no casters.
        public static string ShadowCasterCulling(ScriptableRenderContext context, Mesh mesh, Material material)
        {
            GameObject owner = new GameObject("viewer");
            Camera camera = (Camera)owner.AddComponent(typeof(Camera));
            GameObject lamp = new GameObject("sun");
            Light sun = (Light)lamp.AddComponent(typeof(Light));
            sun.type = LightType.Directional;
            sun.shadows = LightShadows.Hard;
            Graphics.DrawMesh(mesh, new Vector3(0, 0, 5), Quaternion.identity, material, 0);
            Graphics.DrawMesh(mesh, new Vector3(2, 0, 8), Quaternion.identity, material, 0);
            ScriptableCullingParameters parameters;
            CullResults.GetCullingParameters(camera, out parameters);
            CullResults results = CullResults.Cull(ref parameters, context);
            Bounds bounds;
            string text = results.GetShadowCasterBounds(0, out bounds) + " " + T(bounds.center.x) + " " + T(bounds.center.y) + " " + T(bounds.center.z) + " " +
                T(bounds.extents.x) + " " + T(bounds.extents.y) + " " + T(bounds.extents.z) + " | ";
            Matrix4x4 view, projection;
            ShadowSplitData split;
            text += results.ComputeDirectionalShadowMatricesAndCullingPrimitives(0, 0, 2, new Vector3(0.25f, 0, 0), 512, 0, out view, out projection, out split) + " " +
                split.cullingPlaneCount + " " + (split.cullingSphere.w > 0) + " " + (projection.m33 == 1 && projection.m32 == 0) + " " +
                results.ComputeDirectionalShadowMatricesAndCullingPrimitives(0, 2, 2, new Vector3(0.25f, 0, 0), 512, 0, out view, out projection, out split) + " " +
                float.IsNegativeInfinity(split.cullingSphere.w) + " | ";
            sun.shadows = LightShadows.None;
            CullResults unshadowed = CullResults.Cull(ref parameters, context);
            text += unshadowed.GetShadowCasterBounds(0, out bounds) + " " + T(bounds.extents.x);
            QuarnEngine.Object.DestroyImmediate(lamp);
            QuarnEngine.Object.DestroyImmediate(owner);
            return text;
        }

        // Sprites from a 64x32 texture: a rectangle ending at the edge fits, one pixel more
        // raises; the packing queries of an unpacked sprite; geometry may be overridden on
        // tight meshes only; physics shapes and their index checks.
        public static string SpriteCases()
        {
            Texture2D texture = new Texture2D(64, 32);
            Sprite full = Sprite.Create(texture, new Rect(32, 0, 32, 32), new Vector2(0.5f, 0.5f), 16, 0, 0);
            string text = (Sprite.Create(null, new Rect(0, 0, 1, 1), new Vector2(0, 0)) == null) + " " +
                Run(() => Sprite.Create(texture, new Rect(33, 0, 32, 32), new Vector2(0, 0))) + " " +
                Run(() => Sprite.Create(texture, new Rect(0, 0, 8, 8), new Vector2(0, 0), 0)) + " | ";
            Bounds bounds = full.bounds;
            text += T(full.pixelsPerUnit) + " " + T(full.pivot.x) + " " + T(bounds.extents.x) + " " + full.vertices.Length + " " + full.triangles.Length + " " +
                T(full.uv[2].x) + " " + full.packed + " " + Run(() => { int mode = full.packingMode; }) + " " + T(full.textureRect.x) + " | ";
            full.OverrideGeometry(new Vector2[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(1, 1) }, new ushort[] { 0, 1, 2 });
            Sprite tight = Sprite.Create(texture, new Rect(0, 0, 16, 16), new Vector2(0, 0), 16, 0, 1, new Vector4(1, 2, 3, 4), true);
            tight.OverrideGeometry(new Vector2[] { new Vector2(0, 0), new Vector2(16, 0), new Vector2(16, 16) }, new ushort[] { 0, 1 });
            tight.OverrideGeometry(new Vector2[] { new Vector2(0, 0), new Vector2(16, 0), new Vector2(16, 16) }, new ushort[] { 0, 1, 2 });
            text += tight.vertices.Length + " " + tight.triangles.Length + " " + T(tight.vertices[1].x) + " " + T(QuarnEngine.Sprites.DataUtility.GetMinSize(tight).y) + " " +
                T(QuarnEngine.Sprites.DataUtility.GetOuterUV(full).x) + " " + T(QuarnEngine.Sprites.DataUtility.GetInnerUV(tight).z) + " | ";
            List<Vector2> points = new List<Vector2>();
            text += tight.GetPhysicsShapeCount() + " " + tight.GetPhysicsShape(0, points) + " " + points.Count + " " + tight.GetPhysicsShapePointCount(1) + " " +
                Run(() => tight.GetPhysicsShape(1, points)) + " " +
                Run(() => tight.OverridePhysicsShape(new List<Vector2[]> { new Vector2[] { new Vector2(0, 0), new Vector2(1, 1) } })) + " ";
            tight.OverridePhysicsShape(new List<Vector2[]> { new Vector2[3], new Vector2[4] });
            text += tight.GetPhysicsShapeCount() + " " + tight.GetPhysicsShapePointCount(1) + " | ";

            GameObject owner = new GameObject("sprite");
            SpriteRenderer renderer = (SpriteRenderer)owner.AddComponent(typeof(SpriteRenderer));
            renderer.sprite = tight;
            float threshold = renderer.adaptiveModeThreshold;
            renderer.adaptiveModeThreshold = threshold + 1e-7f;
            renderer.drawMode = 1;
            renderer.flipX = true;
            renderer.color = new Color(1, 0, 0, 0.5f);
            text += (renderer.sprite == tight) + " " + (renderer.adaptiveModeThreshold == threshold) + " " + renderer.drawMode + " " + renderer.flipX + " " +
                T(renderer.color.a) + " " + typeof(SpriteRenderer).GetProperty("shouldSupportTiling", BindingFlags.NonPublic | BindingFlags.Instance).GetValue(renderer, null);
            QuarnEngine.Object.DestroyImmediate(owner);
            QuarnEngine.Object.DestroyImmediate(tight);
            text += " " + Run(() => { Vector2 unused = tight.pivot; }) + " " + Run(() => tight.GetPhysicsShapeCount());
            QuarnEngine.Object.DestroyImmediate(full);
            QuarnEngine.Object.DestroyImmediate(texture);
            return text;
        }

        // A sprite as a scene file hands it over: what it knows of its packing, its alpha
        // texture and its mesh lives in its render data.
        public static string LoadedSprite(Sprite sprite)
        {
            Vector2[] vertices = sprite.vertices;
            return sprite.packed + " " + sprite.packingMode + " " + sprite.packingRotation + " " + T(sprite.textureRectOffset.x) + " " +
                T(sprite.textureRectOffset.y) + " " + (sprite.associatedAlphaSplitTexture != null) + " " + vertices.Length + " " + T(vertices[1].x) + " " +
                T(vertices[2].y) + " " + sprite.triangles.Length + " " + sprite.triangles[5];
        }

        // An atlas of packed sprites hands out clones, as many as the array holds.
        public static string Atlas(QuarnEngine.U2D.SpriteAtlas atlas)
        {
            Sprite[] two = new Sprite[2];
            Sprite[] all = new Sprite[8];
            string text = atlas.spriteCount + " " + atlas.GetSprites(two) + " " + (two[1] != null) + " " + atlas.GetSprites(all, "b") + " " + (all[2] == null) + " " +
                (atlas.GetSprite("c") != null) + " " + (atlas.GetSprite("none") == null) + " " + atlas.tag + " " + atlas.isVariant + " " + atlas.CanBindTo(null);
            return text;
        }

        // Listens for atlas requests and answers each with the atlas; AtlasLog tells what
        // was asked and registered, and stops listening.
        static string s_AtlasLog = "";
        static QuarnEngine.U2D.SpriteAtlas s_AnswerAtlas;
        static void OnAtlasRequested(string tag, Action<QuarnEngine.U2D.SpriteAtlas> register)
        {
            s_AtlasLog += "requested " + tag + " ";
            register(s_AnswerAtlas);
        }
        static void OnAtlasRegistered(QuarnEngine.U2D.SpriteAtlas atlas)
        {
            s_AtlasLog += "registered " + atlas.tag + " ";
        }
        public static string ListenForAtlases(QuarnEngine.U2D.SpriteAtlas atlas)
        {
            s_AnswerAtlas = atlas;
            s_AtlasLog = "";
            QuarnEngine.U2D.SpriteAtlasManager.atlasRequested += OnAtlasRequested;
            QuarnEngine.U2D.SpriteAtlasManager.atlasRegistered += OnAtlasRegistered;
            return "";
        }
        public static string AtlasLog()
        {
            QuarnEngine.U2D.SpriteAtlasManager.atlasRequested -= OnAtlasRequested;
            QuarnEngine.U2D.SpriteAtlasManager.atlasRegistered -= OnAtlasRegistered;
            return s_AtlasLog.Trim();
        }

        // The sorting order keeps its low 16 bits; an id that names no layer is refused.
        public static string Sorting()
        {
            GameObject owner = new GameObject("group");
            SortingGroup group = (SortingGroup)owner.AddComponent(typeof(SortingGroup));
            group.sortingOrder = 65536 + 5;
            group.sortingLayerID = 12345;
            group.sortingLayerName = "no such layer";
            string text = group.sortingOrder + " " + group.sortingLayerID + " " + group.sortingLayerName;
            QuarnEngine.Object.DestroyImmediate(owner);
            return text + " " + Run(() => group.sortingLayerName = "x");
        }

        // The copies and the material float setter entered raw: a copy arrives, a float
        // set reads back, and a destroyed material still raises.
        public static unsafe string RawCalls(Material material)
        {
            byte[] source = new byte[] { 1, 2, 3, 4, 5 };
            byte[] destination = new byte[5];
            fixed (byte* from = source)
            fixed (byte* to = destination)
            {
                UnsafeUtility.MemCpy((IntPtr)to, (IntPtr)from, 5);
                UnsafeUtility.MemMove((IntPtr)(to + 1), (IntPtr)to, 4);
                UnsafeUtility.MemClear((IntPtr)to, 1);
            }
            material.SetFloat(77, 2.5f);
            string text = destination[0] + "" + destination[1] + destination[4] + " " + T(material.GetFloat(77)) + " ";
            QuarnEngine.Object.DestroyImmediate(material);
            return text + Run(() => material.SetFloat(77, 1));
        }

        // The output handle's checks come before its user data.
        public static string OutputUserData()
        {
            MethodInfo get = typeof(QuarnEngine.Playables.PlayableOutputHandle).GetMethod("INTERNAL_CALL_GetInternalUserData", BindingFlags.NonPublic | BindingFlags.Static);
            QuarnEngine.Playables.PlayableOutputHandle handle = new QuarnEngine.Playables.PlayableOutputHandle();
            try { get.Invoke(null, new object[] { handle }); return "none"; }
            catch (TargetInvocationException e) { return e.InnerException.GetType().Name + ":" + e.InnerException.Message; }
        }
    }
}

namespace QuarnTests
{
    // The loops of the raw-memory and material benchmarks.
    public static class ScriptCopyAndMaterialBench
    {
        public static float CopyBlocks(IntPtr destination, IntPtr source, int count)
        {
            for (int i = 0; i < count; ++i)
                UnsafeUtility.MemCpy(destination, source, 4096);
            return 0;
        }

        public static float SetFloats(Material material, int nameID, int count)
        {
            for (int i = 0; i < count; ++i)
                material.SetFloat(nameID, i);
            return 0;
        }
    }
}

namespace QuarnTests
{
    using QuarnEngine;
    using QuarnEngine.Experimental.Rendering;

    // A pipeline that counts its renders and leaves one unsubmitted skybox each time.
    public class ProbePipeline : IRenderPipeline
    {
        public int renders;
        public int lastCount;
        public bool disposed { get; private set; }
        public void Dispose() { disposed = true; }
        public void Render(ScriptableRenderContext renderContext, Camera[] cameras)
        {
            ++renders;
            lastCount = cameras.Length;
            renderContext.Submit();
            renderContext.DrawSkybox(cameras[0]);
        }
    }

    public class ProbePipelineAsset : IRenderPipelineAsset
    {
        public int created;
        public ProbePipeline pipeline;
        public void DestroyCreatedInstances() { if (pipeline != null) pipeline.Dispose(); }
        public IRenderPipeline CreatePipeline()
        {
            ++created;
            pipeline = new ProbePipeline();
            return pipeline;
        }
    }
}
