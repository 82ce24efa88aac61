// The realtime GI scene's wait: logs "gi converged" once, at the first Update after the
// realtime GI solver has converged. Started with "-gi-debug-view" it then shows the GI
// debug view on the first mapped renderer (its realtime irradiance, cycling paused) and
// logs "gi debug view shown" a frame later, once the view has drawn.
using System;
using QuarnEngine;
using QuarnEngineInternal;

namespace Game
{
    public class GIConverged : MonoBehaviour
    {
        bool m_Logged;
        int m_DebugFrames = -1;

        void Update()
        {
            if (m_DebugFrames >= 0)
            {
                if (++m_DebugFrames == 2)
                    Debug.Log("gi debug view shown");
                return;
            }
            if (m_Logged || !DynamicGI.isConverged)
                return;
            m_Logged = true;
            Debug.Log("gi converged");
            if (Array.IndexOf(Environment.GetCommandLineArgs(), "-gi-debug-view") < 0)
                return;
            GIDebugVisualisation.texType = 3;
            GIDebugVisualisation.PlayCycleMode();
            GIDebugVisualisation.PauseCycleMode();
            m_DebugFrames = 0;
        }
    }
}
