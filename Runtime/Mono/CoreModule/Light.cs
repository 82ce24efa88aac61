// Lights as scripts drive them: type, colour, intensity, range, shadow options, cookie,
// culling mask, bake output and event command buffers.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using QuarnEngine.Rendering;

namespace QuarnEngine
{
    public enum LightType { Spot = 0, Directional = 1, Point = 2, Area = 3, Rectangle = 3, Disc = 4 }
    public enum LightShadows { None = 0, Hard = 1, Soft = 2 }
    public enum LightRenderMode { Auto = 0, ForcePixel = 1, ForceVertex = 2 }
    public enum LightmapBakeType { Realtime = 4, Baked = 2, Mixed = 1 }
    public enum MixedLightingMode { IndirectOnly = 0, Shadowmask = 2, Subtractive = 1 }

    // A lens flare asset: lights and lens flares hold it by reference.
    public sealed class Flare : Object
    {
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct LightBakingOutput
    {
        public int probeOcclusionLightIndex;
        public int occlusionMaskChannel;
        public LightmapBakeType lightmapBakeType;
        public MixedLightingMode mixedLightingMode;
        public bool isBaked;
    }

    public sealed partial class Light : Behaviour
    {

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void AddCommandBuffer(LightEvent evt, CommandBuffer buffer, ShadowMapPass shadowPassMask);
        public void AddCommandBuffer(LightEvent evt, CommandBuffer buffer) { AddCommandBuffer(evt, buffer, ShadowMapPass.All); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void RemoveCommandBuffer(LightEvent evt, CommandBuffer buffer);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void RemoveCommandBuffers(LightEvent evt);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void RemoveAllCommandBuffers();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern CommandBuffer[] GetCommandBuffers(LightEvent evt);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Light[] GetLights(LightType type, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SetFalloffTable(float[] input);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetAllLightsFalloffToQuarnLegacy();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetAllLightsFalloffToInverseSquared();

        public Color color
        {
            get { Color value; get_color_Injected(out value); return value; }
            set { set_color_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void get_color_Injected(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void set_color_Injected(ref Color value);
        public LightBakingOutput bakingOutput
        {
            get { LightBakingOutput value; get_bakingOutput_Injected(out value); return value; }
            set { set_bakingOutput_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void get_bakingOutput_Injected(out LightBakingOutput value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void set_bakingOutput_Injected(ref LightBakingOutput value);
    }
}

namespace QuarnEngine.Rendering
{
    public enum LightEvent
    {
        BeforeShadowMap = 0, AfterShadowMap = 1, BeforeScreenspaceMask = 2, AfterScreenspaceMask = 3,
        BeforeShadowMapPass = 4, AfterShadowMapPass = 5
    }

    [Flags]
    public enum ShadowMapPass
    {
        PointlightPositiveX = 1, PointlightNegativeX = 2, PointlightPositiveY = 4, PointlightNegativeY = 8,
        PointlightPositiveZ = 16, PointlightNegativeZ = 32, DirectionalCascade0 = 64, DirectionalCascade1 = 128,
        DirectionalCascade2 = 256, DirectionalCascade3 = 512, Spotlight = 1024,
        Pointlight = 63, Directional = 960, All = 2047
    }
}
