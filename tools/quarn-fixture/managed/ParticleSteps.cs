// The fountain's steps (--particle-system fountain, and the legacy burst of
// --legacy-particles): frames of exactly 1/50 s, the inactive emitter switched on at the
// second Update, and stopUpdates Updates later the time stopped (the particles stand
// still where they are) and "particle steps done" logged.
using QuarnEngine;

namespace Game
{
    public class ParticleSteps : MonoBehaviour
    {
        public GameObject fountain;
        public int stopUpdates = 40;
        int m_Updates;

        void Awake() { Time.captureFramerate = 50; }

        void Update()
        {
            ++m_Updates;
            if (m_Updates == 2 && fountain != null)
                fountain.SetActive(true);
            if (m_Updates == 2 + stopUpdates)
            {
                Time.timeScale = 0.0f;
                Debug.Log("particle steps done");
            }
        }
    }
}
