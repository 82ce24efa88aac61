// The realtime GI scene's wait: logs "gi converged" once, at the first Update after the
// realtime GI solver has converged.
using QuarnEngine;

namespace Game
{
    public class GIConverged : MonoBehaviour
    {
        bool m_Logged;

        void Update()
        {
            if (m_Logged || !DynamicGI.isConverged)
                return;
            m_Logged = true;
            Debug.Log("gi converged");
        }
    }
}
