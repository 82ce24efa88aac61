// Drives the XR script calls; each method answers what it saw as one line for the native
// test to compare.
using System;
using System.Collections.Generic;
using QuarnEngine;
using QuarnEngine.Experimental.XR;
using QuarnEngine.Internal.VR;
using QuarnEngine.XR;

namespace QuarnTests
{
    public static class XRProbe
    {
        static string F(float value)
        {
            return float.IsNaN(value) ? "NaN" : ((int)Math.Round(value * 1000.0)).ToString();
        }

        static string Q(string text)
        {
            return text == null ? "null" : "[" + text + "]";
        }

        static string Stats()
        {
            float gpu;
            int dropped, presented;
            bool hasGpu = XRStats.TryGetGPUTimeLastFrame(out gpu);
            bool hasDropped = XRStats.TryGetDroppedFrameCount(out dropped);
            bool hasPresented = XRStats.TryGetFramePresentCount(out presented);
            return hasGpu + ":" + F(gpu) + " " + hasDropped + ":" + dropped + " " + hasPresented + ":" + presented;
        }

        static string BoundaryLine()
        {
            Vector3 dimensions;
            bool hasDimensions = Boundary.TryGetDimensions(out dimensions);
            List<Vector3> points = new List<Vector3>();
            points.Add(new Vector3(5, 5, 5));
            bool hasGeometry = Boundary.TryGetGeometry(points, Boundary.Type.TrackedArea);
            string line = hasDimensions + ":" + F(dimensions.x) + "," + F(dimensions.z) + " " + hasGeometry + ":" + points.Count;
            foreach (Vector3 point in points)
                line += " " + F(point.x) + "," + F(point.z);
            Boundary.visible = true;
            return line + " " + Boundary.visible + " " + Boundary.configured;
        }

        // What every call answers without a loaded device.
        public static string NoDevice()
        {
            XRSettings.renderScale = 2.0f;
            XRDevice.fovZoomFactor = 3.0f;
            RenderTextureDescriptorLine desc = new RenderTextureDescriptorLine(XRSettings.eyeTextureDesc);
            List<XRNodeState> nodes = new List<XRNodeState>();
            InputTracking.GetNodeStates(nodes);
            Quaternion rotation = InputTracking.GetLocalRotation(XRNode.Head);
            Vector3 position = InputTracking.GetLocalPosition(XRNode.Head);
            IntPtr native = XRDevice.GetNativePtr();
            return F(XRSettings.renderScale) + " " + F(XRSettings.eyeTextureResolutionScale) + " " + F(XRDevice.fovZoomFactor) + " " +
                   (int)XRDevice.userPresence + " " + Q(XRSettings.loadedDeviceName) + Q(XRDevice.family) + Q(XRDevice.model) + " " +
                   XRSettings.enabled + " " + XRSettings.isDeviceActive + " " + XRDevice.isPresent + " " + XRSettings.eyeTextureWidth + "x" +
                   XRSettings.eyeTextureHeight + " " + desc + " " + F(XRSettings.renderViewportScale) + " " + F(XRSettings.occlusionMaskScale) +
                   " " + XRSettings.useOcclusionMesh + " " + XRSettings.showDeviceView + " " + F(XRDevice.refreshRate) + " " +
                   XRDevice.GetTrackingSpaceType() + " " + XRDevice.SetTrackingSpaceType(TrackingSpaceType.RoomScale) + " " +
                   (native == IntPtr.Zero) + " " + Stats() + " " + nodes.Count + " " + Q(InputTracking.GetNodeName(1)) + " " +
                   F(position.x) + "," + F(position.y) + "," + F(position.z) + " " + F(rotation.x) + "," + F(rotation.w) + " " +
                   InputTracking.disablePositionalTracking + " " + BoundaryLine();
        }

        struct RenderTextureDescriptorLine
        {
            string m_Text;
            public RenderTextureDescriptorLine(QuarnEngine.Rendering.RenderTextureDescriptor desc)
            {
                m_Text = desc.width + "x" + desc.height + "/" + desc.msaaSamples + "/" + desc.volumeDepth + "/" + desc.colorFormat + "/" +
                         desc.depthBufferBits + "/" + desc.dimension + "/" + desc.shadowSamplingMode + "/" + desc.vrUsage + "/" + desc.memoryless;
            }
            public override string ToString() { return m_Text; }
        }

