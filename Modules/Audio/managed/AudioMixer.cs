// The scripts' side of the audio mixer asset, its snapshots and its groups.
using System.Runtime.CompilerServices;

namespace QuarnEngine.Audio
{
    public enum AudioMixerUpdateMode
    {
        Normal = 0,
        UnscaledTime = 1,
    }

    public partial class AudioMixer : Object
    {

        [MethodImpl(MethodImplOptions.InternalCall)] public extern AudioMixerSnapshot FindSnapshot(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AudioMixerGroup[] FindMatchingGroups(string subPath);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void TransitionToSnapshots(AudioMixerSnapshot[] snapshots, float[] weights, float timeToReach);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetFloat(string name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool ClearFloat(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetFloat(string name, out float value);
    }

    public partial class AudioMixerSnapshot : Object
    {

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void TransitionTo(float timeToReach);
    }

    public partial class AudioMixerGroup : Object
    {
    }
}
