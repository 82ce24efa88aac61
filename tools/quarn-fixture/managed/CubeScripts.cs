// The sample cube's script: ten Updates move and turn its Transform by fixed steps,
// then the position read back is logged with two decimals.
using QuarnEngine;

namespace Game
{
    public class CubeSteps : MonoBehaviour
    {
        protected virtual Vector3 Step { get { return new Vector3(0.05f, 0.02f, 0.0f); } }
        protected virtual float TurnDegrees { get { return 3.0f; } }
        int m_Updates;

        void Update()
        {
            if (m_Updates >= 10)
                return;
            transform.position = transform.position + Step;
            transform.rotation = transform.rotation * Quaternion.AngleAxis(TurnDegrees, Vector3.up);
            if (++m_Updates == 10)
            {
                Vector3 position = transform.position;
                Debug.Log("cube steps done " + TwoDecimals(position.x) + " " + TwoDecimals(position.y) + " " + TwoDecimals(position.z));
            }
        }

        // The data folder's runtime has no native number formatting: done by hand.
        static string TwoDecimals(float value)
        {
            long hundredths = (long)System.Math.Round(System.Math.Abs(value) * 100.0);
            string text = (hundredths / 100) + "." + (hundredths % 100).ToString().PadLeft(2, '0');
            return value < 0 && hundredths != 0 ? "-" + text : text;
        }
    }

    // The same script with zero steps.
    public class CubeStill : CubeSteps
    {
        protected override Vector3 Step { get { return Vector3.zero; } }
        protected override float TurnDegrees { get { return 0.0f; } }
    }
}
