// "GameScripts.dll": the game's script assembly.
using System;
using System.Collections;
using System.Runtime.CompilerServices;
using QuarnEngine;

namespace Game
{
    // Two serializable classes holding each other, reached from a behaviour's field.
    [Serializable]
    public class DepthCycleA { public DepthCycleB b; }
    [Serializable]
    public class DepthCycleB { public DepthCycleA a; }
    public class DepthCycleHolder : MonoBehaviour { public DepthCycleA start; }

    // What the scripts report to the native side that runs them.
    public static class Probe
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Record(string what);
        // Destroys the native object of the behaviour at once.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DestroyNow(QuarnEngine.Object target);
    }

    // Static methods run as the game starts, each recording its name.
    public static class RunOnLoadMethods
    {
        static string s_Calls = "";
        // Rewrites the run-on-load manager's lists.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void ReplaceLists();

        static void EngineSetup() { s_Calls += "EngineSetup "; }
        static void GameSetup() { s_Calls += "GameSetup "; }
        static void Throws() { s_Calls += "Throws "; throw new InvalidOperationException("run-on-load failed"); }
        static void ReplacesLists() { s_Calls += "ReplacesLists "; ReplaceLists(); }
        public static string TakeCalls() { string calls = s_Calls; s_Calls = ""; return calls; }
    }

    // Reports every life-cycle call by name.
    public class LifecycleProbe : MonoBehaviour
    {
        void Awake() { Probe.Record("Awake"); }
        void OnEnable() { Probe.Record("OnEnable"); }
        void Start() { Probe.Record("Start"); }
        void Update() { Probe.Record("Update"); }
        void FixedUpdate() { Probe.Record("FixedUpdate"); }
        void LateUpdate() { Probe.Record("LateUpdate"); }
        void OnRenderObject() { Probe.Record("OnRenderObject"); }
        void OnDisable() { Probe.Record("OnDisable"); }
        void OnDestroy() { Probe.Record("OnDestroy"); }
    }

    public class ThrowingAwake : MonoBehaviour
    {
        void Awake() { Probe.Record("Awake"); throw new InvalidOperationException("awake failed"); }
        void OnEnable() { Probe.Record("OnEnable"); }
    }

    // Destroys its own object inside Awake: nothing after it may run.
    public class DestroyedInAwake : MonoBehaviour
    {
        void Awake() { Probe.Record("Awake"); Probe.DestroyNow(this); }
        void OnEnable() { Probe.Record("OnEnable"); }
        void Start() { Probe.Record("Start"); }
    }

    public class ThrowingUpdate : MonoBehaviour
    {
        void Update() { Probe.Record("Update"); throw new InvalidOperationException("update failed"); }
    }

    public class ThrowingConstructor : MonoBehaviour
    {
        public ThrowingConstructor() { Probe.Record("ctor"); throw new InvalidOperationException("ctor failed"); }
        void Awake() { Probe.Record("Awake"); }
    }

    // Receives engine messages by name.
    public class MessageProbe : MonoBehaviour
    {
        void OnTransformParentChanged() { Probe.Record("ParentChanged"); }
        void OnTestWhenEnabled() { Probe.Record("WhenEnabled"); }
    }

    public class GuiScript : MonoBehaviour
    {
        void OnGUI() {}
    }

    public class VovizaProbe : ZuvuvezuvoVoviza
    {
        void Awake() { Probe.Record("Awake"); }
        void OnEnable() { Probe.Record("OnEnable"); }
        void OnDisable() { Probe.Record("OnDisable"); }
        void OnDestroy() { Probe.Record("OnDestroy"); }
    }

    // The Update list benchmark's script, and the same calls made from managed code. Update
    // is kept out of line so that the managed loop makes the call it is measured against
    // (the JIT would otherwise fold the body into the loop and call nothing).
    public class Counter : MonoBehaviour
    {
        public int count;
        [MethodImpl(MethodImplOptions.NoInlining)]
        void Update() { ++count; }
        public static void UpdateAll(Counter[] counters, int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
                for (int i = 0; i < counters.Length; ++i)
                    counters[i].Update();
        }
    }

    // Asks for its own immediate destruction while it is being destroyed.
    public class SelfDestroyingOnDestroy : MonoBehaviour
    {
        void OnDestroy() { QuarnEngine.Object.DestroyImmediate(this); }
    }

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

    // The attribute helper gives it an execution order of its own.
    public class EarlyStart : MonoBehaviour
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

    // Message methods the cache refuses: two parameters, a parameter for a message that
    // carries none, and a parameter of another type than the message's.
    public class RefusedMessages : MonoBehaviour
    {
        void OnTransformParentChanged(int first, int second) {}
        void OnTransformChildrenChanged(int count) {}
        void OnProbeIntMessage(string text) {}
        // A scriptable object's class stands for no engine behaviour.
        void OnProbeComponentMessage(MessageSettings settings) {}
    }

    public class MessageSettings : ZuvuvezuvoVoviza
    {
    }

    // A message of an engine class takes that class or an engine base class of it.
    public class EngineParameterMessages : MonoBehaviour
    {
        void OnProbeComponentMessage(QuarnEngine.Behaviour behaviour) {}
        void OnProbeTransformMessage(QuarnEngine.Component component) {}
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

    // An image filter that reports its start and each rendering; the second throws.
    public class RenderImageProbe : MonoBehaviour
    {
        void Start() { Probe.Record("Start"); }
        void OnRenderImage(RenderTexture source, RenderTexture destination) { Probe.Record("OnRenderImage"); }
    }

    public class ThrowingRenderImage : MonoBehaviour
    {
        void OnRenderImage(RenderTexture source, RenderTexture destination) { throw new InvalidOperationException("render image failed"); }
    }

    public class StateMachineRenderImage : MonoBehaviour
    {
        void Start() { Probe.Record("Start"); }
        void OnRenderImage(RenderTexture source, RenderTexture destination) { Probe.Record("OnRenderImage"); }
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

    // An audio filter whose Awake throws: the behaviour is disabled before its
    // enabling finishes.
    public class ThrowingAwakeAudioFilter : MonoBehaviour
    {
        void Awake() { throw new InvalidOperationException("awake failed"); }
        void OnAudioFilterRead(float[] data, int channels) {}
    }

    public class StateProbe : MonoBehaviour
    {
        void OnStateEnter() {}
    }

    // Require a Counter, a RectTransform, an abstract engine class, and a script class
    // no script asset names.
    public class CounterNeeder : MonoBehaviour {}
    public class RectTransformNeeder : MonoBehaviour {}
    public class AudioBehaviourNeeder : MonoBehaviour {}
    public class Unlisted : MonoBehaviour {}
    public class UnlistedNeeder : MonoBehaviour {}
    // Allowed once per GameObject, with what derives from it.
    public class SingleCounter : MonoBehaviour {}
    public class DerivedCounter : SingleCounter {}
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
