// The director sample (--animation director): the playable asset the cube's
// PlayableDirector plays, and the cube's script that reports how far it got.
using QuarnEngine;
using QuarnEngine.Animations;
using QuarnEngine.Playables;

namespace Game
{
    // Plays its clip for a second through an animation output named after the asset, so
    // that the director binds the output to the object it keeps for the asset.
    public class TurnAsset : PlayableAsset
    {
        public AnimationClip clip;

        public override double duration { get { return 1.0; } }

        public override Playable CreatePlayable(PlayableGraph graph, GameObject owner)
        {
            AnimationClipPlayable playable = AnimationClipPlayable.Create(graph, clip);
            AnimationPlayableOutput output = AnimationPlayableOutput.Create(graph, "TurnAsset", null);
            output.GetHandle().SetReferenceObject(this);
            output.GetHandle().SetSourcePlayable(playable.GetHandle());
            return playable;
        }
    }

    // The cube's script: "director done" once the director's time reaches a second;
    // three seconds after its Start, "director idle" when the director never played.
    public class DirectorWatch : MonoBehaviour
    {
        float m_Started;
        bool m_Done;
        bool m_Idle;

        void Start()
        {
            m_Started = Time.time;
        }

        void Update()
        {
            PlayableDirector director = GetComponent<PlayableDirector>();
            if (!m_Done && director.time >= 0.999)
            {
                m_Done = true;
                Debug.Log("director done");
            }
            if (!m_Done && !m_Idle && Time.time - m_Started >= 3.0f)
            {
                m_Idle = true;
                Debug.Log("director idle");
            }
        }

        // The Turn clip's event at its end.
        void TurnDone()
        {
        }
    }
}
