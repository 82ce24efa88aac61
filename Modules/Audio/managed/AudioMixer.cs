// The scripts' side of the audio mixer asset, its snapshots and its groups.
using System.Runtime.CompilerServices;

namespace QuarnEngine.Audio
{
    public enum AudioMixerUpdateMode
    {
        Normal = 0,
        UnscaledTime = 1,
    }

    public class AudioMixer : Object
    {
        public extern AudioMixerGroup outputAudioMixerGroup { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern AudioMixerUpdateMode updateMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern AudioMixerSnapshot FindSnapshot(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AudioMixerGroup[] FindMatchingGroups(string subPath);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void TransitionToSnapshots(AudioMixerSnapshot[] snapshots, float[] weights, float timeToReach);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetFloat(string name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool ClearFloat(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetFloat(string name, out float value);
    }

    public class AudioMixerSnapshot : Object
    {
        public extern AudioMixer audioMixer { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void TransitionTo(float timeToReach);
    }

    public class AudioMixerGroup : Object
    {
        public extern AudioMixer audioMixer { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}
