// "GameScripts.dll": the game's script assembly.
using System.Collections;
using QuarnEngine;

namespace Game
{
    public class LifecycleProbe : MonoBehaviour {}

    public class Player : MonoBehaviour
    {
        public IEnumerator Fire()
        {
            yield return null;
        }
    }

    // Script classes the script cache classifies and resolves.
    public class CoroutineStart : MonoBehaviour
    {
        IEnumerator Start() { yield return null; }
        IEnumerator Update() { yield return null; }
        void LateUpdate() {}
    }

    public class PlainStart : MonoBehaviour
    {
        void Start() {}
    }

    public class ParameterUpdate : MonoBehaviour
    {
        void Update(int frame) {}
    }

    public class StaticUpdate : MonoBehaviour
    {
        static void Update() {}
    }

    public class BaseEnable : MonoBehaviour
    {
        public virtual void OnEnable() {}
        void OnDisable() {}
    }

    public class DerivedEnable : BaseEnable
    {
        public override void OnEnable() {}
    }

    public class ShortRenderImage : MonoBehaviour
    {
        void OnRenderImage(RenderTexture source) {}
    }

    public class GoodRenderImage : MonoBehaviour
    {
        void OnRenderImage(Texture source, RenderTexture destination) {}
    }

    public class GoodAudioFilter : MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels) {}
    }

    public class BadAudioFilter : MonoBehaviour
    {
        void OnAudioFilterRead(double[] data, int channels) {}
    }

    public class StateProbe : MonoBehaviour
    {
        void OnStateEnter() {}
    }

    public abstract class AbstractScript : MonoBehaviour {}
    public class GenericScript<T> : MonoBehaviour {}
    public class NotAScript {}
    public class VovizaScript : ZuvuvezuvoVoviza {}

    // A script class nested two levels deep.
    public class Outer
    {
        public class Middle
        {
            public class Inner : MonoBehaviour {}
        }
    }

    // Named like the core library's dictionary, declared by the game.
    public class Dictionary<K, V> {}
}
