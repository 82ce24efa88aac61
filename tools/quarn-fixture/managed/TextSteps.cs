using QuarnEngine;

namespace Game
{
    // The text scene's score: ten Updates write "Score 1" to "Score 10" into the GUIText
    // beside it (nothing when still is not 0), then "text steps done" is logged.
    public class TextSteps : MonoBehaviour
    {
        public int still;
        int m_Updates;

        void Update()
        {
            if (m_Updates >= 10)
                return;
            ++m_Updates;
            if (still == 0)
                GetComponent<GUIText>().text = "Score " + m_Updates;
            if (m_Updates == 10)
                Debug.Log("text steps done");
        }
    }
}
