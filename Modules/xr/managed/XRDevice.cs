using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine.XR
{
    public enum TrackingSpaceType
    {
        Stationary = 0,
        RoomScale = 1,
    }

    public enum UserPresenceState
    {
        Unsupported = -1,
        NotPresent = 0,
        Present = 1,
        Unknown = 2,
    }

    // The loaded XR device itself: whether a headset is there, who wears it, its make,
    // refresh rate, tracking space and field-of-view zoom.
    public static partial class XRDevice
    {

        [MethodImpl(MethodImplOptions.InternalCall)] public extern static TrackingSpaceType GetTrackingSpaceType();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static bool SetTrackingSpaceType(TrackingSpaceType trackingSpaceType);

        public static IntPtr GetNativePtr()
        {
            IntPtr value;
            INTERNAL_CALL_GetNativePtr(out value);
            return value;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_GetNativePtr(out IntPtr value);

        // The camera keeps its own pose instead of following the head.
        public static void DisableAutoXRCameraTracking(Camera camera, bool disabled)
        {
            if (camera == null)
                throw new ArgumentNullException("camera");
            DisableAutoXRCameraTrackingInternal(camera, disabled);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void DisableAutoXRCameraTrackingInternal(Camera camera, bool disabled);

    }

    // Figures of the last frames, when the device reports them.
    public static class XRStats
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static bool TryGetGPUTimeLastFrame(out float gpuTimeLastFrame);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static bool TryGetDroppedFrameCount(out int droppedFrameCount);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static bool TryGetFramePresentCount(out int framePresentCount);
    }
}
