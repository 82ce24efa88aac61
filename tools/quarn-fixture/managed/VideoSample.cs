// The video sample's probe (--video): on the camera beside its VideoPlayer (which does
// not play on awake), it prepares the player after the scene's first frames (the
// player's clock runs in real time: a long first frame would carry it past the clip),
// plays it once prepared, and logs the player's events as they reach scripts: "video
// prepared WxH N frames", "video started", "video end" at the loop point and "video
// error MESSAGE".
using QuarnEngine;
using QuarnEngine.Video;

namespace Game
{
    public class VideoProbe : MonoBehaviour
    {
        const int kFramesBeforePrepare = 30;

        VideoPlayer m_Player;
        int m_Frames;

        void Awake()
        {
            m_Player = GetComponent<VideoPlayer>();
            if (m_Player == null)
            {
                Debug.Log("video probe without a player");
                return;
            }
            m_Player.prepareCompleted += Prepared;
            m_Player.started += Started;
            m_Player.loopPointReached += End;
            m_Player.errorReceived += Error;
        }

        void Update()
        {
            if (m_Player != null && ++m_Frames == kFramesBeforePrepare)
                m_Player.Prepare();
        }

        static void Prepared(VideoPlayer source)
        {
            VideoClip clip = source.clip;
            string size = clip != null ? clip.width + "x" + clip.height : "no clip";
            Debug.Log("video prepared " + size + " " + source.frameCount + " frames");
            source.Play();
        }

        static void Started(VideoPlayer source)
        {
            Debug.Log("video started");
        }

        static void End(VideoPlayer source)
        {
            Debug.Log("video end");
        }

        static void Error(VideoPlayer source, string message)
        {
            Debug.Log("video error " + message);
        }
    }
}
