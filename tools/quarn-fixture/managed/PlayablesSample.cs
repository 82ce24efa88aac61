// The playables sample (--playables): a graph with one playable carrying GraphProbe
// under a script output, played on game time until it is done, then destroyed, and
// destroyed once more a frame later, which raises. The probe turns the driver's object
// with the playable's time, 45 degrees about y over its half second, so that in a
// drawn scene the graph's output shows.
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
        public Transform target;

        public override void ProcessFrame(Playable playable, FrameData info, object playerData)
        {
            Debug.Log("probe ProcessFrame");
            PlayableHandle handle = playable.GetHandle();
            float turned = (float)(System.Math.Min(handle.GetTime(), handle.GetDuration()) / handle.GetDuration());
            if (target != null)
                target.localRotation = Quaternion.Euler(0.0f, 45.0f * turned, 0.0f);
        }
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
            playable.SetScriptInstance(new GraphProbe { target = transform });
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
