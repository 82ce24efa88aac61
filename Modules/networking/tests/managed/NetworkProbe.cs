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

    // Keeps what its wide RPC was last given, as text.
    public class WideCallProbe : MonoBehaviour
    {
        static string s_Last = "";

        [RPC]
        void Wide(int a, float b, bool c, string d, Vector3 e, Quaternion f, int[] g, NetworkPlayer h, int i,
                  string j, int k, bool l, int m, NetworkMessageInfo info)
        {
            System.Globalization.CultureInfo invariant = System.Globalization.CultureInfo.InvariantCulture;
            s_Last = string.Join("|", new string[] {
                a.ToString(), b.ToString(invariant), c.ToString(), d,
                string.Format(invariant, "{0},{1},{2}", e.x, e.y, e.z),
                string.Format(invariant, "{0},{1},{2},{3}", f.x, f.y, f.z, f.w),
                string.Join(",", System.Array.ConvertAll(g, x => x.ToString())), h.ToString(), i.ToString(),
                j, k.ToString(), l.ToString(), m.ToString(),
                ((int)System.Math.Round(info.timestamp * 1000.0)).ToString() });
        }

        // The arguments of a wide call, in its order, the message info left out.
        public static object[] MakeWideArguments()
        {
            return new object[] { -7, 2.5f, true, "four", new Vector3(1, 2, 3), new Quaternion(0, 0, 0.5f, 1),
                                  new int[] { 9, 8, 7 }, new NetworkPlayer(3), 9, "ten", 11, false, 13 };
        }

        // What the last call was given, emptied.
        public static string TakeLast()
        {
            string last = s_Last;
            s_Last = "";
            return last;
        }
    }

    // Runs its RPC for a count of zero or more and throws for a negative one.
    public class RelayFirstProbe : MonoBehaviour
    {
        static int s_Calls;

        [RPC]
        void Relay(int count)
        {
            if (count < 0)
                throw new System.InvalidOperationException("relay refused " + count);
            ++s_Calls;
        }

        // The calls that ran since the last call of this.
        public static int TakeCalls()
        {
            int calls = s_Calls;
            s_Calls = 0;
            return calls;
        }
    }

    // Runs the same RPC as RelayFirstProbe every time.
    public class RelaySecondProbe : MonoBehaviour
    {
        static int s_Calls;

        [RPC]
        void Relay(int count)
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
