// The cluster game's script: every frame it logs "cluster frame N T R" (the frame
// count, the time and a random number) and "cluster input N A" (the custom input
// "pointer" as the frame found it; the master then stores the frame count in it), for
// 60 frames, then quits. Nodes of one cluster log the same lines; each also logs its
// role once as "cluster role MASTER INDEX DISCONNECTED".
using QuarnEngine;

namespace Game
{
    public class ClusterFrames : MonoBehaviour
    {
        int m_Frames;

        void Start()
        {
            Debug.Log("cluster role " + ClusterNetwork.isMasterOfCluster + " " + ClusterNetwork.nodeIndex + " " + ClusterNetwork.isDisconnected);
        }

        void Update()
        {
            if (m_Frames >= 60)
                return;
            ++m_Frames;
            Debug.Log("cluster frame " + Time.frameCount + " " + Time.time.ToString("R") + " " + Random.value.ToString("R"));
            Debug.Log("cluster input " + Time.frameCount + " " + ClusterInput.GetAxis("pointer").ToString("R"));
            if (ClusterNetwork.isMasterOfCluster)
                ClusterInput.SetAxis("pointer", Time.frameCount);
            if (m_Frames == 60)
                Application.Quit();
        }
    }
}
