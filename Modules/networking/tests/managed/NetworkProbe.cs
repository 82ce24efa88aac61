using QuarnEngine;

namespace QuarnTests
{
    // Keeps the time the last state it was given carried.
    public class StateTimeProbe : MonoBehaviour
    {
        static double s_LastTimestamp = double.NaN;

        void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
        {
            s_LastTimestamp = info.timestamp;
        }

        // The last state's time in whole milliseconds (int.MinValue when none came
        // since the last call).
        public static int TakeTimestampMilliseconds()
        {
            double last = s_LastTimestamp;
            s_LastTimestamp = double.NaN;
            return double.IsNaN(last) ? int.MinValue : (int)System.Math.Round(last * 1000.0);
        }
    }
}
