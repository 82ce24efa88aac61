// The looks' checks (--particle-system looks and looks-unlit): frames of exactly 1/50 s;
// at the second Update the Shards and the Sparks are simulated 1.0 s from a restart and
// paused, the renderers', trails' and lights' settings are read back, the calls' limits
// are checked (each value put back afterwards, so the picture is the stored one), and
// the tally and "particle steps done" are logged.
using System;
using QuarnEngine;

namespace Game
{
    public class ParticleLooks : MonoBehaviour
    {
        public ParticleSystem shards;
        public ParticleSystem sparks;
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
                Debug.Log("particle look failed: " + what);
            }
        }

        static bool Near(float a, float b) { return Mathf.Abs(a - b) <= 1e-4f * Math.Max(1.0f, Math.Abs(b)); }

        void Update()
        {
            ++m_Updates;
            if (m_Updates != 2)
                return;
            shards.Simulate(1.0f, true, true);
            shards.Pause();
            sparks.Simulate(1.0f, true, true);
            sparks.Pause();
            Check(shards.isPaused && sparks.isPaused, "both pause");
            Check(shards.particleCount > 0, "the shards hold particles");
            Check(sparks.particleCount > 0, "the sparks hold particles");
            Check(Near(sparks.time, 1.0f), "the sparks' time is 1.0: " + sparks.time);

            ParticleSystemRenderer shardsRenderer = shards.GetComponent<ParticleSystemRenderer>();
            Check(shardsRenderer.renderMode == ParticleSystemRenderMode.Mesh, "the shards draw meshes: " + shardsRenderer.renderMode);
            Check(shardsRenderer.sortMode == ParticleSystemSortMode.Distance, "the shards sort by depth: " + shardsRenderer.sortMode);
            Check(shardsRenderer.meshCount == 1 && shardsRenderer.mesh != null, "the shards hold one mesh: " + shardsRenderer.meshCount);
            Mesh[] meshes = new Mesh[4];
            Check(shardsRenderer.GetMeshes(meshes) == 1 && meshes[0] == shardsRenderer.mesh, "GetMeshes hands out the one mesh");

            ParticleSystemRenderer sparksRenderer = sparks.GetComponent<ParticleSystemRenderer>();
            Check(sparksRenderer.renderMode == ParticleSystemRenderMode.Billboard, "the sparks draw billboards: " + sparksRenderer.renderMode);
            Check(sparksRenderer.trailMaterial != null, "the sparks' trails have their material");

            ParticleSystem.TrailModule trails = sparks.trails;
            Check(trails.enabled, "the sparks' trails are on");
            Check(Near(trails.lifetimeMultiplier, 0.4f), "the trails live 0.4: " + trails.lifetimeMultiplier);
            ParticleSystemTrailTextureMode textureMode = trails.textureMode;
            trails.textureMode = (ParticleSystemTrailTextureMode)7;
            Check((int)trails.textureMode == 3, "texture mode 7 reads 3: " + trails.textureMode);
            trails.textureMode = textureMode;
            int ribbonCount = trails.ribbonCount;
            trails.ribbonCount = 0;
            Check(trails.ribbonCount == 1, "ribbon count 0 reads 1: " + trails.ribbonCount);
            trails.ribbonCount = ribbonCount;
            float trailRatio = trails.ratio;
            trails.ratio = 1.5f;
            Check(Near(trails.ratio, 1.0f), "trail ratio 1.5 reads 1: " + trails.ratio);
            trails.ratio = trailRatio;

            ParticleSystem.LightsModule lights = sparks.lights;
            if (lights.enabled)
            {
                Check(lights.light != null && lights.light.type == LightType.Point, "the template is a point light");
                Check(Near(lights.ratio, 0.5f), "the lights' ratio is 0.5: " + lights.ratio);
                Check(lights.maxLights == 4, "at most 4 lights: " + lights.maxLights);
                lights.ratio = 1.5f;
                Check(Near(lights.ratio, 1.0f), "light ratio 1.5 reads 1: " + lights.ratio);
                lights.ratio = 0.5f;
                lights.maxLights = -5;
                Check(lights.maxLights == 0, "max lights -5 reads 0: " + lights.maxLights);
                lights.maxLights = 4;
            }
            else
                Check(lights.light == null, "without lights no template");
            Check(!shards.lights.enabled && !shards.trails.enabled, "the shards have neither trails nor lights");
            Debug.Log("particle looks " + m_Passed + " passed, " + m_Failed + " failed");
            Debug.Log("particle steps done");
        }
    }
}
