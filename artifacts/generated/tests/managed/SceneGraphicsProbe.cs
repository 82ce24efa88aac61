// Script-side cases of LOD groups and billboards, probes and global illumination, render
// contexts, culling results and render passes, sprites, atlases and sorting groups; each
// result as text.
using System;
using System.Collections.Generic;
using QuarnEngine;
using QuarnEngine.Rendering;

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
    }
}
