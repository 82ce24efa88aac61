// Script-side cases of the graphics calls, each result as text.
using System;
using System.Collections.Generic;
using System.Reflection;
using QuarnEngine;
using QuarnEngine.Rendering;

namespace QuarnTests
{
    public static class GraphicsProbe
    {
        static string Run(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }
        static Type Engine(string name) { return typeof(Graphics).Assembly.GetType("QuarnEngine." + name); }
        static void Invoke(Type type, string name, params object[] args)
        {
            type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static).Invoke(null, args);
        }

        // The constants, then the argument checks of blits, targets and command buffers.
        public static string Checks()
        {
            string text = Graphics.maxDrawMeshInstanceCount + " " + Graphics.activeColorGamut + " | ";
            text += Run(() => Graphics.Blit(null, null, (Material)null, 0)) + " | ";
            text += Run(() => Graphics.BlitMultiTap(null, null, null, new Vector2[1])) + " | ";
            text += Run(() => Graphics.SetRenderTarget(new RenderBuffer[0], new RenderBuffer())) + " | ";
            text += Run(() => Graphics.SetRenderTarget((RenderBuffer[])null, new RenderBuffer())) + " | ";
            text += Run(() => Graphics.SetRenderTarget(new RenderBuffer(), new RenderBuffer())) + " | ";
            text += Run(() => Graphics.ExecuteCommandBuffer(null)) + " | ";
            Graphics.CopyTexture(null, null);
            CommandBuffer buffer = new CommandBuffer();
            Graphics.ExecuteCommandBuffer(buffer);
            buffer.Release();
            text += Run(() => Graphics.ExecuteCommandBufferAsync(buffer, 2)) + " | ";
            // A buffer without surface has no actions and keeps none.
            RenderBuffer empty = new RenderBuffer();
            empty.loadAction = 2;
            text += empty.loadAction + " " + empty.storeAction;
            return text;
        }

        // Render targets the cases below make, released by ReleaseTargets.
        static readonly List<RenderTexture> s_Targets = new List<RenderTexture>();
        static RenderTexture Target(int depthBits, int memoryless = 0)
        {
            RenderTexture texture = new RenderTexture(new RenderTextureDescriptor(4, 4, 0, depthBits));
            texture.memorylessMode = memoryless;
            texture.Create();
            s_Targets.Add(texture);
            return texture;
        }
        public static string ReleaseTargets()
        {
            RenderTexture.active = null;
            foreach (RenderTexture texture in s_Targets)
                QuarnEngine.Object.DestroyImmediate(texture);
            s_Targets.Clear();
            return "";
        }

        // Nine colour buffers through call 0 (the simple array), 1 (explicit actions, eight
        // of them) or 2 (one buffer and the array's first): the ninth is the screen's,
        // which beside textures would be refused.
        public static string NineColorBuffers(int call)
        {
            RenderBuffer[] colors = new RenderBuffer[9];
            for (int i = 0; i < 8; ++i)
                colors[i] = Target(0).colorBuffer;
            colors[8] = Graphics.activeColorBuffer;
            RenderBuffer depth = Target(24).depthBuffer;
            int[] actions = new int[8];
            if (call == 0)
                return Run(() => Graphics.SetRenderTarget(colors, depth));
            if (call == 1)
                return Run(() => Graphics.SetRenderTarget(colors, depth, actions, actions, 0, 0));
            return Run(() => Graphics.SetRenderTarget(colors[0], depth));
        }

        // Buffers of the screen and of textures mixed, and a colour without surface.
        public static string MixedTargets()
        {
            RenderBuffer screenColor = Graphics.activeColorBuffer;
            RenderBuffer screenDepth = Graphics.activeDepthBuffer;
            RenderTexture texture = Target(24);
            string text = Run(() => Graphics.SetRenderTarget(screenColor, texture.depthBuffer)) + " | ";
            text += Run(() => Graphics.SetRenderTarget(texture.colorBuffer, screenDepth)) + " | ";
            text += Run(() => Graphics.SetRenderTarget(new[] { texture.colorBuffer, screenColor }, texture.depthBuffer)) + " | ";
            text += Run(() => Graphics.SetRenderTarget(new[] { texture.colorBuffer, new RenderBuffer() }, texture.depthBuffer)) + " | ";
            text += Run(() => Graphics.SetRenderTarget(new[] { new RenderBuffer(), texture.colorBuffer }, screenDepth)) + " | ";
            text += Run(() => Graphics.SetRenderTarget(new[] { texture.colorBuffer }, texture.depthBuffer, new int[0], new int[0], 0, 0));
            return text;
        }

