// The sample's audio scripts: the Speaker's channel filter (--audio-filter-script),
// which runs on the mixer thread and silences the right channel of every block.
using QuarnEngine;

namespace Game
{
    public class SpeakerChannelFilter : MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            if (channels < 2)
                return;
            for (int i = 1; i < data.Length; i += channels)
                data[i] = 0.0f;
        }
    }
}
