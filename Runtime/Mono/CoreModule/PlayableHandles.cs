// The value handles through which scripts name playables, playable outputs and
// playable graphs: a native node and the version it was issued for. A handle whose
// object is gone stays safe to keep; the calls that take it raise.
using System;

namespace QuarnEngine.Playables
{
    public struct PlayableHandle
    {
        internal IntPtr m_Handle;
        internal int m_Version;

        // The handle of no playable (node null, version 10).
        public static PlayableHandle Null
        {
            get { PlayableHandle handle = new PlayableHandle(); handle.m_Version = 10; return handle; }
        }
    }

    public partial struct PlayableOutputHandle
    {
        internal IntPtr m_Handle;
        internal int m_Version;
    }

    public struct PlayableGraph
    {
        internal IntPtr m_Handle;
        internal int m_Version;
    }
}
