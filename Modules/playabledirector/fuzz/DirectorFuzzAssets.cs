// The playable assets the director's fuzz target instantiates: one that builds a
// playable of a second (two inputs with an owner), one that builds nothing and one
// whose code raises.
using QuarnEngine.Playables;

namespace QuarnFuzz
{
    public class SecondAsset : PlayableAsset
    {
        public override Playable CreatePlayable(PlayableGraph graph, QuarnEngine.GameObject owner)
        {
            return Playable.Create(graph, owner != null ? 2 : 1);
        }
        public override double duration { get { return 1.0; } }
    }

    public class NothingAsset : PlayableAsset
    {
        public override Playable CreatePlayable(PlayableGraph graph, QuarnEngine.GameObject owner) { return Playable.Null; }
    }

    public class RaisingAsset : PlayableAsset
    {
        public override Playable CreatePlayable(PlayableGraph graph, QuarnEngine.GameObject owner) { throw new System.InvalidOperationException("no"); }
        public override double duration { get { throw new System.InvalidOperationException("no"); } }
    }
}