        // Memoryless buffers asked to load or store: case 0 the second colour of two
        // loads, case 1 a lone colour stores, case 2 the depth loads, case 3 explicit
        // actions store the first colour; case 4 a memoryless colour that neither loads
        // nor stores. Then the pending actions after the call: the memoryless colour's
        // and depth's, the plain colour's and depth's.
        public static string MemorylessTargets(int which)
        {
            RenderTexture plain = Target(24);
            RenderBuffer memoryless = Target(0, 1).colorBuffer;
            RenderBuffer memorylessDepth = Target(24, 2).depthBuffer;
            RenderBuffer color = plain.colorBuffer;
            RenderBuffer depth = plain.depthBuffer;
            string text = memoryless.loadAction + "," + memoryless.storeAction + " ";
            color.loadAction = 2;
            color.storeAction = 3;
            depth.loadAction = 2;
            depth.storeAction = 3;
            if (which == 0)
            {
                memoryless.loadAction = 0;
                text += Run(() => Graphics.SetRenderTarget(new[] { color, memoryless }, depth));
            }
            else if (which == 1)
            {
                memoryless.storeAction = 0;
                text += Run(() => Graphics.SetRenderTarget(memoryless, depth));
            }
            else if (which == 2)
            {
                memorylessDepth.loadAction = 0;
                text += Run(() => Graphics.SetRenderTarget(color, memorylessDepth));
            }
            else if (which == 3)
                text += Run(() => Graphics.SetRenderTarget(new[] { memoryless }, depth, new[] { 2 }, new[] { 0 }, 2, 3));
            else
                text += Run(() => Graphics.SetRenderTarget(memoryless, depth));
            return text + " " + memoryless.loadAction + "," + memoryless.storeAction + " " + memorylessDepth.loadAction + "," +
                memorylessDepth.storeAction + " " + color.loadAction + "," + color.storeAction + " " + depth.loadAction + "," + depth.storeAction;
        }

        // The pending actions a simple set takes and clears.
        public static string PendingActions()
        {
            RenderTexture texture = Target(24);
            RenderBuffer color = texture.colorBuffer;
            RenderBuffer depth = texture.depthBuffer;
            color.loadAction = 1;
            color.storeAction = 3;
            depth.loadAction = 2;
            depth.storeAction = 1;
            string text = color.loadAction + "," + color.storeAction + " " + depth.loadAction + "," + depth.storeAction + " ";
            text += Run(() => Graphics.SetRenderTarget(color, depth));
            return text + " " + color.loadAction + "," + color.storeAction + " " + depth.loadAction + "," + depth.storeAction;
        }

        // A null texture is logged; a texture without material draws nothing and raises nothing.
        public static string DrawTexture()
        {
            Texture2D texture = new Texture2D(4, 4);
            string text = Run(() => Graphics.DrawTexture(new Rect(0, 0, 8, 8), null)) + " ";
            text += Run(() => Graphics.DrawTexture(new Rect(0, 0, 8, 8), texture, new Rect(0, 0, 1, 1), 2, 2, 2, 2, new Color(1, 1, 1, 1), null, 0));
            return text;
        }

        // Modes outside 0..1 are refused; without the manager the mode reads 1.
        public static string LightmapsMode()
        {
            string text = LightmapSettings.lightmapsMode + " ";
            foreach (int mode in new[] { 2, -1 })
                text += Run(() => LightmapSettings.lightmapsMode = mode) + " | ";
            LightmapSettings.lightmapsMode = 0;
            return text + LightmapSettings.lightmapsMode;
        }

        // Level choice clamped into the list, the names, the device's queue clamped, the
        // consistency rules of two fields, and the cascade splits clamped in the caller's struct.
        public static string Quality()
        {
            string text = QualitySettings.GetQualityLevel() + " " + QualitySettings.names.Length + " | ";
            QualitySettings.SetQualityLevel(-3, false);
            text += QualitySettings.GetQualityLevel() + " ";
            QualitySettings.SetQualityLevel(99, false);
            text += QualitySettings.GetQualityLevel() + " ";
            QualitySettings.DecreaseLevel();
            text += QualitySettings.GetQualityLevel() + " ";
            QualitySettings.IncreaseLevel();
            QualitySettings.IncreaseLevel();
            text += QualitySettings.GetQualityLevel() + " " + string.Join(",", QualitySettings.names) + " | ";
            QualitySettings.maxQueuedFrames = 25;
            text += QualitySettings.maxQueuedFrames + " ";
            QualitySettings.maxQueuedFrames = -4;
            text += QualitySettings.maxQueuedFrames + " | ";
            QualitySettings.blendWeights = 3;
            QualitySettings.anisotropicFiltering = 7;
            text += QualitySettings.blendWeights + " " + QualitySettings.anisotropicFiltering + " | ";
            object[] split = { new Vector3(1.5f, -1f, 0.3f) };
            typeof(QualitySettings).GetMethod("INTERNAL_set_shadowCascade4Split", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, split);
            Vector3 written = (Vector3)split[0];
            Vector3 stored = QualitySettings.shadowCascade4Split;
            return text + Tenths(written) + " " + Tenths(stored);
        }

