// Scripts that run coroutines, compiled into "GameScripts.dll".
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using QuarnEngine;

namespace Game
{
    public static class Steps
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Record(string what);
        // "what value", the number written by the native side (%.9g).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RecordNumber(string what, double value);
        // Destroys the GameObject of the component at once.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DestroyGameObjectNow(QuarnEngine.Object component);
    }

    // Every kind of wait, each started by a public method the tests call.
    public class CoroutineProbe : MonoBehaviour
    {
        public Coroutine kept;
        public IEnumerator lastEnumerator;
        public float delay;
        // Every Coroutine object the script got, given up when the test says so.
        List<Coroutine> held = new List<Coroutine>();
        Coroutine Keep(Coroutine routine) { if (routine != null) held.Add(routine); return routine; }
        public void GiveUpAll() { foreach (Coroutine routine in held) routine.GiveUp(); held.Clear(); kept = null; }

        void Update() { Steps.Record("Update"); }

        IEnumerator NullYields()
        {
            Steps.Record("null 0"); yield return null;
            Steps.Record("null 1"); yield return null;
            Steps.Record("null 2");
        }
        public Coroutine StartNullYields() { lastEnumerator = NullYields(); return kept = Keep(StartCoroutine(lastEnumerator)); }

        IEnumerator Empty() { Steps.Record("empty"); yield break; }
        public Coroutine StartEmpty() { return Keep(StartCoroutine(Empty())); }

        IEnumerator Seconds()
        {
            Steps.Record("seconds 0"); yield return new WaitForSeconds(delay);
            Steps.Record("seconds 1");
        }
        public void StartSeconds(float seconds) { delay = seconds; Keep(StartCoroutine(Seconds())); }

        IEnumerator Special()
        {
            Steps.Record("special 0"); yield return new WaitForFixedUpdate();
            Steps.Record("special 1"); yield return new WaitForEndOfFrame();
            Steps.Record("special 2"); yield return 42;
            Steps.Record("special 3");
        }
        public void StartSpecial() { Keep(StartCoroutine(Special())); }

        IEnumerator Inner()
        {
            Steps.Record("inner 0"); yield return null;
            Steps.Record("inner 1");
        }
        IEnumerator Outer()
        {
            Steps.Record("outer 0"); yield return Inner();
            Steps.Record("outer 1");
        }
        public Coroutine StartOuter() { return kept = Keep(StartCoroutine(Outer())); }

        bool failing = true;
        // An iterator that throws in its first step (not when it is made).
        IEnumerator Throwing()
        {
            Steps.Record("throwing");
            if (failing)
                throw new InvalidOperationException("step failed");
            yield return null;
        }
        IEnumerator YieldsThrowing()
        {
            Steps.Record("parent 0"); yield return Throwing();
            Steps.Record("parent 1");
        }
        public Coroutine StartYieldsThrowing() { return Keep(StartCoroutine(YieldsThrowing())); }

        IEnumerator Waiter(string name)
        {
            Steps.Record(name + " waits"); yield return kept;
            Steps.Record(name + " resumed");
        }
        public void StartWaiter(string name) { Keep(StartCoroutine(Waiter(name))); }

        IEnumerator WaitForOperation(string name, AsyncOperation operation)
        {
            Steps.Record(name + " waits"); yield return operation;
            Steps.Record(name + " resumed");
        }
        public void StartWaitForOperation(string name, AsyncOperation operation) { Keep(StartCoroutine(WaitForOperation(name, operation))); }

        public void StopKept() { StopCoroutine(kept); }
        public void StopLastEnumerator() { StopCoroutine(lastEnumerator); }
        public void StopByName(string name) { StopCoroutine(name); }
        public void StopAll() { StopAllCoroutines(); }
        public void GiveUpKept() { held.Remove(kept); kept.GiveUp(); kept = null; }
    }

    // Its own methods called later by name.
    public class InvokeProbe : CoroutineProbe
    {
        void Tick() { Steps.Record("Tick"); }
        void Once() { Steps.Record("Once " + IsInvoking("Once")); }
        void Throwing() { Steps.Record("Throwing"); throw new InvalidOperationException("invoke failed"); }
        public void Run(string name, float delay, float rate)
        {
            if (rate == 0)
                Invoke(name, delay);
            else
                InvokeRepeating(name, delay, rate);
        }
        public void TryRate(float rate)
        {
            try { InvokeRepeating("Tick", 0, rate); Steps.Record("accepted"); }
            catch (Exception e) { Steps.Record(e.Message); }
        }
        public void Cancel(string name) { if (name == null) CancelInvoke(); else CancelInvoke(name); }
        public void Query(string name) { Steps.Record("invoking " + (name == null ? IsInvoking() : IsInvoking(name))); }
    }

    // Receivers of messages by name.
    public interface IHearer {}
    public class HearerA : MonoBehaviour, IHearer
    {
        public void Hear(int value) { Steps.RecordNumber("A", value); }
    }
    public class HearerBase : MonoBehaviour
    {
        public void Hear(int value) { Steps.RecordNumber("B", value); }
    }
    public class HearerB : HearerBase {}
    public class DestroyingHearer : MonoBehaviour
    {
        public void Hear(int value) { Steps.Record("destroyer"); Steps.DestroyGameObjectNow(this); }
    }
    public class CoroutineHearer : MonoBehaviour
    {
        IEnumerator Hear(int value) { Steps.Record("co 0"); yield return null; Steps.Record("co 1"); }
    }

    // A caller's list filled by the component search, as GetComponents(type, list) fills it.
    public static class ComponentLists
    {
        // The search from the component's GameObject down its subtree, inactive ones too.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Fill(Component from, Type type, List<Component> list);

        // Fills a list made with the capacity and holding `stale` null entries. The
        // result: "count capacity invalidated first", where invalidated tells that an
        // enumerator taken before the fill refuses to go on and first that the list
        // starts with `from`; or the message of the exception the fill raised.
        public static string FillList(Component from, Type type, int capacity, int stale)
        {
            var list = new List<Component>(capacity);
            for (int i = 0; i < stale; ++i)
                list.Add(null);
            var before = list.GetEnumerator();
            try { Fill(from, type, list); }
            catch (ArgumentException e) { return e.Message; }
            bool invalidated = false;
            try { before.MoveNext(); }
            catch (InvalidOperationException) { invalidated = true; }
            bool first = list.Count > 0 && (object)list[0] == (object)from;
            return list.Count + " " + list.Capacity + " " + invalidated + " " + first;
        }
    }

    // Scriptable objects made by the scripts.
    public class Settings : ZuvuvezuvoVoviza
    {
        void OnEnable() { Steps.Record("settings enabled"); }
        void OnDisable() { Steps.Record("settings disabled"); }
    }

    // A scriptable object that destroys itself as it wakes.
    public class SelfDestroyingSettings : ZuvuvezuvoVoviza
    {
        void OnEnable() { Steps.Record("destroying settings"); QuarnEngine.Object.DestroyImmediate(this); }
    }

    // Destroys its GameObject at once when it is disabled.
    public class DestroyOnDisableProbe : MonoBehaviour
    {
        void OnDisable() { Steps.Record("destroy on disable"); Steps.DestroyGameObjectNow(this); }
    }

    // Start as a coroutine, stopped by its name.
    public class CoroutineStartProbe : MonoBehaviour
    {
        IEnumerator Start()
        {
            Steps.Record("start 0"); yield return null;
            Steps.Record("start 1"); yield return null;
            Steps.Record("start 2");
        }
    }

    // Methods called by name with one value of a type known only at run time.
    public class ArgumentProbe : MonoBehaviour
    {
        public void TakesNothing() { Steps.Record("nothing"); }
        public void TakesInt(int value) { Steps.Record("int " + value); }
        public void TakesFloat(float value) { Steps.RecordNumber("float", value); }
        public void TakesDouble(double value) { Steps.RecordNumber("double", value); }
        public void TakesLong(long value) { Steps.Record("long " + value); }
        public void TakesString(string value) { Steps.Record("string " + value); }
        public void TakesObject(object value) { Steps.Record("object " + value); }
        public void TakesBehaviour(MonoBehaviour value) { Steps.Record("behaviour " + (value == this)); }
        public void TakesTwo(int a, int b) { Steps.Record("two"); }
        // Two names of one 32-bit hash under the method cache's seed.
        public void Probe44825() { Steps.Record("Probe44825"); }
        public void Probe352440() { Steps.Record("Probe352440"); }
        public int NotACoroutine(int value) { Steps.Record("called " + value); return value; }
        IEnumerator Counted(int times)
        {
            for (int i = 0; i < times; ++i)
            {
                Steps.Record("count " + i);
                yield return null;
            }
        }
        IEnumerator Throws(int value) { Steps.Record("throws"); if (value != 0) throw new InvalidOperationException("by name failed"); yield break; }
    }
}

public class BareSettings : QuarnEngine.ZuvuvezuvoVoviza
{
}
