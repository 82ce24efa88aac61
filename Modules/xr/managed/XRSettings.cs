using System.Runtime.CompilerServices;
using QuarnEngine.Rendering;

namespace QuarnEngine.XR
{
    // How the game renders for the loaded XR device: whether XR is on, the eye texture
    // scales, the occlusion mesh and the device view in the window. Without a loaded
    // device every getter answers its default and setters do nothing.
    public static class XRSettings
    {
        public static extern bool enabled { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool isDeviceActive { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool showDeviceView { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern float renderScale { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern float eyeTextureResolutionScale { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern int eyeTextureWidth { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int eyeTextureHeight { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        public static RenderTextureDescriptor eyeTextureDesc
        {
            get { RenderTextureDescriptor value; INTERNAL_get_eyeTextureDesc(out value); return value; }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_get_eyeTextureDesc(out RenderTextureDescriptor value);

        // The part of the eye texture the cameras render into, 0 to 1.
        public static float renderViewportScale
        {
            get { return renderViewportScaleInternal; }
            set
            {
                if (value < 0.0f || value > 1.0f)
                    throw new System.ArgumentOutOfRangeException("value", "Render viewport scale should be between 0 and 1.");
                renderViewportScaleInternal = value;
            }
        }
        internal static extern float renderViewportScaleInternal { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        public static extern float occlusionMaskScale { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool useOcclusionMesh { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern string loadedDeviceName { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // Asks for the first of the names that loads; the device changes at the start of
        // the next frame.
        public static void LoadDeviceByName(string deviceName)
        {
            LoadDeviceByName(new string[] { deviceName });
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static void LoadDeviceByName(string[] prioritizedDeviceNameList);

        public static extern string[] supportedDevices { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}
