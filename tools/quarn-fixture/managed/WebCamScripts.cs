// The webcam game's script: lists the cameras, plays the first, waits for a new frame
// and logs its centre pixel ("webcam pixel R G B", 0..255), then quits; without a
// camera it logs "no webcam devices" and quits.
using QuarnEngine;

namespace Game
{
    public class WebCamCheck : MonoBehaviour
    {
        const int kFramesToWait = 600;

        WebCamTexture m_Texture;
        bool m_Started;
        int m_Frames;

        static int Channel(float value)
        {
            return (int)(value * 255.0f + 0.5f);
        }

        void Update()
        {
            if (!m_Started)
            {
                m_Started = true;
                WebCamDevice[] devices = WebCamTexture.devices;
                if (devices == null || devices.Length == 0)
                {
                    Debug.Log("no webcam devices");
                    Application.Quit();
                    return;
                }
                m_Texture = new WebCamTexture(devices[0].name);
                m_Texture.Play();
                return;
            }
            if (m_Texture == null)
                return;
            if (m_Texture.didUpdateThisFrame)
            {
                Color pixel = m_Texture.GetPixel(m_Texture.width / 2, m_Texture.height / 2);
                Debug.Log("webcam pixel " + Channel(pixel.r) + " " + Channel(pixel.g) + " " + Channel(pixel.b));
                m_Texture.Stop();
                m_Texture = null;
                Application.Quit();
            }
            else if (++m_Frames == kFramesToWait)
            {
                Debug.Log("webcam gave no frame in " + kFramesToWait + " frames");
                Application.Quit();
            }
        }
    }
}