        // A renderer's settings through the newer calls: the 16- and 12-bit cuts, the
        // lightmap index range, the material slots, the static batch and the self check.
        public static string RendererSettings()
        {
            GameObject holder = new GameObject("drawn");
            MeshRenderer renderer = (MeshRenderer)holder.AddComponent(typeof(MeshRenderer));
            renderer.sharedMaterials = new Material[0];
            string text = (renderer.sharedMaterial == null) + " " + renderer.sharedMaterials.Length + " ";
            renderer.sharedMaterial = null;
            text += renderer.sharedMaterials.Length + " ";
            renderer.sharedMaterials = new Material[3];
            renderer.sharedMaterial = null;
            text += renderer.sharedMaterials.Length + " | ";
            renderer.sortingOrder = 40000;
            renderer.sortingGroupID = 7;
            renderer.sortingGroupOrder = 5000;
            text += renderer.sortingOrder + " " + renderer.sortingGroupOrder + " " + renderer.sortingGroupID + " ";
            renderer.sortingLayerID = 12345;
            text += renderer.sortingLayerID + " ";
            renderer.lightProbeUsage = 5;
            renderer.shadowCastingMode = 3;
            renderer.receiveShadows = false;
            text += renderer.lightProbeUsage + " " + renderer.shadowCastingMode + " " + renderer.receiveShadows + " | ";
            renderer.lightmapIndex = 70000;
            text += renderer.lightmapIndex + " ";
            renderer.lightmapIndex = 65535;
            text += renderer.lightmapIndex + " ";
            renderer.realtimeLightmapIndex = 3;
            text += renderer.realtimeLightmapIndex + " " + renderer.isPartOfStaticBatch + " ";
            typeof(Renderer).GetMethod("SetStaticBatchInfo", BindingFlags.NonPublic | BindingFlags.Instance).Invoke(renderer, new object[] { 0, 2 });
            renderer.lightmapScaleOffset = new Vector4(2, 2, 0.5f, 0);
            text += renderer.isPartOfStaticBatch + " " + (int)(renderer.lightmapScaleOffset.x * 10) + " " + (renderer.staticBatchRootTransform == null) + " " +
                (int)renderer.localToWorldMatrix.m00 + " | ";
            QuarnEngine.Object.DestroyImmediate(holder);
            try { int order = renderer.sortingOrder; text += "alive"; }
            catch (NullReferenceException) { text += "NullReferenceException"; }
            return text;
        }

        // The occlusion, lens flare and skybox components' stored values; a destroyed
        // component raises the self check's exception.
        public static string EffectComponents()
        {
            GameObject holder = new GameObject("effects");
            OcclusionArea area = (OcclusionArea)holder.AddComponent(typeof(OcclusionArea));
            OcclusionPortal portal = (OcclusionPortal)holder.AddComponent(typeof(OcclusionPortal));
            LensFlare flare = (LensFlare)holder.AddComponent(typeof(LensFlare));
            Skybox sky = (Skybox)holder.AddComponent(typeof(Skybox));
            area.center = new Vector3(1, 2, 3);
            area.size = new Vector3(-4, 5, 6);
            string text = (int)area.center.z + " " + (int)area.size.x + " " + portal.open + " ";
            portal.open = false;
            text += portal.open + " | ";
            text += (int)(flare.brightness * 10) + " " + (int)flare.fadeSpeed + " " + (int)flare.color.a + " " + (flare.flare == null) + " ";
            flare.brightness = -2;
            flare.fadeSpeed = 0;
            flare.color = new Color(0.5f, 0, 0, 1);
            text += (int)flare.brightness + " " + (int)flare.fadeSpeed + " " + (int)(flare.color.r * 10) + " | ";
            Projector projector = (Projector)holder.AddComponent(typeof(Projector));
            text += Milli(projector.nearClipPlane) + " " + (int)projector.farClipPlane + " " + (int)projector.fieldOfView + " " + (projector.material == null) + " ";
            projector.nearClipPlane = 0;
            text += Milli(projector.nearClipPlane) + " ";
            projector.farClipPlane = 0.005f;
            text += Milli(projector.farClipPlane) + " ";
            projector.fieldOfView = 0;
            projector.aspectRatio = -0f;
            text += (projector.fieldOfView > 0 && projector.fieldOfView < 1e-7f) + " " + (projector.aspectRatio > 0) + " ";
            projector.orthographic = true;
            projector.nearClipPlane = 5;
            projector.farClipPlane = 5.004f;
            projector.ignoreLayers = -1;
            text += Milli(projector.farClipPlane) + " " + projector.ignoreLayers + " | ";
            text += (sky.material == null) + " ";
            sky.material = null;
            text += (sky.material == null) + " " + sky.enabled + " | ";
            QuarnEngine.Object.DestroyImmediate(holder);
            try { float b = flare.brightness; text += "alive"; }
            catch (NullReferenceException) { text += "NullReferenceException"; }
            return text;
        }

