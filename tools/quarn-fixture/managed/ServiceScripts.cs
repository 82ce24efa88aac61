// The scripts of the services game folder, compiled into its "GameScripts.dll": a
// behaviour that uses the engine's script services over several frames and checks
// each result itself, the components it talks to, and one that throws every frame.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace Game
{
    public static class ServiceProbe
    {
        // One check's result, printed by the native side that runs the game.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Check(bool passed, string what);
        // The closing line: "N passed, M failed".
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Summary(int passed, int failed);
        // The current frame's time, as the delayed calls see it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetTime();
    }

    // Runs the checks from Start on. Those that end in a later frame report when they
    // end; any that has not ended when the GameObject goes is reported failed then,
    // before the summary.
    public class ServiceChecks : MonoBehaviour
    {
        int passed;
        int failed;
        int frame;
        int ticks;
        int resumedFrames;
        bool framesEnded;
        bool secondsEnded;
        bool invokeEnded;
        bool destroyEnded;
        float startTime;
        List<Coroutine> held = new List<Coroutine>();

        void Check(bool ok, string what)
        {
            if (ok)
                ++passed;
            else
                ++failed;
            ServiceProbe.Check(ok, what);
        }

        void Start()
        {
            startTime = ServiceProbe.GetTime();
            Coroutine frames = StartCoroutine(OverFrames());
            Check(frames != null, "StartCoroutine gives a Coroutine");
            held.Add(frames);
            held.Add(StartCoroutine(OverSeconds(0.25f)));

            InvokeRepeating("Tick", 0.1f, 0.1f);
            Check(IsInvoking("Tick"), "InvokeRepeating is pending");

            GameObject self = gameObject;
            Check(self != null, "gameObject");
            self.SendMessage("Hear", 7);
            var receiver = GetComponent(typeof(ServiceReceiver)) as ServiceReceiver;
            Check(receiver != null, "GetComponent of a script class");
            Check(receiver != null && receiver.heard == 7, "SendMessage reached the receiver with its value");
            Check(GetComponent(typeof(Transform)) is Transform, "GetComponent of an engine type");
            Check(self.GetComponentByName("ServiceReceiver") == receiver, "GetComponent by name");
            Check(GetComponent(typeof(ServiceVictim)) == null, "GetComponent of a class the GameObject lacks");

            var settings = ZuvuvezuvoVoviza.CreateInstance("Game.ServiceSettings") as ServiceSettings;
            Check(settings != null && settings.enabledCount == 1, "ZuvuvezuvoVoviza.CreateInstance by name, enabled once");
            var typed = ZuvuvezuvoVoviza.CreateInstance(typeof(ServiceSettings)) as ServiceSettings;
            Check(typed != null && typed != settings, "ZuvuvezuvoVoviza.CreateInstance by type");
            Check(ZuvuvezuvoVoviza.CreateInstance("Game.NoSuchSettings") == null, "CreateInstance of an unknown name gives null");

            Check(Count(typeof(ServiceReceiver)) == 1, "FindObjectsOfType of a script class");
            Check(Count(typeof(ServiceVictim)) == 2, "FindObjectsOfType finds both victims");
            Check(Count(typeof(IServiceTarget)) == 0, "FindObjectsOfType of an interface gives an empty array");
            Object[] victims = Object.FindObjectsOfType(typeof(ServiceVictim));
            Check(victims.Length == 2 && victims[0].GetInstanceID() < victims[1].GetInstanceID(), "FindObjectsOfType in id order");
            foreach (Object victim in victims)
                Destroy(((Component)victim).gameObject);
            Check(Count(typeof(ServiceVictim)) == 2, "Destroy waits until the end of the frame");
            Check(!((ServiceVictim)victims[0]).enabledNow, "Destroy disables at once");
        }

        static int Count(Type type)
        {
            Object[] found = Object.FindObjectsOfType(type);
            return found == null ? -1 : found.Length;
        }

        void Update()
        {
            ++frame;
            if (frame == 2 && !destroyEnded)
            {
                destroyEnded = true;
                Check(Count(typeof(ServiceVictim)) == 0, "Destroy has destroyed the victims by the next frame");
                Check(ServiceVictim.destroyed == 2, "each victim got OnDestroy");
            }
        }

        void Tick()
        {
            ++ticks;
            if (ticks == 3)
            {
                CancelInvoke("Tick");
                invokeEnded = true;
                Check(!IsInvoking("Tick"), "CancelInvoke ends the repetition after three calls");
            }
        }

        IEnumerator OverFrames()
        {
            int started = frame;
            for (int i = 0; i < 3; ++i)
            {
                yield return null;
                ++resumedFrames;
                // Start ran before the first Update; each resumption comes after the
                // next frame's Update.
                Check(frame == started + i + 2, "a null yield resumes after the next frame's Update");
            }
            framesEnded = true;
        }

        IEnumerator OverSeconds(float seconds)
        {
            yield return new WaitForSeconds(seconds);
            float waited = ServiceProbe.GetTime() - startTime;
            Check(waited >= seconds && waited < seconds + 0.2f, "WaitForSeconds resumes once its time has passed");
            secondsEnded = true;
        }

        void OnDestroy()
        {
            Check(framesEnded && resumedFrames == 3, "the coroutine over frames ended");
            Check(secondsEnded, "the coroutine over seconds ended");
            Check(invokeEnded && ticks == 3, "InvokeRepeating ran three times");
            Check(destroyEnded, "the destroyed victims were checked");
            foreach (Coroutine routine in held)
                if (routine != null)
                    routine.GiveUp();
            held.Clear();
            ServiceProbe.Summary(passed, failed);
        }
    }

    public interface IServiceTarget {}

    // Receives the checks' message.
    public class ServiceReceiver : MonoBehaviour, IServiceTarget
    {
        public int heard;
        void Hear(int value) { heard = value; }
    }

    // Destroyed by the checks, with its GameObject.
    public class ServiceVictim : MonoBehaviour, IServiceTarget
    {
        public static int destroyed;
        public bool enabledNow;
        void OnEnable() { enabledNow = true; }
        void OnDisable() { enabledNow = false; }
        void OnDestroy() { ++destroyed; }
    }

    public class ServiceSettings : ZuvuvezuvoVoviza
    {
        public int enabledCount;
        void OnEnable() { ++enabledCount; }
    }
}
