// The cone's calls (--particle-system cone): frames of exactly 1/50 s; at the second
// Update the Cone is simulated 1.2 s from a restart (its Sparks with it) and paused,
// the accessors' limits are checked on the inactive Scratch system, 5 particles are
// emitted into the one-shot Puff, and the tally and "particle steps done" are logged.
// PuffStopped, on the Puff, logs "puff stopped" when the Puff's stop action calls it.
using System;
using QuarnEngine;

namespace Game
{
    public class ParticleCalls : MonoBehaviour
    {
        public ParticleSystem cone;
        public ParticleSystem sparks;
        public ParticleSystem puff;
        public ParticleSystem scratch;
        int m_Updates;
        int m_Passed;
        int m_Failed;

        void Awake() { Time.captureFramerate = 50; }

        void Check(bool holds, string what)
        {
            if (holds)
                ++m_Passed;
            else
            {
                ++m_Failed;
                Debug.Log("particle call failed: " + what);
            }
        }

        static bool Near(float a, float b) { return Mathf.Abs(a - b) <= 1e-4f * Math.Max(1.0f, Math.Abs(b)); }

        void Update()
        {
            ++m_Updates;
            if (m_Updates != 2)
                return;
            cone.Simulate(1.2f, true, true);
            cone.Pause();
            Check(cone.isPaused, "the cone pauses");
            Check(sparks.isPaused, "its sparks pause with it");
            Check(cone.particleCount > 0, "the cone holds particles");
            Check(sparks.particleCount > 0 && sparks.particleCount % 6 == 0, "the sparks hold six for every death: " + sparks.particleCount);
            Check(Near(cone.time, 1.2f), "the cone's time is 1.2: " + cone.time);
            Check(cone.IsAlive(true), "the cone is alive");

            ParticleSystem.MainModule main = scratch.main;
            main.duration = 0;
            Check(Near(main.duration, 0.0001f), "main.duration 0 reads 0.0001: " + main.duration);
            main.simulationSpeed = 250;
            Check(Near(scratch.playbackSpeed, 100), "playbackSpeed 250 reads 100: " + scratch.playbackSpeed);
            main.maxParticles = -5;
            Check(main.maxParticles == 0, "maxParticles -5 reads 0");
            ParticleSystem.EmissionModule emission = scratch.emission;
            emission.burstCount = 12;
            Check(emission.burstCount == 8, "emission.burstCount 12 reads 8: " + emission.burstCount);
            emission.SetBurst(0, new ParticleSystem.Burst(0.5f, new MinMaxCurve(3), 1, 0.1f));
            Check(emission.GetBurst(0).cycleCount == 1, "a cycle count 1 reads 1: " + emission.GetBurst(0).cycleCount);
            emission.SetBurst(1, new ParticleSystem.Burst(0.5f, new MinMaxCurve(3), -5, 0.1f));
            Check(emission.GetBurst(1).cycleCount == 0, "a cycle count -5 reads 0: " + emission.GetBurst(1).cycleCount);
            ParticleSystem.ShapeModule shape = scratch.shape;
            shape.arc = 400;
            Check(Near(shape.arc, 360), "shape.arc 400 reads 360: " + shape.arc);
            shape.shapeType = (ParticleSystemShapeType)25;
            Check((int)shape.shapeType == 17, "shape type 25 reads 17");
            shape.radius = 0;
            Check(Near(shape.radius, 0.01f), "shape.radius 0 reads 0.01: " + shape.radius);
            ParticleSystem.CollisionModule collision = scratch.collision;
            collision.bounce = 3;
            Check(Near(collision.bounceMultiplier, 2), "collision.bounce 3 reads 2: " + collision.bounceMultiplier);
            string raised = "none";
            try
            {
                scratch.subEmitters.AddSubEmitter(null, ParticleSystemSubEmitterType.Death, ParticleSystemSubEmitterProperties.InheritNothing);
            }
            catch (NullReferenceException exception)
            {
                raised = exception.Message;
            }
            Check(raised == "subEmitter is null", "a null sub-emitter raises: " + raised);

            puff.Emit(5);
            Check(puff.particleCount == 5, "the puff holds the 5 emitted: " + puff.particleCount);
            Check(puff.isPlaying, "the puff plays");
            Debug.Log("particle calls " + m_Passed + " passed, " + m_Failed + " failed");
            Debug.Log("particle steps done");
        }
    }

    public class PuffStopped : MonoBehaviour
    {
        void OnParticleSystemStopped() { Debug.Log("puff stopped"); }
    }
}