        // A value in thousandths, as an integer.
        static int Milli(float value) { return (int)Math.Round(value * 1000); }

        // The stored values, the two setters that run the consistency pass (and with it
        // every clamp of the record), the ambient probe's tolerance and the probe that
        // rendering derives from a flat ambient colour.
        // The skybox set to a material in skybox ambient mode, then (with the custom
        // reflection mode) to none: the ambient probe's first coefficient after the first.
        public static string SkyboxChanges(Material sky)
        {
            RenderSettings.ambientMode = 0;
            RenderSettings.defaultReflectionMode = 0;
            RenderSettings.skybox = sky;
            string text = Milli(RenderSettings.ambientProbe[0, 0]) + " " + (RenderSettings.skybox == sky);
            RenderSettings.defaultReflectionMode = 1;
            RenderSettings.skybox = null;
            return text;
        }

        public static string RenderSettingsCases()
        {
            string text = "";
            foreach (int resolution in new[] { 100, 96, 95, 5000, 0, 1500, -7 })
            {
                RenderSettings.defaultReflectionResolution = resolution;
                text += RenderSettings.defaultReflectionResolution + " ";
            }
            RenderSettings.fogDensity = 1.5f;
            RenderSettings.haloStrength = -0.2f;
            RenderSettings.fogStartDistance = 50;
            RenderSettings.fogEndDistance = 20;
            text += "| " + Milli(RenderSettings.fogDensity) + " " + Milli(RenderSettings.haloStrength) + " " + Milli(RenderSettings.fogEndDistance) + " ";
            RenderSettings.reflectionBounces = 0;
            text += RenderSettings.reflectionBounces + " " + Milli(RenderSettings.fogDensity) + " " + Milli(RenderSettings.haloStrength) + " " +
                Milli(RenderSettings.fogEndDistance) + " ";
            RenderSettings.reflectionBounces = 9;
            text += RenderSettings.reflectionBounces + " | ";

            RenderSettings.ambientLight = new Color(0.25f, 0.5f, 0.75f, 1);
            Color sky = RenderSettings.ambientSkyColor;
            RenderSettings.fog = true;
            RenderSettings.fogMode = 1;
            RenderSettings.fogColor = new Color(1, 0, 0, 1);
            text += Milli(sky.b) + " " + RenderSettings.fog + " " + RenderSettings.fogMode + " " + Milli(RenderSettings.fogColor.r) + " " +
                (RenderSettings.skybox == null) + " " + (RenderSettings.sun == null) + " | ";

            SphericalHarmonicsL2 probe = new SphericalHarmonicsL2();
            probe[0, 0] = 1;
            RenderSettings.ambientProbe = probe;
            SphericalHarmonicsL2 near = probe;
            for (int c = 0; c < 9; ++c)
                near[1, c] = 0.000005f;
            RenderSettings.ambientProbe = near;
            text += (RenderSettings.ambientProbe[1, 0] == 0) + " ";
            SphericalHarmonicsL2 off = probe;
            off[2, 8] = 0.00002f;
            RenderSettings.ambientProbe = off;
            text += (RenderSettings.ambientProbe[2, 8] > 0) + " | ";

            RenderSettings.ambientMode = 3;
            RenderSettings.ambientSkyColor = new Color(0.5f, 0.5f, 0.5f, 1);
            SphericalHarmonicsL2 final;
            LightProbes.GetInterpolatedProbe(Vector3.zero, null, out final);
            int others = 0;
            for (int rgb = 0; rgb < 3; ++rgb)
                for (int c = 1; c < 9; ++c)
                    others += final[rgb, c] != 0 ? 1 : 0;
            return text + Milli(final[0, 0]) + " " + Milli(final[2, 0]) + " " + others;
        }

        // Linear fog from 5 to 10, then the settings reset to their defaults (no fog).
        public static string ResetRenderSettings()
        {
            RenderSettings.fog = true;
            RenderSettings.fogMode = 1;
            RenderSettings.fogStartDistance = 5;
            RenderSettings.fogEndDistance = 10;
            typeof(RenderSettings).GetMethod("Reset", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, null);
            return RenderSettings.fog + " " + Milli(RenderSettings.fogStartDistance);
        }

