using System.Runtime.CompilerServices;
using QuarnEngine.Rendering;

namespace QuarnEngine.XR
{
    // How the game renders for the loaded XR device: whether XR is on, the eye texture
    // scales, the occlusion mesh and the device view in the window. Without a loaded
    // device every getter answers its default and setters do nothing.
    public static partial class XRSettings
    {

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


        // Asks for the first of the names that loads; the device changes at the start of
        // the next frame.
        public static void LoadDeviceByName(string deviceName)
        {
            LoadDeviceByName(new string[] { deviceName });
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static void LoadDeviceByName(string[] prioritizedDeviceNameList);

    }
}
