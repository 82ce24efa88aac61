// The managed side of a culling group: the native culling delivers the changes of its
// spheres here after each cull of the group's target camera.
using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // One sphere's change, laid out as the native record: index, state before, state
    // now (bit 7 visible, bits 0-6 distance band), two bytes of padding.
    [StructLayout(LayoutKind.Sequential, Size = 8)]
    public struct CullingGroupEvent
    {
        public int index;
        public byte previousState;
        public byte currentState;
    }

    public class CullingGroup
    {
        // Receives each delivered event; set by the script-facing side of the class.
        internal Action<CullingGroupEvent> eventReceiver;

        // Called twice per cull of the target camera (the newly visible changes first,
        // then the rest), also with no event.
        static unsafe void SendEvents(CullingGroup cullingGroup, IntPtr eventsPtr, int count)
        {
            if (cullingGroup == null || cullingGroup.eventReceiver == null)
                return;
            CullingGroupEvent* events = (CullingGroupEvent*)eventsPtr.ToPointer();
            for (int i = 0; i < count; ++i)
                cullingGroup.eventReceiver(events[i]);
        }
    }
}