        // A list that held two probes asked again of a renderer that blends none.
        public static string ClosestProbesWithoutBlending()
        {
            GameObject holder = new GameObject("unblended");
            MeshRenderer renderer = (MeshRenderer)holder.AddComponent(typeof(MeshRenderer));
            renderer.reflectionProbeUsage = 0;
            List<ReflectionProbeBlendInfo> probes = new List<ReflectionProbeBlendInfo> { new ReflectionProbeBlendInfo(), new ReflectionProbeBlendInfo() };
            renderer.GetClosestReflectionProbes(probes);
            string text = probes.Count + " ";
            renderer.reflectionProbeUsage = 1;
            probes.Add(new ReflectionProbeBlendInfo());
            renderer.GetClosestReflectionProbes(probes);
            QuarnEngine.Object.DestroyImmediate(holder);
            return text + probes.Count;
        }

        // The per-name quality fields: the setters' clamps and the consistency pass.
        public static string QualityFields()
        {
            QualitySettings.shadowCascades = 3;
            QualitySettings.antiAliasing = 3;
            string text = QualitySettings.shadowCascades + " " + QualitySettings.antiAliasing + " ";
            QualitySettings.antiAliasing = 5;
            text += QualitySettings.antiAliasing + " ";
            QualitySettings.antiAliasing = 16;
            text += QualitySettings.antiAliasing + " ";
            QualitySettings.lodBias = 0;
            QualitySettings.shadows = 7;
            QualitySettings.shadowResolution = -1;
            QualitySettings.shadowProjection = 4;
            QualitySettings.shadowDistance = -5;
            QualitySettings.shadowCascade2Split = 2;
            text += Milli(QualitySettings.lodBias) + " " + QualitySettings.shadows + " " + QualitySettings.shadowResolution + " " +
                QualitySettings.shadowProjection + " " + Milli(QualitySettings.shadowDistance) + " " + Milli(QualitySettings.shadowCascade2Split) + " | ";
            QualitySettings.asyncUploadTimeSlice = 0;
            QualitySettings.asyncUploadBufferSize = 1000;
            QualitySettings.resolutionScalingFixedDPIFactor = 0;
            QualitySettings.pixelLightCount = -2;
            QualitySettings.softParticles = true;
            QualitySettings.maximumLODLevel = 9;
            text += QualitySettings.asyncUploadTimeSlice + " " + QualitySettings.asyncUploadBufferSize + " " +
                Milli(QualitySettings.resolutionScalingFixedDPIFactor) + " " + QualitySettings.pixelLightCount + " " + QualitySettings.softParticles + " " +
                QualitySettings.maximumLODLevel;
            return text;
        }

        // A vector in tenths, as integers (the test host cannot format floats).
        static string Tenths(Vector3 v)
        {
            return (int)Math.Round(v.x * 10) + "," + (int)Math.Round(v.y * 10) + "," + (int)Math.Round(v.z * 10);
        }

        // Positions through arrays of each size, the refused nulls, the width curve set on
        // the first line and the first line's gradient handed to the second; a new trail
        // holds the point where it woke.
        public static string Lines(LineRenderer first, LineRenderer second)
        {
            string text = Run(() => first.GetPositions(null)) + " | " + Run(() => first.SetPositions(null)) + " | ";
            first.SetPositions(new[] { new Vector3(1, 2, 3), new Vector3(4, 5, 6), new Vector3(7, 8, 9) });
            Vector3[] four = new Vector3[4];
            text += first.GetPositions(new Vector3[1]) + " " + first.GetPositions(four) + " " + Tenths(four[0]) + " " + Tenths(four[1]) + " " + Tenths(four[2]) + " | ";
            text += Run(() => first.colorGradient = null) + " | " + Run(() => first.widthCurve = null) + " | ";
            first.widthCurve = new AnimationCurve(new Keyframe(0, 2), new Keyframe(1, 4), new Keyframe(2, 8));
            second.colorGradient = first.colorGradient;
            text += (first.widthCurve != first.widthCurve) + " | ";
            TrailRenderer trail = (TrailRenderer)new GameObject("trail").AddComponent(typeof(TrailRenderer));
            text += trail.GetPositions(new Vector3[2]) + " " + Run(() => trail.colorGradient = null) + " " + Run(() => trail.widthCurve = null);
            QuarnEngine.Object.DestroyImmediate(trail.gameObject);
            return text;
        }

