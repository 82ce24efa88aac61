// Screen requests of the test games (quarn-fixture scripts --script-class NAME).
using QuarnEngine;

namespace Game
{
    // Asks for a window wider than the window system makes (16385 x 300, windowed) as
    // it wakes and logs "asked for 16385 x 300"; the player applies the request at the
    // end of the frame and stores the size it made.
    public class OversizedResolutionRequest : MonoBehaviour
    {
        void Awake()
        {
            Screen.SetResolution(16385, 300, false);
            Debug.Log("asked for 16385 x 300");
        }
    }
}