        // The settings of a loaded device, and both scale names over one value.
        public static string Settings()
        {
            XRSettings.renderScale = 1.5f;
            string line = F(XRSettings.renderScale) + "=" + F(XRSettings.eyeTextureResolutionScale);
            XRSettings.eyeTextureResolutionScale = 0.75f;
            line += " " + F(XRSettings.renderScale) + "=" + F(XRSettings.eyeTextureResolutionScale);
            XRSettings.occlusionMaskScale = 0.5f;
            line += " " + F(XRSettings.occlusionMaskScale);
            XRSettings.occlusionMaskScale = 1.25f;
            line += " " + F(XRSettings.occlusionMaskScale);
            XRSettings.useOcclusionMesh = false;
            line += " " + XRSettings.useOcclusionMesh;
            XRDevice.fovZoomFactor = 0.5f;
            line += " " + F(XRDevice.fovZoomFactor);
            line += " " + Q(XRSettings.loadedDeviceName) + Q(XRDevice.family) + Q(XRDevice.model);
            line += " " + XRSettings.enabled + " " + XRSettings.isDeviceActive + " " + XRDevice.isPresent + " " + (int)XRDevice.userPresence;
            line += " " + string.Join(",", XRSettings.supportedDevices);
            line += " " + XRDevice.GetTrackingSpaceType() + " " + XRDevice.SetTrackingSpaceType(TrackingSpaceType.RoomScale) + " " +
                    XRDevice.GetTrackingSpaceType();
            line += " " + (XRDevice.GetNativePtr() == new IntPtr(0x1234));
            InputTracking.disablePositionalTracking = true;
            line += " " + InputTracking.disablePositionalTracking;
            return line;
        }

        public static string StatsAndBoundary()
        {
            return Stats() + " " + BoundaryLine();
        }

        // The node states into lists whose backing arrays are longer and shorter than the
        // node count, and the nodes' names.
        public static string Nodes()
        {
            List<XRNodeState> roomy = new List<XRNodeState>(8);
            List<XRNodeState> tight = new List<XRNodeState>();
            InputTracking.GetNodeStates(roomy);
            InputTracking.GetNodeStates(tight);
            string line = roomy.Count + "/" + roomy.Capacity + " " + tight.Count + "/" + tight.Capacity;
            foreach (XRNodeState node in roomy)
            {
                Vector3 position;
                Quaternion rotation;
                Vector3 velocity;
                bool hasPosition = node.TryGetPosition(out position);
                node.TryGetRotation(out rotation);
                bool hasVelocity = node.TryGetVelocity(out velocity);
                line += " " + node.nodeType + ":" + node.uniqueID + ":" + node.tracked + ":" + hasPosition + F(position.y) + ":" + F(rotation.w) +
                        ":" + hasVelocity + ":" + Q(InputTracking.GetNodeName(node.uniqueID));
            }
            Vector3 head = InputTracking.GetLocalPosition(XRNode.Head);
            return line + " " + Q(InputTracking.GetNodeName(999)) + " " + F(head.y) + " " + F(InputTracking.GetLocalRotation(XRNode.Head).w);
        }

        // The local pose of each node kind the scripts can ask for: height and rotation w.
        public static string LocalPoses()
        {
            string line = "";
            foreach (XRNode node in new XRNode[] { XRNode.Head, XRNode.RightHand, XRNode.GameController, XRNode.HardwareTracker })
                line += (line.Length > 0 ? " " : "") + node + ":" + F(InputTracking.GetLocalPosition(node).y) + "," +
                        F(InputTracking.GetLocalRotation(node).w);
            return line;
        }

        public static string NodeCount()
        {
            List<XRNodeState> nodes = new List<XRNodeState>();
            InputTracking.GetNodeStates(nodes);
            return nodes.Count.ToString();
        }

        public static string Name(int id)
        {
            return Q(InputTracking.GetNodeName((ulong)id));
        }

        // The mock's calls, which do nothing.
        public static string Mock()
        {
            VRTestMock.Reset();
            VRTestMock.AddTrackedDevice(XRNode.LeftHand);
            VRTestMock.UpdateTrackedDevice(XRNode.LeftHand, new Vector3(1, 2, 3), Quaternion.identity);
            VRTestMock.UpdateLeftEye(new Vector3(1, 2, 3), Quaternion.identity);
            VRTestMock.UpdateRightEye(new Vector3(1, 2, 3), Quaternion.identity);
            VRTestMock.UpdateCenterEye(new Vector3(1, 2, 3), Quaternion.identity);
            VRTestMock.UpdateHead(new Vector3(1, 2, 3), Quaternion.identity);
            VRTestMock.UpdateLeftHand(new Vector3(1, 2, 3), Quaternion.identity);
            VRTestMock.UpdateRightHand(new Vector3(1, 2, 3), Quaternion.identity);
            VRTestMock.AddController("pad");
            VRTestMock.UpdateControllerAxis("pad", 1, 0.5f);
            VRTestMock.UpdateControllerButton("pad", 2, true);
            return "done";
        }

        public static string Load()
        {
            XRSettings.LoadDeviceByName("second");
            return "asked";
        }

        static string s_Heard = "";

        static void Heard(string kind, XRNodeState state)
        {
            s_Heard += (s_Heard.Length > 0 ? " " : "") + kind + ":" + state.nodeType + ":" + state.uniqueID + ":" + state.tracked;
        }

        public static string Listen()
        {
            s_Heard = "";
            InputTracking.nodeAdded += state => Heard("added", state);
            InputTracking.nodeRemoved += state => Heard("removed", state);
            InputTracking.trackingAcquired += state => Heard("acquired", state);
            InputTracking.trackingLost += state => Heard("lost", state);
            return "listening";
        }

        public static string HeardEvents()
        {
            return s_Heard;
        }
    }
}