        // Bones set with a null among them, one destroyed, then cleared by a null array.
        public static string Bones()
        {
            SkinnedMeshRenderer skin = (SkinnedMeshRenderer)new GameObject("skin").AddComponent(typeof(SkinnedMeshRenderer));
            GameObject hip = new GameObject("hip"), knee = new GameObject("knee");
            skin.bones = new[] { hip.transform, null, knee.transform };
            Transform[] bones = skin.bones;
            string text = bones.Length + " " + bones[0].name + " " + (bones[1] == null) + " " + bones[2].name + " | ";
            QuarnEngine.Object.DestroyImmediate(knee);
            bones = skin.bones;
            text += bones.Length + " " + bones[0].name + " " + ((object)bones[2] == null) + " | ";
            skin.bones = null;
            text += skin.bones.Length;
            QuarnEngine.Object.DestroyImmediate(hip);
            QuarnEngine.Object.DestroyImmediate(skin.gameObject);
            return text;
        }

        // A line's positions one by one and out of range, its widths over a multiplier
        // of 2 and its start colour; a trail's plain fields and clearing; a skinned
        // renderer without a mesh refusing a weight and a null bake target; a billboard
        // asset made by script, its corners and its renderer.
        static int T(float value) { return (int)Math.Round(value * 10); }
        public static string StripsAndSkins()
        {
            LineRenderer line = (LineRenderer)new GameObject("line").AddComponent(typeof(LineRenderer));
            line.positionCount = 3;
            line.SetPosition(1, new Vector3(1, 2, 3));
            string text = line.positionCount + " " + Tenths(line.GetPosition(1)) + " " + Tenths(line.GetPosition(5)) + " | ";
            line.widthMultiplier = 2;
            line.startWidth = 1;
            line.startColor = new Color(0.5f, 2, -1, 1);
            Color start = line.startColor;
            text += T(line.startWidth) + " " + T(line.widthMultiplier) + " " + (int)Math.Round(start.r * 255) + "," + T(start.g) + "," + T(start.b) + " | ";
            line.loop = true;
            line.numCornerVertices = 500;
            text += line.loop + " " + line.numCornerVertices + " | ";
            TrailRenderer trail = (TrailRenderer)new GameObject("trail").AddComponent(typeof(TrailRenderer));
            trail.time = 7;
            trail.autodestruct = true;
            trail.Clear();
            text += T(trail.time) + " " + trail.autodestruct + " " + trail.positionCount + " " + Tenths(trail.GetPosition(0)) + " | ";
            SkinnedMeshRenderer skin = (SkinnedMeshRenderer)new GameObject("skin").AddComponent(typeof(SkinnedMeshRenderer));
            skin.SetBlendShapeWeight(0, 50);
            skin.quality = 2;
            skin.rootBone = trail.transform;
            skin.localBounds = new Bounds(new Vector3(1, 2, 3), new Vector3(2, 2, 2));
            text += T(skin.GetBlendShapeWeight(0)) + " " + skin.quality + " " + skin.rootBone.name + " " + (skin.sharedMesh == null) + " " +
                Tenths(skin.localBounds.center) + " " + Run(() => skin.BakeMesh(null)) + " | ";
            BillboardAsset asset = new BillboardAsset();
            asset.width = 2;
            asset.SetVertices(new[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(1, 1) });
            asset.SetIndices(new ushort[] { 0, 1, 2 });
            BillboardRenderer sign = (BillboardRenderer)new GameObject("sign").AddComponent(typeof(BillboardRenderer));
            sign.billboard = asset;
            text += T(asset.width) + " " + asset.vertexCount + " " + T(asset.GetVertices()[2].y) + " " + asset.GetIndices()[2] + " " + asset.imageCount + " " +
                (sign.billboard == asset) + " " + Run(() => asset.SetIndices((ushort[])null)) + " " + Run(() => asset.MakeMaterialProperties(null, null));
            // The list forms: a list of three refilled, then two corners set from a longer backing array.
            List<Vector2> corners = new List<Vector2>();
            asset.GetVertices(corners);
            List<Vector2> two = new List<Vector2>(8);
            two.Add(new Vector2(0, 0));
            two.Add(new Vector2(3, 4));
            asset.SetVertices(two);
            text += " " + corners.Count + " " + T(corners[1].x) + " " + asset.vertexCount + " " + T(asset.GetVertices()[1].y) + " " +
                Run(() => asset.GetIndices((List<ushort>)null));
            foreach (Component component in new Component[] { line, trail, skin, sign })
                QuarnEngine.Object.DestroyImmediate(component.gameObject);
            QuarnEngine.Object.DestroyImmediate(asset);
            return text;
        }

        public static string GIMaterials() { return Run(() => ((Renderer)null).UpdateGIMaterials()); }

