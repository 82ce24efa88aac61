// The video clip as a node of a playable graph: its clip, looping and delays, reached
// through its handle.
using System.Runtime.CompilerServices;
using QuarnEngine.Playables;
using QuarnEngine.Video;

namespace QuarnEngine.Experimental.Video
{
    public struct VideoClipPlayable
    {
        PlayableHandle m_Handle;

        internal VideoClipPlayable(PlayableHandle handle)
        {
            m_Handle = handle;
        }

        // A clip playable of clip (or none) in graph.
        public static VideoClipPlayable Create(PlayableGraph graph, VideoClip clip, bool looping)
        {
            PlayableHandle handle;
            if (!InternalCreateVideoClipPlayable(ref graph, clip, looping, out handle))
                return new VideoClipPlayable(PlayableHandle.Null);
            return new VideoClipPlayable(handle);
        }

        public PlayableHandle GetHandle() { return m_Handle; }

        public VideoClip GetClip() { return GetClipInternal(ref m_Handle); }
        public void SetClip(VideoClip value) { SetClipInternal(ref m_Handle, value); }
        public bool GetLooped() { return GetLoopedInternal(ref m_Handle); }
        public void SetLooped(bool value) { SetLoopedInternal(ref m_Handle, value); }
        public bool IsPlaying() { return GetIsPlayingInternal(ref m_Handle); }
        public double GetStartDelay() { return GetStartDelayInternal(ref m_Handle); }
        public void SetStartDelay(double value) { SetStartDelayInternal(ref m_Handle, value); }
        public double GetPauseDelay() { return GetPauseDelayInternal(ref m_Handle); }
        public void SetPauseDelay(double value) { SetPauseDelayInternal(ref m_Handle, value); }
        // Whether the handle names a video clip playable (never raises).
        public bool IsOfType() { return ValidateType(ref m_Handle); }
        public static bool IsOfType(PlayableHandle handle) { return ValidateType(ref handle); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static VideoClip GetClipInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetClipInternal(ref PlayableHandle hdl, VideoClip clip);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool GetLoopedInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetLoopedInternal(ref PlayableHandle hdl, bool looped);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool GetIsPlayingInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static double GetStartDelayInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetStartDelayInternal(ref PlayableHandle hdl, double delay);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static double GetPauseDelayInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetPauseDelayInternal(ref PlayableHandle hdl, double delay);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool InternalCreateVideoClipPlayable(ref PlayableGraph graph, VideoClip clip, bool looping, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool ValidateType(ref PlayableHandle hdl);
    }
}
