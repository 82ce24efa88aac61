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