        // A group's switch, sphere count, index checks, queries, removal, the refused
        // distances and its end; calls after Dispose find no group.
        public static string Culling()
        {
            CullingGroup group = new CullingGroup();
            string text = group.enabled + " ";
            group.enabled = false;
            text += group.enabled + " ";
            group.enabled = true;
            group.SetBoundingSpheres(new BoundingSphere[6]);
            group.SetBoundingSphereCount(7);
            int[] three = { -1, -1, -1 };
            text += group.IsVisible(5) + " " + group.GetDistance(5) + " | " + Run(() => group.IsVisible(6)) + " | " + Run(() => group.GetDistance(-1)) + " | ";
            text += group.QueryIndices(false, three, 5) + " " + three[0] + " " + three[1] + " " + group.QueryIndices(false, null, 0) + " " + group.QueryIndices(true, null, 0) + " | ";
            text += Run(() => group.QueryIndices(false, null, -1)) + " | ";
            group.EraseSwapBack(9);
            group.EraseSwapBack(0);
            text += group.QueryIndices(false, null, 0) + " ";
            group.SetBoundingDistances(new float[] { 1, 5, 3 });
            group.SetDistanceReferencePoint(new Vector3(1, 2, 3));
            group.SetDistanceReferencePoint((Transform)null);
            text += (group.targetCamera == null) + " | ";
            group.Dispose();
            group.Dispose();
            return text + Run(() => { bool on = group.enabled; }) + " " + Run(() => group.SetBoundingSphereCount(0));
        }

        // The finaliser's report, made from another thread than the main one.
        public static string CullingFinalizer()
        {
            CullingGroup group = new CullingGroup();
            MethodInfo failure = typeof(CullingGroup).GetMethod("FinalizerFailure", BindingFlags.NonPublic | BindingFlags.Instance);
            System.Threading.Thread thread = new System.Threading.Thread(() => failure.Invoke(group, null));
            thread.Start();
            thread.Join();
            return Run(() => { bool on = group.enabled; });
        }

        // No timings are measured; the resolution factors stay 1 after a resize request.
        public static string Timings()
        {
            FrameTimingManager.CaptureFrameTimings();
            FrameTiming[] timings = new FrameTiming[2];
            timings[0].syncInterval = 7;
            string text = FrameTimingManager.GetLatestTimings(4, timings) + " " + FrameTimingManager.GetLatestTimings(4, null) + " " + timings[0].syncInterval + " ";
            text += (FrameTimingManager.GetVSyncsPerSecond() == 0f) + " " + FrameTimingManager.GetGpuTimerFrequency() + " " + FrameTimingManager.GetCpuTimerFrequency() + " | ";
            ScalableBufferManager.ResizeBuffers(0.5f, 0.25f);
            return text + (ScalableBufferManager.widthScaleFactor == 1f) + " " + (ScalableBufferManager.heightScaleFactor == 1f);
        }

        // The mode, the list, and full-screen requests compared with the pending one.
        public static string Screens()
        {
            Resolution mode = Screen.currentResolution;
            string text = mode.width + "x" + mode.height + "@" + mode.refreshRate + " " + Screen.resolutions.Length + " " + Screen.fullScreen + " | ";
            foreach (Resolution each in Screen.resolutions)
                text += each.width + "x" + each.height + "@" + each.refreshRate + " ";
            return text + Screen.fullScreen;
        }

        public static void RequestFullScreen(int value) { Screen.fullScreen = value != 0; }
        public static void RequestResolution(int width) { Screen.SetResolution(width, 48, false, 30); }

        // Random-write target indexes below 0 and at the device's count.
        public static string RandomWriteIndexes(int count)
        {
            return Run(() => Graphics.SetRandomWriteTarget(-1, (RenderTexture)null)) + " | " + Run(() => Graphics.SetRandomWriteTarget(count, (RenderTexture)null));
        }

        // Sizes the item array can hold are taken; larger and negative ones change nothing.
        public static string ResizeList()
        {
            List<int> list = new List<int>(4);
            string text = "";
            foreach (int size in new int[] { 3, 10, -1, 4, 0 })
            {
                Invoke(Engine("NoAllocHelpers"), "ResizeList", list, size);
                text += list.Count + " ";
            }
            Array items = (Array)Engine("NoAllocHelpers").GetMethod("ExtractArrayFromList", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, new object[] { list });
            return text + items.Length;
        }

        static string F(float v) { return ((int)Math.Round(v * 100)).ToString(); }
        static string Call(MaterialPropertyBlock block, string name, params object[] args)
        {
            try
            {
                typeof(MaterialPropertyBlock).GetMethod(name, BindingFlags.NonPublic | BindingFlags.Instance).Invoke(block, args);
                return "none";
            }
            catch (TargetInvocationException e) { return e.InnerException.GetType().Name + ":" + e.InnerException.Message; }
        }

