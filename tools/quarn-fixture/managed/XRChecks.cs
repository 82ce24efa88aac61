// The XR sample's script (--xr): on the Cube, a few frames in, checks what scripts see of
// the loaded XR device (its name, eye texture size, render scale under both names, node
// states, user presence, statistics and the boundary of a device that has none), logs
// each failed check and "xr checks: N passed, M failed".
using System;
using System.Collections.Generic;
using QuarnEngine;
using QuarnEngine.Experimental.XR;
using QuarnEngine.XR;

namespace Game
{
    public class XRChecks : MonoBehaviour
    {
        int m_Frames;
        int m_Passed;
        int m_Failed;

        void Check(bool ok, string what)
        {
            if (ok)
                ++m_Passed;
            else
            {
                ++m_Failed;
                Debug.Log("FAILED: " + what);
            }
        }

        void Update()
        {
            if (++m_Frames != 3)
                return;
            string name = XRSettings.loadedDeviceName;
            Check(string.Equals(name, "split", StringComparison.OrdinalIgnoreCase), "loadedDeviceName " + name);
            Check(XRDevice.family == name, "family " + XRDevice.family);
            Check(XRSettings.enabled && XRSettings.isDeviceActive && XRDevice.isPresent, "enabled, active and present");
            Check(Array.IndexOf(XRSettings.supportedDevices, "split") >= 0, "supportedDevices " + string.Join(",", XRSettings.supportedDevices));
            float scale = XRSettings.renderScale;
            Check(XRSettings.eyeTextureResolutionScale == scale, "eyeTextureResolutionScale " + XRSettings.eyeTextureResolutionScale);
            Check(XRSettings.eyeTextureWidth == (int)Math.Round(1512 * scale) && XRSettings.eyeTextureHeight == (int)Math.Round(1680 * scale),
                "eye texture " + XRSettings.eyeTextureWidth + " x " + XRSettings.eyeTextureHeight);
            XRSettings.eyeTextureResolutionScale = 0.5f;
            Check(XRSettings.renderScale == 0.5f && XRSettings.eyeTextureWidth == 756, "half scale " + XRSettings.renderScale);
            XRSettings.renderScale = scale;
            // The mock tracks nothing and knows nobody.
            List<XRNodeState> nodes = new List<XRNodeState>();
            InputTracking.GetNodeStates(nodes);
            Check(nodes.Count == 0, "node states " + nodes.Count);
            Check(InputTracking.GetNodeName(0) == null, "node name");
            Quaternion head = InputTracking.GetLocalRotation(XRNode.Head);
            Check(head.x == 0 && head.y == 0 && head.z == 0 && head.w == 1, "head rotation");
            Check(XRDevice.userPresence == UserPresenceState.Unsupported, "userPresence " + XRDevice.userPresence);
            Check(XRDevice.fovZoomFactor == 1.0f, "fovZoomFactor " + XRDevice.fovZoomFactor);
            int dropped;
            Check(!XRStats.TryGetDroppedFrameCount(out dropped) && dropped == 0, "dropped frames " + dropped);
            Vector3 dimensions;
            Check(!Boundary.TryGetDimensions(out dimensions) && !Boundary.configured, "boundary");
            Debug.Log("xr checks: " + m_Passed + " passed, " + m_Failed + " failed");
        }
    }
}
