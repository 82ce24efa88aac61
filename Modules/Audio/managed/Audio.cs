// "QuarnEngine.AudioModule.dll": the scripts' side of the audio module. The player
// calls back into the methods named Invoke*: a clip's script-generated samples, the
// configuration-changed notice and the per-update and source-play hooks.
using System;
using System.Runtime.CompilerServices;

[assembly: InternalsVisibleTo("AudioProbe")]

namespace QuarnEngine
{
    public sealed partial class AudioClip : Object
    {
        public delegate void PCMReaderCallback(float[] data);
        public delegate void PCMSetPositionCallback(int position);

        internal PCMReaderCallback m_PCMReaderCallback;
        internal PCMSetPositionCallback m_PCMSetPositionCallback;

        [MethodImpl(MethodImplOptions.InternalCall)] static extern AudioClip Construct_Internal();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Init_Internal(string name, int lengthSamples, int channels, int frequency, bool stream);

        // A clip of lengthSamples frames whose samples the reader writes (and whose
        // position the second callback follows), played as a stream or a sample.
        public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool stream, PCMReaderCallback pcmreadercallback,
            PCMSetPositionCallback pcmsetpositioncallback)
        {
            AudioClip clip = Construct_Internal();
            clip.m_PCMReaderCallback = pcmreadercallback;
            clip.m_PCMSetPositionCallback = pcmsetpositioncallback;
            clip.Init_Internal(name, lengthSamples, channels, frequency, stream);
            return clip;
        }
        public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool stream)
        {
            return Create(name, lengthSamples, channels, frequency, stream, null, null);
        }
        public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool stream, PCMReaderCallback pcmreadercallback)
        {
            return Create(name, lengthSamples, channels, frequency, stream, pcmreadercallback, null);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool LoadAudioData();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool UnloadAudioData();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetData(float[] data, int offsetSamples);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetData(float[] data, int offsetSamples);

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

    // The five numbers the sound system is started with.
    public struct AudioConfiguration
    {
        public int speakerMode;
        public int dspBufferSize;
        public int sampleRate;
        public int numRealVoices;
        public int numVirtualVoices;
    }

    public sealed partial class AudioSettings
    {
        internal static extern int profilerCaptureFlags { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal static extern bool quarnAudioDisabled { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetConfiguration(out AudioConfiguration value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_Reset(ref AudioConfiguration configuration);
        public static AudioConfiguration GetConfiguration() { AudioConfiguration value; INTERNAL_CALL_GetConfiguration(out value); return value; }
        public static bool Reset(AudioConfiguration configuration) { return INTERNAL_CALL_Reset(ref configuration); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetSpatializerPluginName();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetAmbisonicDecoderPluginName();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDSPBufferSize(int bufferLength, int numBuffers);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetDSPBufferSize(out int bufferLength, out int numBuffers);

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

    // The recording devices by name; a name the audio manager does not know answers
    // null, false or 0.
    public sealed partial class Microphone
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AudioClip Start(string deviceName, bool loop, int lengthSec, int frequency);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void End(string deviceName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsRecording(string deviceName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPosition(string deviceName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetDeviceCaps(string deviceName, out int minFreq, out int maxFreq);
    }
}