        // Absent values read as their defaults; set ones read back; array counts beyond the
        // values are cut; a destroyed block refuses every call, the array forms included.
        public static string PropertyBlock()
        {
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            string text = block.isEmpty + " " + F(block.GetFloat(7)) + " " + F(block.GetMatrix(7).m00) + F(block.GetMatrix(7).m01) + " "
                + (block.GetFloatArray(7) == null) + " | ";
            block.SetFloat(7, 2.5f);
            block.SetColor(8, new Color(0.5f, 0.25f, 1, 1));
            Color color = block.GetColor(8);
            text += block.isEmpty + " " + F(block.GetFloat(7)) + " " + F(color.r) + "," + F(color.g) + " | ";
            text += Call(block, "SetFloatArrayImpl", 9, new float[] { 1, 2 }, 5) + " " + block.GetFloatArray(9).Length + " ";
            text += Call(block, "SetFloatArrayImpl", 10, null, 1) + " | ";
            GameObject holder = new GameObject("holder");
            Renderer renderer = holder.AddComponent<MeshRenderer>();
            renderer.SetPropertyBlock(block);
            MaterialPropertyBlock copy = new MaterialPropertyBlock();
            renderer.GetPropertyBlock(copy);
            text += F(copy.GetFloat(7)) + " ";
            renderer.SetPropertyBlock(null);
            renderer.GetPropertyBlock(copy);
            text += copy.isEmpty + " ";
            QuarnEngine.Object.DestroyImmediate(holder);
            text += Run(() => renderer.GetPropertyBlock(null)) + " | ";
            Call(block, "DestroyBlock");
            Call(block, "DestroyBlock");
            return text + Run(() => block.GetFloat(7)) + " " + Call(block, "SetFloatArrayImpl", 9, new float[1], 1) + " "
                + Run(() => block.GetFloatArray(9));
        }

        // Queued draws: layer 40 and sub-mesh 7 (of 2) come out as 0; a block travels as a
        // copy; instanced counts are cut to the array; the argument checks raise.
        public static string QueuedDraws(Material material)
        {
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(-1, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 1, 0) };
            mesh.subMeshCount = 2;
            Graphics.DrawMesh(mesh, Matrix4x4.identity, material, 40, null, 7);
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.SetFloat(7, 2.5f);
            Graphics.DrawMesh(mesh, Matrix4x4.identity, null, 3, null, 1, block);
            block.SetFloat(7, 4.0f);
            Graphics.DrawMeshInstanced(mesh, 0, material, new Matrix4x4[5], 2000);
            string text = Run(() => Graphics.DrawMeshInstanced(mesh, 0, null, new Matrix4x4[1], 1)) + " | ";
            text += Run(() => Graphics.DrawMeshInstanced(null, 0, material, new Matrix4x4[1], 1)) + " | ";
            text += Run(() => Graphics.DrawMeshInstanced(mesh, 0, material, null, 1)) + " | ";
            text += Run(() => Graphics.DrawMeshInstancedIndirect(mesh, 0, material, new Bounds(), null));
            return text;
        }

        // A queued draw with a reflection-probe anchor; the anchor's instance id is returned.
        public static string AnchoredDraw(Material material)
        {
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(-1, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 1, 0) };
            GameObject anchor = new GameObject("anchor");
            Graphics.DrawMesh(mesh, Matrix4x4.identity, material, 0, null, 0, null, 1, true, anchor.transform, false);
            Graphics.DrawMesh(mesh, Matrix4x4.identity, material, 0, null, 0, null, 1, true, null, false);
            string id = anchor.transform.GetInstanceID().ToString();
            QuarnEngine.Object.DestroyImmediate(anchor);
            return id;
        }

        // Draws queued for one camera, plain and instanced, and one for every camera.
        public static string CameraDraws(Material material, Camera camera)
        {
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(-1, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 1, 0) };
            Graphics.DrawMesh(mesh, Matrix4x4.identity, material, 0, camera);
            Graphics.DrawMeshInstanced(mesh, 0, material, new Matrix4x4[2], 2, null, 1, true, 0, camera);
            Graphics.DrawMesh(mesh, Matrix4x4.identity, material, 0, null);
            return "done";
        }

        public static string DrawMeshNow()
        {
            Mesh mesh = new Mesh();
            Graphics.DrawMeshNow(mesh, new Matrix4x4());
            Graphics.DrawMeshNow(mesh, Vector3.zero, new Quaternion(0, 0, 0, 1));
            QuarnEngine.Object.DestroyImmediate(mesh);
            return Run(() => Graphics.DrawMeshNow(mesh, new Matrix4x4()));
        }
    }
}
