// Behaviour classes of the playables tests: their overrides and fields.
using QuarnEngine.Playables;

namespace QuarnTests
{
    public class OnlyProcess : PlayableBehaviour
    {
        public override void ProcessFrame(Playable playable, FrameData info, object playerData) {}
    }

    public class OverridesNothing : PlayableBehaviour
    {
        public int unrelated;
    }

    public class TwinA : PlayableBehaviour
    {
        public override void OnGraphStart(Playable playable) {}
        public override void OnPlayableCreate(Playable playable) {}
    }

    public class TwinB : PlayableBehaviour
    {
        public override void OnGraphStart(Playable playable) {}
        public override void OnPlayableCreate(Playable playable) {}
    }

    // Inherits its override from a base below the behaviour class.
    public class DerivedTwin : TwinA
    {
    }

    public class GenericBehaviour<T> : PlayableBehaviour
    {
        public override void OnGraphStop(Playable playable) {}
    }

    public class ClosedGeneric : GenericBehaviour<int>
    {
    }

    public struct Gains
    {
        public int count;
        public float left;
        public float right;
    }

    public class FieldHolder : PlayableBehaviour
    {
        public int number;
        public float speed;
        public Gains gains;
        public bool enabled;
        public double precise;
    }

    public class DerivedFieldHolder : FieldHolder
    {
        public float extra;
    }
}

namespace QuarnTests
{
    // Writes every callback it receives into one log that the tests take.
    public class Recorder : PlayableBehaviour
    {
        public static string log = "";
        public static string Take() { string taken = log; log = ""; return taken; }

        static string Delta(FrameData info)
        {
            return info.deltaTime.ToString("0.###", System.Globalization.CultureInfo.InvariantCulture);
        }

        public override void OnGraphStart(Playable playable) { log += "OnGraphStart;"; }
        public override void OnGraphStop(Playable playable) { log += "OnGraphStop;"; }
        public override void OnPlayableCreate(Playable playable) { log += "OnPlayableCreate;"; }
        public override void OnPlayableDestroy(Playable playable) { log += "OnPlayableDestroy;"; }
        public override void OnBehaviourDelay(Playable playable, FrameData info) { log += "OnBehaviourDelay;"; }
        public override void OnBehaviourPlay(Playable playable, FrameData info) { log += "OnBehaviourPlay;"; }
        public override void OnBehaviourPause(Playable playable, FrameData info) { log += "OnBehaviourPause;"; }
        public override void PrepareData(Playable playable, FrameData info) { log += "PrepareData " + Delta(info) + ";"; }
        public override void PrepareFrame(Playable playable, FrameData info) { log += "PrepareFrame " + Delta(info) + ";"; }
        public override void ProcessFrame(Playable playable, FrameData info, object playerData)
        {
            log += "ProcessFrame " + (playerData == null ? "null" : playerData.GetType().Name) + ";";
        }
    }
}
