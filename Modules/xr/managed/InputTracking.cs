using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine.XR
{
    public enum XRNode
    {
        LeftEye = 0,
        RightEye = 1,
        CenterEye = 2,
        Head = 3,
        LeftHand = 4,
        RightHand = 5,
        GameController = 6,
        TrackingReference = 7,
        HardwareTracker = 8,
    }

    [Flags]
    internal enum AvailableTrackingData
    {
        None = 0,
        PositionAvailable = 1 << 0,
        RotationAvailable = 1 << 1,
        VelocityAvailable = 1 << 2,
        AngularVelocityAvailable = 1 << 3,
        AccelerationAvailable = 1 << 4,
        AngularAccelerationAvailable = 1 << 5,
    }

    // One tracked node as the device saw it this frame (96 bytes, written by the
    // native side element by element).
    [StructLayout(LayoutKind.Sequential)]
    public struct XRNodeState
    {
        XRNode m_Type;
        AvailableTrackingData m_AvailableFields;
        Vector3 m_Position;
        Quaternion m_Rotation;
        Vector3 m_Velocity;
        Vector3 m_AngularVelocity;
        Vector3 m_Acceleration;
        Vector3 m_AngularAcceleration;
        int m_Tracked;
        ulong m_UniqueID;

        public ulong uniqueID { get { return m_UniqueID; } set { m_UniqueID = value; } }
        public XRNode nodeType { get { return m_Type; } set { m_Type = value; } }
        public bool tracked { get { return m_Tracked == 1; } set { m_Tracked = value ? 1 : 0; } }

        public bool TryGetPosition(out Vector3 position) { return TryGet(m_Position, AvailableTrackingData.PositionAvailable, out position); }
        public bool TryGetRotation(out Quaternion rotation)
        {
            bool available = (m_AvailableFields & AvailableTrackingData.RotationAvailable) != 0;
            rotation = available ? m_Rotation : Quaternion.identity;
            return available;
        }
        public bool TryGetVelocity(out Vector3 velocity) { return TryGet(m_Velocity, AvailableTrackingData.VelocityAvailable, out velocity); }
        public bool TryGetAngularVelocity(out Vector3 angularVelocity)
        {
            return TryGet(m_AngularVelocity, AvailableTrackingData.AngularVelocityAvailable, out angularVelocity);
        }
        public bool TryGetAcceleration(out Vector3 acceleration) { return TryGet(m_Acceleration, AvailableTrackingData.AccelerationAvailable, out acceleration); }
        public bool TryGetAngularAcceleration(out Vector3 angularAcceleration)
        {
            return TryGet(m_AngularAcceleration, AvailableTrackingData.AngularAccelerationAvailable, out angularAcceleration);
        }

        bool TryGet(Vector3 value, AvailableTrackingData flag, out Vector3 result)
        {
            bool available = (m_AvailableFields & flag) != 0;
            result = available ? value : Vector3.zero;
            return available;
        }
    }

    // The tracked nodes of the loaded device: their poses, their states, and events when
    // nodes come and go or gain and lose tracking.
    public static partial class InputTracking
    {
        enum TrackingStateEventType
        {
            NodeAdded = 0,
            NodeRemoved = 1,
            TrackingAcquired = 2,
            TrackingLost = 3,
        }

        public static event Action<XRNodeState> trackingAcquired;
        public static event Action<XRNodeState> trackingLost;
        public static event Action<XRNodeState> nodeAdded;
        public static event Action<XRNodeState> nodeRemoved;

        // Called by the engine for every tracking event.
        static void InvokeTrackingEvent(TrackingStateEventType eventType, XRNode nodeType, long uniqueID, bool tracked)
        {
            Action<XRNodeState> callback = null;
            switch (eventType)
            {
                case TrackingStateEventType.TrackingAcquired: callback = trackingAcquired; break;
                case TrackingStateEventType.TrackingLost: callback = trackingLost; break;
                case TrackingStateEventType.NodeAdded: callback = nodeAdded; break;
                case TrackingStateEventType.NodeRemoved: callback = nodeRemoved; break;
                default: throw new ArgumentException("TrackingEventHandler - Invalid EventType: " + eventType);
            }
            if (callback == null)
                return;
            XRNodeState state = new XRNodeState();
            state.uniqueID = (ulong)uniqueID;
            state.nodeType = nodeType;
            state.tracked = tracked;
            callback(state);
        }

        public static Vector3 GetLocalPosition(XRNode node)
        {
            Vector3 value;
            INTERNAL_CALL_GetLocalPosition(node, out value);
            return value;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_GetLocalPosition(XRNode node, out Vector3 value);

        public static Quaternion GetLocalRotation(XRNode node)
        {
            Quaternion value;
            INTERNAL_CALL_GetLocalRotation(node, out value);
            return value;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_CALL_GetLocalRotation(XRNode node, out Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern static void Recenter();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static string GetNodeName(ulong uniqueID);

        public static void GetNodeStates(List<XRNodeState> nodeStates)
        {
            if (nodeStates == null)
                throw new ArgumentNullException("nodeStates");
            nodeStates.Clear();
            GetNodeStatesInternal(nodeStates);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void GetNodeStatesInternal(object nodeStates);

    }
}
