// The fountain's steps (--particle-system fountain): frames of exactly 1/50 s, the
// inactive Fountain switched on at the second Update, and 40 Updates later the time
// stopped (the particles stand still where they are) and "particle steps done" logged.
using QuarnEngine;

namespace Game
{
    public class ParticleSteps : MonoBehaviour
    {
        public GameObject fountain;
        int m_Updates;

        void Awake() { Time.captureFramerate = 50; }

        void Update()
        {
            ++m_Updates;
            if (m_Updates == 2 && fountain != null)
                fountain.SetActive(true);
            if (m_Updates == 42)
            {
                Time.timeScale = 0.0f;
                Debug.Log("particle steps done");
            }
        }
    }
}
