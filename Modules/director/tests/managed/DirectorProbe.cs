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
