using System.Threading;
using QuarnEngine;

namespace QuarnTests
{
    // Halves every sample it is given.
    public class HalvingFilter : MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            for (int i = 0; i < data.Length; ++i)
                data[i] *= 0.5f;
        }
    }

    // Writes a steady 0.25 whatever it is given: a sound of its own.
    public class ConstantFilter : MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            for (int i = 0; i < data.Length; ++i)
                data[i] = 0.25f;
        }
    }

    // Silences the block, then throws: the silence must not reach the output.
    public class ThrowingFilter : MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            for (int i = 0; i < data.Length; ++i)
                data[i] = 0.0f;
            throw new System.InvalidOperationException("filter failed");
        }
    }

    // Counts its calls and how many filters ran at once.
    public class CountingFilter : MonoBehaviour
    {
        static int s_Inside;
        static int s_Calls;
        static int s_Overlaps;

        void OnAudioFilterRead(float[] data, int channels)
        {
            if (Interlocked.Increment(ref s_Inside) > 1)
                Interlocked.Increment(ref s_Overlaps);
            Interlocked.Increment(ref s_Calls);
            for (int i = 0; i < data.Length; ++i)
                data[i] = -data[i];
            Interlocked.Decrement(ref s_Inside);
        }

        public static int Calls() { return s_Calls; }
        public static int Overlaps() { return s_Overlaps; }
    }
}

namespace QuarnTests
{
    // Counts the audio module's callbacks into scripts.
    public static class AudioHooks
    {
        static int s_Updates;
        static int s_Plays;
        static int s_ConfigurationChanges;
        static int s_DeviceChanges;
        static int s_Reads;
        static int s_LastPosition = -1;
        static string s_LastSourceName = "";

        static bool s_Attached;

        // Once per domain.
        public static void Attach()
        {
            if (s_Attached)
                return;
            s_Attached = true;
            AudioSettings.OnAudioManagerUpdate += () => ++s_Updates;
            AudioSettings.OnAudioSourcePlay += source => { ++s_Plays; s_LastSourceName = source != null ? source.gameObject.name : "(null)"; };
            AudioSettings.OnAudioConfigurationChanged += changed => { ++s_ConfigurationChanges; if (changed) ++s_DeviceChanges; };
        }

        // Gives the clip a reader that fills its block with 0.25 and a position hook.
        public static void Feed(AudioClip clip)
        {
            clip.m_PCMReaderCallback = data => { ++s_Reads; for (int i = 0; i < data.Length; ++i) data[i] = 0.25f; };
            clip.m_PCMSetPositionCallback = position => s_LastPosition = position;
        }

        // A reader that throws.
        public static void Break(AudioClip clip)
        {
            clip.m_PCMReaderCallback = data => { throw new System.InvalidOperationException("reader failed"); };
        }

        public static int Updates() { return s_Updates; }
        public static int Plays() { return s_Plays; }
        public static int ConfigurationChanges() { return s_ConfigurationChanges; }
        public static int DeviceChanges() { return s_DeviceChanges; }
        public static int Reads() { return s_Reads; }
        public static int LastPosition() { return s_LastPosition; }
        public static string LastSourceName() { return s_LastSourceName; }
    }
}

namespace QuarnTests
{
    // The benchmarks' loops: a clip's samples read through AudioClip.GetData, and a
    // source's volume read through its internal call or through a P/Invoke of the
    // native object's address.
    public static class AudioBenchLoops
    {
        [System.Runtime.InteropServices.DllImport("__Internal")]
        static extern float QuarnBenchAudioSourceGetVolume(System.IntPtr native);

        public static bool GetDataLoop(AudioClip clip, float[] data, int count)
        {
            bool read = true;
            for (int i = 0; i < count; ++i)
                read = clip.GetData(data, 0) && read;
            return read;
        }

        public static float ReadVolumesInternalCall(AudioSource source, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
                sum += source.volume;
            return sum;
        }

        public static float ReadVolumesPInvoke(AudioSource source, int count)
        {
            var field = typeof(QuarnEngine.Object).GetField("m_CachedPtr", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance);
            System.IntPtr native = (System.IntPtr)field.GetValue(source);
            float sum = 0;
            for (int i = 0; i < count; ++i)
                sum += QuarnBenchAudioSourceGetVolume(native);
            return sum;
        }
    }
}
