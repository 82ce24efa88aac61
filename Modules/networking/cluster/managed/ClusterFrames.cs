// The cluster game's script: every frame it logs "cluster frame N T R" (the frame
// count, the time and a random number) for 60 frames, then quits. Nodes of one cluster
// log the same lines.
using QuarnEngine;

namespace Game
{
    public class ClusterFrames : MonoBehaviour
    {
        int m_Frames;

        void Update()
        {
            if (m_Frames >= 60)
                return;
            ++m_Frames;
            Debug.Log("cluster frame " + Time.frameCount + " " + Time.time.ToString("R") + " " + Random.value.ToString("R"));
            if (m_Frames == 60)
                Application.Quit();
        }
    }
}
