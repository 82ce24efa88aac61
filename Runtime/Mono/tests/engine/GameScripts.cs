// "GameScripts.dll": the game's script assembly.
namespace Game
{
    public class LifecycleProbe : QuarnEngine.MonoBehaviour {}

    public class Player : QuarnEngine.MonoBehaviour
    {
        public System.Collections.IEnumerator Fire()
        {
            yield return null;
        }
    }
}
