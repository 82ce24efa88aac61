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

    // Counts the calls it is given.
    public class CallProbe : MonoBehaviour
    {
        static int s_Calls;

        void Ping()
        {
            ++s_Calls;
        }

        // The calls since the last call of this.
        public static int TakeCalls()
        {
            int calls = s_Calls;
            s_Calls = 0;
            return calls;
        }
    }
}
