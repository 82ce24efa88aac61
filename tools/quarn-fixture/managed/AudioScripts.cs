// The sample's audio scripts: the Speaker's channel filter (--audio-filter-script),
// which runs on the mixer thread and silences the right channel of every block, and
// the Speaker's script calls (--audio-script).
using System;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace Game
{
    public class SpeakerChannelFilter : MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            if (channels < 2)
                return;
            for (int i = 1; i < data.Length; i += channels)
                data[i] = 0.0f;
        }
    }
}

namespace Game
{
    // The Speaker's script calls (--audio-script): reads the audio configuration, sees
    // the DSP clock rise, round-trips a clip's samples and lists the microphones; records
    // one second from the first microphone and logs the frequency heard ("mic N Hz");
    // once the Speaker's tone has ended, plays at half volume a one-second clip whose
    // reader writes 660 Hz; then logs "N passed, M failed".
    public class SpeakerAudioCalls : MonoBehaviour
    {
        const int kRate = 48000;
        const double kToneHz = 660.0;

        AudioSource m_Source;
        double m_StartDspTime;
        string m_Microphone;
        AudioClip m_Recording;
        bool m_RecordingDone;
        bool m_ToneStarted;
        bool m_OneShotStarted;
        int m_ReaderFrames;
        int m_Passed;
        int m_Failed;
        bool m_Reported;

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

        void Start()
        {
            m_Source = GetComponent<AudioSource>();
            Check(m_Source != null, "the Speaker's source");
            AudioConfiguration configuration = AudioSettings.GetConfiguration();
            Check(configuration.sampleRate == kRate, "configuration rate " + configuration.sampleRate);
            Check(configuration.speakerMode == 2, "configuration speaker mode " + configuration.speakerMode);
            Check(configuration.dspBufferSize > 0 && configuration.numRealVoices > 0 && configuration.numVirtualVoices >= configuration.numRealVoices,
                "configuration " + configuration.dspBufferSize + " " + configuration.numRealVoices + " " + configuration.numVirtualVoices);
            m_StartDspTime = AudioSettings.dspTime;

            // A clip's samples read back as set, from an offset on.
            AudioClip data = AudioClip.Create("data", 100, 2, kRate, false);
            float[] written = new float[200];
            for (int i = 0; i < written.Length; ++i)
                written[i] = (i % 50) / 50.0f - 0.5f;
            Check(data.SetData(written, 0), "SetData");
            float[] read = new float[180];
            Check(data.GetData(read, 10), "GetData");
            bool same = true;
            for (int i = 0; i < read.Length; ++i)
                same = same && read[i] == written[i + 20];
            Check(same, "the samples read back");
            Check(data.samples == 100 && data.channels == 2 && data.frequency == kRate, "the data clip's shape");
            Object.Destroy(data);

            string[] devices = Microphone.devices;
            Check(devices != null && devices.Length > 0, "a microphone");
            if (devices != null && devices.Length > 0)
            {
                m_Microphone = devices[0];
                m_Recording = Microphone.Start(m_Microphone, false, 1, kRate);
                Check(m_Recording != null, "the microphone's clip");
                Check(m_Recording == null || Microphone.IsRecording(m_Microphone), "recording");
            }
        }

        void Update()
        {
            if (m_Reported)
                return;
            if (m_Recording != null && !m_RecordingDone && !Microphone.IsRecording(m_Microphone))
            {
                m_RecordingDone = true;
                Debug.Log("mic " + HeardHz(m_Recording) + " Hz");
            }
            if (m_Source == null)
                return;
            bool playing = m_Source.isPlaying;
            if (playing)
                m_ToneStarted = true;
            if (m_ToneStarted && !playing && !m_OneShotStarted)
            {
                m_OneShotStarted = true;
                Check(AudioSettings.dspTime > m_StartDspTime, "the DSP clock rises");
                AudioClip tone = AudioClip.Create("tone660", kRate, 1, kRate, false, WriteTone);
                Check(tone != null && tone.samples == kRate, "the reader's clip");
                m_Source.PlayOneShot(tone, 0.5f);
                Check(m_Source.isPlaying, "the one-shot plays");
                Check(m_ReaderFrames == kRate, "the reader wrote " + m_ReaderFrames + " frames");
                return;
            }
            if (m_OneShotStarted && !playing && (m_Recording == null || m_RecordingDone))
            {
                m_Reported = true;
                Debug.Log(m_Passed + " passed, " + m_Failed + " failed");
            }
        }

        void WriteTone(float[] data)
        {
            for (int i = 0; i < data.Length; ++i, ++m_ReaderFrames)
                data[i] = (float)Math.Sin(2.0 * Math.PI * kToneHz * m_ReaderFrames / kRate);
        }

        // The frequency of the recording: rising zero crossings from the first to the
        // last, rounded to a whole number of hertz.
        static long HeardHz(AudioClip clip)
        {
            float[] samples = new float[clip.samples * clip.channels];
            if (!clip.GetData(samples, 0))
                return 0;
            int first = -1, last = -1, crossings = 0;
            for (int i = 1; i < samples.Length; ++i)
            {
                if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
                {
                    if (first < 0)
                        first = i;
                    last = i;
                    ++crossings;
                }
            }
            if (crossings < 2)
                return 0;
            return (long)Math.Round((crossings - 1) * (double)clip.frequency / (last - first));
        }
    }
}
