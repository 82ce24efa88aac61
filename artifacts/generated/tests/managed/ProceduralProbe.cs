// Script-side cases of the procedural material bindings tests, joined by "|".
using System;
using System.Runtime.Serialization;
using QuarnEngine;

namespace QuarnTests
{
    public static class ProceduralProbe
    {
        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().FullName + ":" + e.Message;
            }
        }

        // No wrapper of a procedural material can be bound here: an unbound one fails
        // the self check before anything else.
        public static string WithoutAGenerationSystem()
        {
            int before = ProceduralMaterial.substanceProcessorUsage;
            ProceduralMaterial.substanceProcessorUsage = 2;
            ProceduralMaterial.StopRebuilds();
            ProceduralMaterial material = (ProceduralMaterial)FormatterServices.GetUninitializedObject(typeof(ProceduralMaterial));
            ProceduralTexture texture = (ProceduralTexture)FormatterServices.GetUninitializedObject(typeof(ProceduralTexture));
            string text = ProceduralMaterial.isSupported + " " + before + " " + ProceduralMaterial.substanceProcessorUsage + "|" +
                Raised(() => material.SetProceduralFloat("x", 1)) + "|" + Raised(() => material.GetProceduralEnum("x")) + "|" +
                Raised(() => texture.GetPixels32());
            ProceduralMaterial.substanceProcessorUsage = before;
            return text;
        }

        // The generated textures, one per texture slot of the material: their count and,
        // per slot, whether it is empty.
        public static string GeneratedTextureSlots(ProceduralMaterial material)
        {
            ProceduralTexture[] textures = material.GetGeneratedTextures();
            string text = textures.Length.ToString();
            foreach (ProceduralTexture texture in textures)
                text += " " + (texture == null);
            return text;
        }

        // The material's inputs as scripts see them: per description its name, label,
        // group, type, range flag, range and step in hundredths, enum texts and component
        // labels.
        public static string PropertyDescriptions(ProceduralMaterial material)
        {
            ProceduralPropertyDescription[] descriptions = material.GetProceduralPropertyDescriptions();
            string text = descriptions.Length.ToString() + " " + descriptions.GetType().GetElementType().Name;
            foreach (ProceduralPropertyDescription d in descriptions)
                text += "|" + d.name + " " + d.label + " " + d.group + " " + d.type + " " + d.hasRange + " " +
                    (int)Math.Round(d.minimum * 100) + " " + (int)Math.Round(d.maximum * 100) + " " + (int)Math.Round(d.step * 100) + " [" +
                    string.Join(",", d.enumOptions) + "] [" + string.Join(",", d.componentLabels) + "]";
            return text;
        }

        // A bound material: its properties round-trip, freezing happens once, and the
        // guarded calls of a frozen material raise naming themselves.
        public static string BoundMaterial(ProceduralMaterial material)
        {
            string text = material.isLoadTimeGenerated + " " + material.loadingBehavior + " " + material.animationUpdateRate + " " +
                material.isReadable + " " + material.isProcessing + " " + material.isFrozen;
            material.isLoadTimeGenerated = false;
            material.animationUpdateRate = 17;
            material.isReadable = true;
            text += "|" + material.isLoadTimeGenerated + " " + material.loadingBehavior + " " + material.animationUpdateRate + " " +
                material.isReadable;
            material.FreezeAndReleaseSourceData();
            material.FreezeAndReleaseSourceData();
            text += "|" + material.isFrozen + "|" + Raised(() => material.RebuildTextures()) + "|" + Raised(() => material.ClearCache()) + "|" +
                Raised(() => material.animationUpdateRate = 3) + "|" + material.animationUpdateRate;
            return text;
        }
    }
}
