// Drives the audio module's script calls from scripts; each method answers what it
// saw as one line for the native test to compare.
using System;
using System.Reflection;
using System.Text;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace QuarnTests
{
    public static class AudioBindingProbe
    {
        // Every internal call the audio module's assembly declares, one per line.
        public static string InternalCallNames()
        {
            var names = new StringBuilder();
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly;
            foreach (Type type in typeof(AudioSource).Assembly.GetTypes())
                foreach (MethodInfo method in type.GetMethods(all))
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Append(type.FullName.Replace('+', '/')).Append("::").Append(method.Name).Append('\n');
            return names.ToString();
        }

        // A value in hundredths: the test runtime formats whole numbers only.
        static string H(float value)
        {
            return ((int)Math.Round(value * 100.0)).ToString();
        }

        static string Caught(Action action)
        {
            try
            {
                action();
                return "ok";
            }
            catch (Exception exception)
            {
                return exception.GetType().Name;
            }
        }

        // The echo delay keeps whole milliseconds, the chorus feedback reads 0, the
        // distortion level, high-pass resonance and low-pass cutoff read back, and a
        // reverb filter's own values stay under the user preset.
        public static string FilterValues()
        {
            var gameObject = new GameObject("FilterProbe");
            gameObject.AddComponent<AudioSource>();
            var echo = gameObject.AddComponent<AudioEchoFilter>();
            echo.delay = 500.7f;
            var chorus = gameObject.AddComponent<AudioChorusFilter>();
            chorus.feedback = 0.9f;
            chorus.depth = 0.25f;
            var distortion = gameObject.AddComponent<AudioDistortionFilter>();
            distortion.distortionLevel = 0.75f;
            var highPass = gameObject.AddComponent<AudioHighPassFilter>();
            highPass.highpassResonanceQ = 3.0f;
            var lowPass = gameObject.AddComponent<AudioLowPassFilter>();
            lowPass.cutoffFrequency = 1000.0f;
            bool hadCurve = lowPass.customCutoffCurve != null;
            lowPass.customCutoffCurve = null;
            var reverb = gameObject.AddComponent<AudioReverbFilter>();
            reverb.reverbPreset = 27;
            reverb.decayTime = 4.0f;
            string result = H(echo.delay) + " " + H(chorus.feedback) + " " + H(chorus.depth) + " " + H(distortion.distortionLevel) + " " +
                H(highPass.highpassResonanceQ) + " " + H(lowPass.cutoffFrequency) + " " + hadCurve + " " + reverb.reverbPreset + " " +
                H(reverb.decayTime);
            Object.DestroyImmediate(gameObject);
            return result;
        }

        // The zone's distances stay ordered and its properties in range; a table preset
        // overwrites its own values and the user preset keeps them.
        public static string ReverbZoneValues()
        {
            var gameObject = new GameObject("ZoneProbe");
            var zone = gameObject.AddComponent<AudioReverbZone>();
            zone.maxDistance = 5.0f;
            string distances = H(zone.minDistance) + " " + H(zone.maxDistance);
            zone.minDistance = 20.0f;
            distances += " " + H(zone.minDistance) + " " + H(zone.maxDistance);
            zone.minDistance = -3.0f;
            distances += " " + H(zone.minDistance);
            zone.HFReference = 500.0f;
            zone.room = 50;
            zone.reverbPreset = 27;
            zone.decayTime = 7.0f;
            zone.reverbPreset = 5;
            string preset = H(zone.HFReference) + " " + zone.room + " " + H(zone.decayTime);
            zone.reverbPreset = 27;
            preset += " " + zone.reverbPreset + " " + H(zone.decayTime);
            Object.DestroyImmediate(gameObject);
            return distances + " | " + preset;
        }

        // A destroyed source: its calls raise, but a pitch that is not finite and a
        // one-shot without a clip return quietly.
        public static string DestroyedSource()
        {
            var gameObject = new GameObject("DestroyedSource");
            var source = gameObject.AddComponent<AudioSource>();
            Object.DestroyImmediate(source);
            string result = Caught(() => { float volume = source.volume; }) + " " + Caught(() => source.Play()) + " " +
                Caught(() => source.pitch = float.NaN) + " " + Caught(() => source.PlayOneShot(null)) + " " +
                Caught(() => source.pitch = 2.0f);
            Object.DestroyImmediate(gameObject);
            return result;
        }

        // The removed settings read 0, refused pitches leave the pitch, unknown curve
        // types give null, a curve comes back with its keys, and the spread in degrees.
        public static string SourceCalls()
        {
            var gameObject = new GameObject("SourceProbe");
            var source = gameObject.AddComponent<AudioSource>();
            source.pitch = 1.5f;
            source.pitch = float.PositiveInfinity;
            source.pitch = float.NaN;
            source.minVolume = 0.5f;
            string result = H(source.minVolume) + " " + H(source.maxVolume) + " " + H(source.rolloffFactor) + " " + H(source.pitch) + " " +
                (source.GetCustomCurve((AudioSourceCurveType)4) == null) + " " + (source.GetCustomCurve(AudioSourceCurveType.Spread) != null);
            source.SetCustomCurve(AudioSourceCurveType.CustomRolloff, null);
            source.spread = 720.0f;
            source.velocityUpdateMode = 2;
            source.bypassEffects = true;
            result += " " + H(source.spread) + " " + source.velocityUpdateMode + " " + source.bypassEffects + " " + source.isPlaying + " " +
                source.SetSpatializerFloat(0, 1.0f) + " " + (source.clip == null);
            float[] samples = new float[64];
            samples[3] = 1.0f;
            source.GetOutputData(samples, 0);
            result += " " + H(samples[3]);
            Object.DestroyImmediate(gameObject);
            return result;
        }

        // The sample rate and DSP clock, the configuration and buffer size as the
        // settings answer them.
        public static string Settings()
        {
            AudioConfiguration configuration = AudioSettings.GetConfiguration();
            int length, count;
            length = count = -1;
            AudioSettings.GetDSPBufferSize(out length, out count);
            return AudioSettings.outputSampleRate + " " + configuration.sampleRate + " " + configuration.numRealVoices + " " + length + " " +
                (AudioSettings.dspTime >= 0.0) + " " + AudioSettings.GetSpatializerPluginName().Length;
        }

        // Whole output read through the listener: the first read starts the history.
        static float[] s_Wave = new float[1024];
        public static string ListenerStartReading()
        {
            AudioListener.GetOutputData(s_Wave, 0);
            return H(s_Wave[1023]);
        }

        // The loudest sample of the last 1024, the strongest of 512 bins (Hann window),
        // and the refused channel 2 of stereo output.
        public static string ListenerOutput()
        {
            AudioListener.GetOutputData(s_Wave, 0);
            float loudest = 0.0f;
            foreach (float sample in s_Wave)
                loudest = Math.Max(loudest, Math.Abs(sample));
            var bins = new float[512];
            AudioListener.GetSpectrumData(bins, 1, 3);
            int strongest = 0;
            for (int i = 1; i < bins.Length; ++i)
                if (bins[i] > bins[strongest])
                    strongest = i;
            string refused = "none";
            try
            {
                AudioListener.GetOutputData(s_Wave, 2);
            }
            catch (ArgumentException exception)
            {
                refused = exception.Message;
            }
            return H(loudest) + " " + strongest + " " + refused;
        }

        // A clip whose reader counts its calls and writes a quarter into every sample.
        static AudioClip s_ScriptClip;
        static int s_ReaderCalls;
        static int s_ReaderLongest;
        public static string MakeScriptClip(bool stream)
        {
            s_ReaderCalls = s_ReaderLongest = 0;
            s_ScriptClip = AudioClip.Create("script clip", 1000, 2, 44100, stream, data => {
                ++s_ReaderCalls;
                s_ReaderLongest = Math.Max(s_ReaderLongest, data.Length);
                for (int i = 0; i < data.Length; ++i)
                    data[i] = 0.25f;
            });
            return s_ScriptClip.GetInstanceID() + " " + s_ScriptClip.samples + " " + s_ScriptClip.channels + " " + s_ScriptClip.frequency + " " +
                s_ScriptClip.isReadyToPlay + " " + s_ScriptClip.loadState;
        }

        public static string ScriptClipReads()
        {
            string result = s_ReaderCalls + " " + s_ReaderLongest;
            s_ReaderCalls = s_ReaderLongest = 0;
            return result;
        }

        static string Message(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (ArgumentException exception)
            {
                return exception.Message;
            }
        }

        // SetData and GetData of a two-channel clip of 1000 frames made without a reader:
        // the offset and array checks, five floats passing two frames, GetData at -1.
        public static string ClipData()
        {
            var clip = AudioClip.Create("data clip", 1000, 2, 48000, false);
            string result = Message(() => clip.SetData(new float[4], 1000)) + " | " + Message(() => clip.SetData(new float[0], 0)) + " | " +
                Message(() => clip.SetData(new float[4], -1));
            bool set = clip.SetData(new float[] { 0.5f, -0.5f, 0.25f, -0.25f, 1.0f }, 998);
            var back = new float[6];
            bool got = clip.GetData(back, 997);
            result += " | " + set + " " + got + " " + H(back[0]) + " " + H(back[1]) + " " + H(back[2]) + " " + H(back[3]) + " " + H(back[4]) + " " +
                H(back[5]) + " " + clip.GetData(back, -1);
            Object.DestroyImmediate(clip);
            return result;
        }

        // GetData with an empty array on a two-channel sample and on a stream: the sample
        // has nothing to copy, the stream cannot be read.
        public static string EmptyClipData()
        {
            var sample = AudioClip.Create("empty data sample", 1000, 2, 48000, false);
            var stream = AudioClip.Create("empty data stream", 1000, 2, 48000, true);
            string result = sample.GetData(new float[0], 0) + " " + stream.GetData(new float[0], 0);
            Object.DestroyImmediate(stream);
            Object.DestroyImmediate(sample);
            return result;
        }

        // The source on "BindingSpeaker" plays with the deprecated sample delay.
        public static string PlaySpeakerAfterSamples()
        {
            GameObject.Find("BindingSpeaker").GetComponent<AudioSource>().Play(44100UL);
            return "ok";
        }

        // Devices, starts refused by name, length and frequency, and a default device the
        // kit cannot describe; the caps' outputs untouched each time.
        public static string MicrophoneCalls()
        {
            int unknownLow = -1, unknownHigh = -1, defaultLow = -1, defaultHigh = -1;
            Microphone.GetDeviceCaps("No Such Device", out unknownLow, out unknownHigh);
            Microphone.GetDeviceCaps("", out defaultLow, out defaultHigh);
            Microphone.End("No Such Device");
            return Microphone.devices.Length + " " + ((object)Microphone.Start("No Such Device", true, 1, 44100) == null) + " " +
                ((object)Microphone.Start("", true, 0, 44100) == null) + " " + ((object)Microphone.Start("", true, 1, 0) == null) + " " +
                ((object)Microphone.Start("", false, 1, 44100) == null) + " " + Microphone.IsRecording("") + " " + Microphone.IsRecording("No Such Device") +
                " " + Microphone.GetPosition("") + " " + unknownLow + " " + unknownHigh + " " + defaultLow + " " + defaultHigh;
        }
    }
}
