// A culling group: spheres the native culling tests with every camera cull, delivering
// the changes of their states here after each cull of the group's target camera.
using System;
using System.Runtime.CompilerServices;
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

    // A sphere a culling group tests: centre and radius.
    public struct BoundingSphere
    {
        public Vector3 position;
        public float radius;
        public BoundingSphere(Vector3 pos, float rad) { position = pos; radius = rad; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial class CullingGroup : IDisposable
    {
        // The native group; zero once disposed.
        internal IntPtr m_Ptr;
        // Receives each delivered event; set by the script-facing side of the class.
        internal Action<CullingGroupEvent> eventReceiver;

        public delegate void StateChanged(CullingGroupEvent sphere);

        public CullingGroup() { Init(); }
        // A group still alive here was never disposed: the native side reports that error
        // and then disposes it as Dispose does.
        ~CullingGroup()
        {
            if (m_Ptr != IntPtr.Zero)
                FinalizerFailure();
        }

        public StateChanged onStateChanged
        {
            set { eventReceiver = value == null ? null : new Action<CullingGroupEvent>(value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Dispose();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FinalizerFailure();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Init();
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBoundingSpheres(BoundingSphere[] array);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBoundingSphereCount(int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EraseSwapBack(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int QueryIndices(bool visible, int distanceIndex, int options, int[] result, int firstIndex);
        public int QueryIndices(bool visible, int[] result, int firstIndex) { return QueryIndices(visible, 0, 2, result, firstIndex); }
        public int QueryIndices(int distanceIndex, int[] result, int firstIndex) { return QueryIndices(false, distanceIndex, 1, result, firstIndex); }
        public int QueryIndices(bool visible, int distanceIndex, int[] result, int firstIndex) { return QueryIndices(visible, distanceIndex, 0, result, firstIndex); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsVisible(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetDistance(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBoundingDistances(float[] distances);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDistanceReferencePoint(Transform transform);
        public void SetDistanceReferencePoint(Vector3 point) { INTERNAL_CALL_SetDistanceReferencePoint(this, ref point); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetDistanceReferencePoint(CullingGroup self, ref Vector3 point);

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
