// The realtime GI scene's wait: logs "gi converged" once, at the first Update after the
// realtime GI solver has converged. Started with "-gi-debug-view" it then shows the GI
// debug view on the first mapped renderer (its realtime irradiance, cycling paused) and
// logs "gi debug view shown" a frame later, once the view has drawn. Started with
// "-gi-emission" it then gives the wall an orange emission (DynamicGI.SetEmissive), which
// its realtime lightmap takes and its checker multiplies (pale yellow light squares), and
// logs "gi emission converged" once the solver has converged again with it.
using System;
using QuarnEngine;
using QuarnEngineInternal;

namespace Game
{
    public class GIConverged : MonoBehaviour
    {
        bool m_Logged;
        int m_DebugFrames = -1;
        int m_EmissionFrames = -1;

        void Update()
        {
            if (m_DebugFrames >= 0)
            {
                if (++m_DebugFrames == 2)
                    Debug.Log("gi debug view shown");
                return;
            }
            if (m_EmissionFrames >= 0)
            {
                // The glow reaches the solver in the frame it was set; converged again
                // once its solve has been uploaded.
                if (++m_EmissionFrames >= 2 && DynamicGI.isConverged)
                {
                    Debug.Log("gi emission converged");
                    m_EmissionFrames = -2;
                }
                return;
            }
            if (m_Logged || !DynamicGI.isConverged)
                return;
            m_Logged = true;
            Debug.Log("gi converged");
            string[] arguments = Environment.GetCommandLineArgs();
            if (Array.IndexOf(arguments, "-gi-emission") >= 0)
            {
                DynamicGI.SetEmissive(GetComponent<Renderer>(), new Color(2.0f, 1.0f, 0.2f, 1.0f));
                m_EmissionFrames = 0;
                return;
            }
            if (Array.IndexOf(arguments, "-gi-debug-view") < 0)
                return;
            GIDebugVisualisation.texType = 3;
            GIDebugVisualisation.PlayCycleMode();
            GIDebugVisualisation.PauseCycleMode();
            m_DebugFrames = 0;
        }
    }
}
