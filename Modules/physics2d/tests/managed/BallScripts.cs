// The 2D physics game's script: it reports the collisions its ball enters and where
// the ball lies after 150 fixed steps, then quits the player when it draws nothing (the
// null device); on a device that draws, the resting ball stays in the window until the
// player is stopped.
using QuarnEngine;

namespace Game
{
    public class BallWatch : MonoBehaviour
    {
        const int kNullDevice = 4;
        int m_FixedSteps;

        void OnCollisionEnter2D(Collision2D collision)
        {
            Debug.Log("OnCollisionEnter2D " + collision.gameObject.name);
        }

        void FixedUpdate()
        {
            if (++m_FixedSteps != 150)
                return;
            Vector3 position = transform.position;
            Debug.Log("ball rests at " + ThreeDecimals(position.x) + " " + ThreeDecimals(position.y));
            if (SystemInfo.graphicsDeviceType == kNullDevice)
                Application.Quit();
        }

        // Two decimals by hand: the same text in every culture, and never "-0.00".
        static string ThreeDecimals(float value)
        {
            long thousandths = (long)System.Math.Round(System.Math.Abs(value) * 1000.0);
            string text = (thousandths / 1000) + "." + (thousandths % 1000).ToString().PadLeft(3, '0');
            return value < 0 && thousandths != 0 ? "-" + text : text;
        }
    }
}
