// The playables sample (--playables): a graph with one playable carrying GraphProbe
// under a script output, played on game time until it is done, then destroyed, and
// destroyed once more a frame later, which raises.
using System;
using QuarnEngine;
using QuarnEngine.Playables;

namespace Game
{
    public class GraphProbe : PlayableBehaviour
    {
        public override void OnPlayableCreate(Playable playable) { Debug.Log("probe OnPlayableCreate"); }
        public override void OnGraphStart(Playable playable) { Debug.Log("probe OnGraphStart"); }
        public override void OnBehaviourPlay(Playable playable, FrameData info) { Debug.Log("probe OnBehaviourPlay"); }
        public override void ProcessFrame(Playable playable, FrameData info, object playerData) { Debug.Log("probe ProcessFrame"); }
        public override void OnGraphStop(Playable playable) { Debug.Log("probe OnGraphStop"); }
        public override void OnPlayableDestroy(Playable playable) { Debug.Log("probe OnPlayableDestroy"); }
    }

    public class GraphDriver : MonoBehaviour
    {
        PlayableGraph m_Graph;
        int m_Stage;

        void Start()
        {
            m_Graph = PlayableGraph.Create();
            m_Graph.SetTimeUpdateMode(DirectorUpdateMode.GameTime);
            PlayableHandle playable = m_Graph.CreatePlayableHandle();
            playable.SetDuration(0.5);
            playable.SetScriptInstance(new GraphProbe());
            PlayableOutputHandle output = m_Graph.CreateScriptOutput("Probe");
            output.SetSourcePlayable(playable);
            m_Graph.Play();
        }

        void Update()
        {
            if (m_Stage == 0 && m_Graph.IsDone())
            {
                Debug.Log("graph done");
                m_Graph.Destroy();
                m_Stage = 1;
            }
            else if (m_Stage == 1)
            {
                m_Stage = 2;
                try
                {
                    m_Graph.Destroy();
                }
                catch (Exception e)
                {
                    Debug.Log("caught: " + e.Message);
                }
            }
        }
    }
}
