// "QuarnEngine.AudioModule.dll": the scripts' side of the audio module. The player
// calls back into the methods named Invoke*: a clip's script-generated samples, the
// configuration-changed notice and the per-update and source-play hooks.
using System;
using System.Runtime.CompilerServices;

[assembly: InternalsVisibleTo("AudioProbe")]

namespace QuarnEngine
{
    public sealed class AudioClip : Object
    {
        public delegate void PCMReaderCallback(float[] data);
        public delegate void PCMSetPositionCallback(int position);

        internal PCMReaderCallback m_PCMReaderCallback;
        internal PCMSetPositionCallback m_PCMSetPositionCallback;

        // The clip's reader fills the kit's block of samples.
        void InvokePCMReaderCallback_Internal(float[] data)
        {
            if (m_PCMReaderCallback != null)
                m_PCMReaderCallback(data);
        }

        void InvokePCMSetPositionCallback_Internal(int position)
        {
            if (m_PCMSetPositionCallback != null)
                m_PCMSetPositionCallback(position);
        }
    }

    public sealed class AudioSettings
    {
        public delegate void AudioConfigurationChangeHandler(bool deviceWasChanged);

        public static event AudioConfigurationChangeHandler OnAudioConfigurationChanged;
        // Hooks of the engine's own audio extensions: after every audio update, and
        // whenever a source starts playing.
        internal static event Action OnAudioManagerUpdate;
        internal static event Action<AudioSource> OnAudioSourcePlay;

        internal static void InvokeOnAudioConfigurationChanged(bool deviceWasChanged)
        {
            if (OnAudioConfigurationChanged != null)
                OnAudioConfigurationChanged(deviceWasChanged);
        }

        internal static void InvokeOnAudioManagerUpdate()
        {
            if (OnAudioManagerUpdate != null)
                OnAudioManagerUpdate();
        }

        internal static void InvokeOnAudioSourcePlay(AudioSource source)
        {
            if (OnAudioSourcePlay != null)
                OnAudioSourcePlay(source);
        }
    }
}

namespace QuarnEngine.Audio
{
    // The script handles of the audio playables; their calls come with the playables.
    public struct AudioClipPlayable
    {
    }

    public struct AudioMixerPlayable
    {
    }

    public struct AudioPlayableOutput
    {
    }
}
