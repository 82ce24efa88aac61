// The audio playables as scripts hold them: value wrappers of a playable or output
// handle. Each call checks its handle natively and raises for a null, never-made or
// destroyed one.
using System;
using System.Runtime.CompilerServices;
using QuarnEngine.Playables;

namespace QuarnEngine.Audio
{
    public struct AudioClipPlayable
    {
        PlayableHandle m_Handle;

        internal AudioClipPlayable(PlayableHandle handle)
        {
            m_Handle = handle;
        }

        // A clip playable of clip (or none) in graph.
        public static AudioClipPlayable Create(PlayableGraph graph, AudioClip clip, bool looping)
        {
            PlayableHandle handle;
            if (!InternalCreateAudioClipPlayable(ref graph, clip, looping, out handle))
                return new AudioClipPlayable(PlayableHandle.Null);
            return new AudioClipPlayable(handle);
        }

        public PlayableHandle GetHandle() { return m_Handle; }

        public AudioClip GetClip() { return GetClipInternal(ref m_Handle); }
        public void SetClip(AudioClip value) { SetClipInternal(ref m_Handle, value); }
        public bool GetLooped() { return GetLoopedInternal(ref m_Handle); }
        public void SetLooped(bool value) { SetLoopedInternal(ref m_Handle, value); }
        public bool IsChannelPlaying() { return GetIsChannelPlayingInternal(ref m_Handle); }
        public double GetStartDelay() { return GetStartDelayInternal(ref m_Handle); }
        public void SetStartDelay(double value) { SetStartDelayInternal(ref m_Handle, value); }
        public double GetPauseDelay() { return GetPauseDelayInternal(ref m_Handle); }
        public void SetPauseDelay(double value) { SetPauseDelayInternal(ref m_Handle, value); }
        // Whether the handle names a clip playable.
        public bool IsOfType() { return ValidateType(ref m_Handle); }
        public static bool IsOfType(PlayableHandle handle) { return ValidateType(ref handle); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool InternalCreateAudioClipPlayable(ref PlayableGraph graph, AudioClip clip, bool looping, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static AudioClip GetClipInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetClipInternal(ref PlayableHandle hdl, AudioClip clip);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool GetLoopedInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetLoopedInternal(ref PlayableHandle hdl, bool looped);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool GetIsChannelPlayingInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static double GetStartDelayInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetStartDelayInternal(ref PlayableHandle hdl, double delay);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static double GetPauseDelayInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetPauseDelayInternal(ref PlayableHandle hdl, double delay);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool ValidateType(ref PlayableHandle hdl);
    }

    public struct AudioMixerPlayable
    {
        PlayableHandle m_Handle;

        internal AudioMixerPlayable(PlayableHandle handle)
        {
            m_Handle = handle;
        }

        // A mixer playable of inputCount inputs in graph.
        public static AudioMixerPlayable Create(PlayableGraph graph, int inputCount, bool flag)
        {
            PlayableHandle handle;
            if (!CreateAudioMixerPlayableInternal(ref graph, inputCount, flag, out handle))
                return new AudioMixerPlayable(PlayableHandle.Null);
            return new AudioMixerPlayable(handle);
        }
        public static AudioMixerPlayable Create(PlayableGraph graph, int inputCount)
        {
            return Create(graph, inputCount, false);
        }

        public PlayableHandle GetHandle() { return m_Handle; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool CreateAudioMixerPlayableInternal(ref PlayableGraph graph, int inputCount, bool flag, out PlayableHandle handle);
    }

    public struct AudioPlayableOutput
    {
        PlayableOutputHandle m_Handle;

        internal AudioPlayableOutput(PlayableOutputHandle handle)
        {
            m_Handle = handle;
        }

        // An audio output named name in graph, playing through target (or none).
        public static AudioPlayableOutput Create(PlayableGraph graph, string name, AudioSource target)
        {
            PlayableOutputHandle handle;
            if (!AudioPlayableGraphExtensions.InternalCreateAudioOutput(ref graph, name, out handle))
                return new AudioPlayableOutput(new PlayableOutputHandle());
            AudioPlayableOutput output = new AudioPlayableOutput(handle);
            output.SetTarget(target);
            return output;
        }

        public PlayableOutputHandle GetHandle() { return m_Handle; }

        public AudioSource GetTarget() { return InternalGetTarget(ref m_Handle); }
        public void SetTarget(AudioSource value) { InternalSetTarget(ref m_Handle, value); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static AudioSource InternalGetTarget(ref PlayableOutputHandle output);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void InternalSetTarget(ref PlayableOutputHandle output, AudioSource target);
    }
}

namespace QuarnEngine.Playables
{
    public static class AudioPlayableGraphExtensions
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern static bool InternalCreateAudioOutput(ref PlayableGraph graph, string name, out PlayableOutputHandle handle);
    }
}
