// Cluster play: the node's role (ClusterNetwork) and the named cluster inputs
// (ClusterInput), read from VRPN devices on the master and carried to the other nodes
// with each frame's state.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public enum ClusterInputType
    {
        Button = 0,
        Axis = 1,
        Tracker = 2,
        CustomProvidedInput = 3,
    }

    public sealed class ClusterInput
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetAxis(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButton(string name);
        public static Vector3 GetTrackerPosition(string name)
        {
            Vector3 position;
            INTERNAL_CALL_GetTrackerPosition(name, out position);
            return position;
        }
        public static Quaternion GetTrackerRotation(string name)
        {
            Quaternion rotation;
            INTERNAL_CALL_GetTrackerRotation(name, out rotation);
            return rotation;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAxis(string name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetButton(string name, bool value);
        public static void SetTrackerPosition(string name, Vector3 value) { INTERNAL_CALL_SetTrackerPosition(name, ref value); }
        public static void SetTrackerRotation(string name, Quaternion value) { INTERNAL_CALL_SetTrackerRotation(name, ref value); }
        public static bool AddInput(string name, string deviceName, string serverUrl, int index, ClusterInputType type)
        {
            return AddInput(name, deviceName, serverUrl, index, (int)type);
        }
        public static bool EditInput(string name, string deviceName, string serverUrl, int index, ClusterInputType type)
        {
            return EditInput(name, deviceName, serverUrl, index, (int)type);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool CheckConnectionToServer(string name);

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetTrackerPosition(string name, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetTrackerRotation(string name, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetTrackerPosition(string name, ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetTrackerRotation(string name, ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool AddInput(string name, string deviceName, string serverUrl, int index, int type);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool EditInput(string name, string deviceName, string serverUrl, int index, int type);
    }

    public sealed partial class ClusterNetwork
    {
    }
}
