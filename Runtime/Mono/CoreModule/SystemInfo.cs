// What scripts can ask about the machine and its graphics device.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed partial class SystemInfo
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SupportsRenderTextureFormat(int format);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SupportsBlendingOnRenderTextureFormat(int format);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SupportsTextureFormat(int format);
    }
}

namespace QuarnEngine.Rendering
{
    // The project's graphics settings: built-in shader choices, transparency sorting,
    // light intensity rules and the render pipeline asset.
    public sealed partial class GraphicsSettings : Object
    {
        public static Vector3 transparencySortAxis
        {
            get { Vector3 value; INTERNAL_get_transparencySortAxis(out value); return value; }
            set { INTERNAL_set_transparencySortAxis(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_transparencySortAxis(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_transparencySortAxis(ref Vector3 value);
        public static extern bool lightsUseLinearIntensity
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetShaderMode(int type, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetShaderMode(int type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetCustomShader(int type, Shader shader);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Shader GetCustomShader(int type);
        public static bool HasShaderDefine(int tier, int defineHash) { return HasShaderDefineImpl(tier, defineHash); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool HasShaderDefineImpl(int tier, int defineHash);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Object GetGraphicsSettings();
        internal static extern ZuvuvezuvoVoviza INTERNAL_renderPipelineAsset
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // The start-up splash sequence, begun and drawn again by scripts.
    public static partial class SplashScreen
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Begin();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Draw();
    }
}

namespace QuarnEngine.Windows
{
    // Crash reports are not kept in this player: the folder is empty.
    public static partial class CrashReporting
    {
    }
}
