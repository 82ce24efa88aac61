// The motion's checks (--particle-system motion, on the Jets): frames of exactly 1/50 s;
// Start builds the trigger box "Gate" across the jets' upper half and hands it to their
// trigger; at the second Update the Jets are simulated 1.5 s from a restart and paused,
// their particles are checked against the speed limit, the ground and the Gate, and the
// velocity, force, colour, size, rotation, noise, texture-sheet and custom-data calls
// against their limits (each changed value put back); then the Jets play on for 40
// frames, counting the collisions reported to this GameObject, pause again and log the
// count, the tally and "particle steps done".
using System;
using QuarnEngine;

namespace Game
{
    public class ParticleMotion : MonoBehaviour
    {
        public ParticleSystem jets;
        int m_Updates;
        int m_Passed;
        int m_Failed;
        int m_Collisions;
        Bounds m_Gate;

        void Awake() { Time.captureFramerate = 50; }

        void Start()
        {
            var gate = new GameObject("Gate");
            gate.transform.position = new Vector3(-1.4f, 0.8f, -1.0f);
            BoxCollider box = gate.AddComponent<BoxCollider>();
            box.size = new Vector3(0.8f, 0.5f, 0.8f);
            box.isTrigger = true;
            m_Gate = new Bounds(gate.transform.position, box.size);
            ParticleSystem.TriggerModule trigger = jets.trigger;
            trigger.SetCollider(0, box);
        }

        void OnParticleCollision(GameObject other) { ++m_Collisions; }

        void Check(bool holds, string what)
        {
            if (holds)
                ++m_Passed;
            else
            {
                ++m_Failed;
                Debug.Log("particle motion failed: " + what);
            }
        }

        static bool Near(float a, float b) { return Mathf.Abs(a - b) <= 1e-4f * Math.Max(1.0f, Math.Abs(b)); }

        static string Raised(Action call)
        {
            try
            {
                call();
            }
            catch (Exception exception)
            {
                return exception.Message;
            }
            return "none";
        }

        void Update()
        {
            ++m_Updates;
            if (m_Updates == 2)
            {
                jets.Simulate(1.5f, true, true);
                jets.Pause();
                CheckParticles();
                CheckCalls();
                jets.Play();
            }
            else if (m_Updates == 42)
            {
                jets.Pause();
                Check(m_Collisions > 0, "the jets report collisions to their GameObject");
                Debug.Log("particle collisions " + m_Collisions);
                Debug.Log("particle motion " + m_Passed + " passed, " + m_Failed + " failed");
                Debug.Log("particle steps done");
            }
        }

        void CheckParticles()
        {
            Check(jets.isPaused, "the jets pause");
            Check(Near(jets.time, 1.5f), "the jets' time is 1.5: " + jets.time);
            var particles = new ParticleSystem.Particle[jets.particleCount];
            int count = jets.GetParticles(particles);
            Check(count > 20, "the jets hold particles: " + count);
            float fastest = 0, lowest = float.MaxValue;
            int inGate = 0;
            for (int i = 0; i < count; ++i)
            {
                fastest = Math.Max(fastest, particles[i].velocity.magnitude);
                lowest = Math.Min(lowest, particles[i].position.y);
                if (m_Gate.Contains(particles[i].position))
                    ++inGate;
            }
            Check(fastest <= 4.001f, "no particle beyond the limit of 4: " + fastest);
            Check(lowest >= -0.06f, "no particle through the ground: " + lowest);
            Check(inGate == 0, "none inside the Gate: " + inGate);
        }

        void CheckCalls()
        {
            ParticleSystem.VelocityOverLifetimeModule velocity = jets.velocityOverLifetime;
            velocity.x = new MinMaxCurve(2);
            Check(Near(velocity.xMultiplier, 2), "velocity x 2 reads 2: " + velocity.xMultiplier);
            Check(!velocity.enabled, "the velocity module stays off");
            velocity.x = new MinMaxCurve(0);

            ParticleSystem.LimitVelocityOverLifetimeModule limit = jets.limitVelocityOverLifetime;
            Check(Near(limit.limitMultiplier, 4), "the limit reads 4: " + limit.limitMultiplier);
            limit.dampen = 3;
            Check(Near(limit.dampen, 1), "dampen 3 reads 1: " + limit.dampen);
            limit.dampen = 1;
            ParticleSystem.InheritVelocityModule inherit = jets.inheritVelocity;
            inherit.mode = (ParticleSystemInheritVelocityMode)9;
            Check((int)inherit.mode == 1, "inherit mode 9 reads 1: " + (int)inherit.mode);
            inherit.mode = 0;

            ParticleSystem.ForceOverLifetimeModule force = jets.forceOverLifetime;
            Check(force.enabled && Near(force.yMultiplier, -4) && force.inWorldSpace, "the force reads (0, -4, 0) in world space: " + force.yMultiplier);

            ParticleSystem.ColorOverLifetimeModule colour = jets.colorOverLifetime;
            var red = new Color(1, 0, 0, 1);
            colour.color = new MinMaxGradient(red);
            Check(colour.color.color.Equals(red), "colour over lifetime reads red");
            colour.color = new MinMaxGradient(new Color(1, 1, 1, 1));

            ParticleSystem.SizeOverLifetimeModule size = jets.sizeOverLifetime;
            size.xMultiplier = 0.5f;
            Check(Near(size.xMultiplier, 0.5f), "size x 0.5 reads 0.5: " + size.xMultiplier);
            size.xMultiplier = 1;

            ParticleSystem.RotationOverLifetimeModule rotation = jets.rotationOverLifetime;
            Check(rotation.enabled && Near(rotation.zMultiplier, 3), "rotation over lifetime reads 3: " + rotation.zMultiplier);

            ParticleSystem.NoiseModule noise = jets.noise;
            Check(noise.enabled && Near(noise.strengthXMultiplier, 0.3f) && noise.quality == ParticleSystemNoiseQuality.High,
                "3D noise of strength 0.3: " + noise.strengthXMultiplier + " " + (int)noise.quality);
            int octaves = noise.octaveCount;
            float frequency = noise.frequency;
            noise.octaveCount = 0;
            Check(noise.octaveCount == 1, "octaves 0 read 1: " + noise.octaveCount);
            noise.octaveCount = 9;
            Check(noise.octaveCount == 4, "octaves 9 read 4: " + noise.octaveCount);
            noise.frequency = -3;
            Check(Near(noise.frequency, 0.0001f), "frequency -3 reads 0.0001: " + noise.frequency);
            noise.octaveCount = octaves;
            noise.frequency = frequency;

            ParticleSystem.TextureSheetAnimationModule sheet = jets.textureSheetAnimation;
            sheet.startFrame = new MinMaxCurve(1.0f);
            Check(Near(sheet.startFrameMultiplier, 0.9999f), "start frame 1 reads 0.9999: " + sheet.startFrameMultiplier);
            sheet.startFrame = new MinMaxCurve(0.0f);
            sheet.cycleCount = -4;
            Check(sheet.cycleCount == 1, "cycle count -4 reads 1: " + sheet.cycleCount);

            ParticleSystem.CustomDataModule custom = jets.customData;
            string raised = Raised(() => custom.GetVector((ParticleSystemCustomData)2, 0));
            Check(raised == "stream (2) is out of bounds (0-1)", "stream 2 raises: " + raised);
            raised = Raised(() => custom.GetVector(ParticleSystemCustomData.Custom1, 4));
            Check(raised == "component (4) is out of bounds (0-3)", "component 4 raises: " + raised);
        }
    }
}
