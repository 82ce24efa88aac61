using System.Runtime.CompilerServices;

namespace QuarnEngine.Internal.VR
{
    // Test hooks of a mock device that this player does not have: every call does nothing.
    public static class VRTestMock
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static void Reset();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static void AddTrackedDevice(QuarnEngine.XR.XRNode nodeType);
        public static void UpdateTrackedDevice(QuarnEngine.XR.XRNode nodeType, Vector3 position, Quaternion rotation)
        {
            INTERNAL_CALL_UpdateTrackedDevice(nodeType, ref position, ref rotation);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_UpdateTrackedDevice(QuarnEngine.XR.XRNode nodeType, ref Vector3 position, ref Quaternion rotation);
        public static void UpdateLeftEye(Vector3 position, Quaternion rotation) { INTERNAL_CALL_UpdateLeftEye(ref position, ref rotation); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_UpdateLeftEye(ref Vector3 position, ref Quaternion rotation);
        public static void UpdateRightEye(Vector3 position, Quaternion rotation) { INTERNAL_CALL_UpdateRightEye(ref position, ref rotation); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_UpdateRightEye(ref Vector3 position, ref Quaternion rotation);
        public static void UpdateCenterEye(Vector3 position, Quaternion rotation) { INTERNAL_CALL_UpdateCenterEye(ref position, ref rotation); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_UpdateCenterEye(ref Vector3 position, ref Quaternion rotation);
        public static void UpdateHead(Vector3 position, Quaternion rotation) { INTERNAL_CALL_UpdateHead(ref position, ref rotation); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_UpdateHead(ref Vector3 position, ref Quaternion rotation);
        public static void UpdateLeftHand(Vector3 position, Quaternion rotation) { INTERNAL_CALL_UpdateLeftHand(ref position, ref rotation); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_UpdateLeftHand(ref Vector3 position, ref Quaternion rotation);
        public static void UpdateRightHand(Vector3 position, Quaternion rotation) { INTERNAL_CALL_UpdateRightHand(ref position, ref rotation); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_UpdateRightHand(ref Vector3 position, ref Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static void AddController(string controllerName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static void UpdateControllerAxis(string controllerName, int axis, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static void UpdateControllerButton(string controllerName, int button, bool pressed);
    }
}
