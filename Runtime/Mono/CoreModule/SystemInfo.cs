// What scripts can ask about the machine and its graphics device.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed class SystemInfo
    {
        public static extern bool graphicsMultiThreaded { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsRenderTextures { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsStencil { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int deviceType { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int graphicsMemorySize { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int graphicsDeviceID { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int graphicsDeviceVendorID { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool graphicsUVStartsAtTop { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsRenderToCubemap { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsImageEffects { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supports3DTextures { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supports3DRenderTextures { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int copyTextureSupport { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsSparseTextures { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int supportedRenderTargetCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int supportsMultisampledTextures { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsTextureWrapMirrorOnce { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool usesReversedZBuffer { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int npotSupport { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int maxTextureSize { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int maxCubemapSize { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int maxRenderTextureSize { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsAsyncCompute { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsGPUFence { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supports2DArrayTextures { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsCubemapArrayTextures { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsComputeShaders { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsInstancing { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int graphicsDeviceType { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float batteryLevel { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int batteryStatus { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int operatingSystemFamily { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int processorFrequency { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int processorCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int systemMemorySize { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string graphicsDeviceName { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string graphicsDeviceVendor { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string graphicsDeviceVersion { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int graphicsShaderLevel { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsMotionVectors { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string deviceUniqueIdentifier { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string deviceName { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string deviceModel { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsAccelerometer { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsGyroscope { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsLocationService { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsVibration { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsAudio { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsRawShadowDepthSampling { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsShadows { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string operatingSystem { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string processorType { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SupportsRenderTextureFormat(int format);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SupportsBlendingOnRenderTextureFormat(int format);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SupportsTextureFormat(int format);
    }
}

namespace QuarnEngine.Rendering
{
    // The project's graphics settings: built-in shader choices, transparency sorting,
    // light intensity rules and the render pipeline asset.
    public sealed class GraphicsSettings : Object
    {
        public static extern int transparencySortMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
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
        public static extern bool lightsUseColorTemperature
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
    public static class SplashScreen
    {
        public static extern bool isFinished { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Begin();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Draw();
    }
}

namespace QuarnEngine.Windows
{
    // Crash reports are not kept in this player: the folder is empty.
    public static class CrashReporting
    {
        public static extern string crashReportFolder { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}
