// The sample's physics: a ground box and a crate built by the script, a ray from above
// onto the ground logged at once, the crate's landing logged by the crate's own script
// (its collision enter, naming what it landed on), and the crate's height logged once
// it has fallen and come to rest (two seconds in).
using QuarnEngine;

namespace Game
{
    public class CrateLanding : MonoBehaviour
    {
        void OnCollisionEnter(Collision collision)
        {
            Debug.Log("OnCollisionEnter " + collision.gameObject.name);
        }
    }

    public class PhysicsSample : MonoBehaviour
    {
        Rigidbody m_Crate;
        float m_Started;
        bool m_Logged;

        void Start()
        {
            var ground = new GameObject("Ground");
            ground.transform.position = new Vector3(0, -0.5f, 0);
            ground.AddComponent<BoxCollider>().size = new Vector3(10, 1, 10);
            RaycastHit hit;
            if (Physics.Raycast(new Vector3(3, 3, 0), Vector3.down, out hit))
                Debug.Log("ray hit " + hit.collider.name + " " + TwoDecimals(hit.distance));
            else
                Debug.Log("ray hit nothing");

            var crate = new GameObject("Crate");
            crate.transform.position = new Vector3(0, 3, 0);
            crate.AddComponent<BoxCollider>();
            m_Crate = crate.AddComponent<Rigidbody>();
            crate.AddComponent<CrateLanding>();
            m_Started = Time.time;
        }

        void Update()
        {
            if (m_Logged || Time.time - m_Started < 2.0f)
                return;
            m_Logged = true;
            Debug.Log("crate rests " + TwoDecimals(m_Crate.transform.position.y));
        }

        // Two decimals by hand: the same text in every culture, and never "-0.00".
        static string TwoDecimals(float value)
        {
            long hundredths = (long)System.Math.Round(System.Math.Abs(value) * 100.0);
            string text = (hundredths / 100) + "." + (hundredths % 100).ToString().PadLeft(2, '0');
            return value < 0 && hundredths != 0 ? "-" + text : text;
        }
    }
}
