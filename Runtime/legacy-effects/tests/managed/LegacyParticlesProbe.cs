// Script-side cases of the legacy particle script-call tests: each returns what a
// script sees, as text ("Exception.FullName: message" for what was raised).
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using QuarnEngine;

namespace QuarnTests
{
    public static class LegacyParticlesProbe
    {
        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().FullName + ":" + e.Message;
            }
        }

        // Every internal call the three classes declare, one "Class::method" a line.
        public static string InternalCallNames()
        {
            var names = new List<string>();
            foreach (Type type in new Type[] { typeof(ParticleEmitter), typeof(ParticleAnimator), typeof(ParticleRenderer) })
                foreach (MethodInfo method in type.GetMethods(BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly))
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Add(type.FullName + "::" + method.Name);
            names.Sort(StringComparer.Ordinal);
            return string.Join("\n", names.ToArray()) + "|" + Marshal.SizeOf(typeof(Particle));
        }

        public static string Setters(ParticleEmitter emitter)
        {
            emitter.maxEmission = -5;
            emitter.angularVelocity = -5;
            emitter.rndAngularVelocity = -2;
            emitter.worldVelocity = new Vector3(1, 2, 3);
            emitter.useWorldSpace = false;
            Vector3 v = emitter.worldVelocity;
            return emitter.maxEmission + " " + emitter.angularVelocity + " " + emitter.rndAngularVelocity + " " + v.x + v.y + v.z + " " + emitter.useWorldSpace;
        }

        public static string Particles(ParticleEmitter emitter)
        {
            emitter.ClearParticles();
            string empty = emitter.particles.Length.ToString();
            emitter.Emit(new Vector3(1, 2, 3), new Vector3(0, 0, 0), 1, 5, new Color(2, -1, 0.5f, 1), 90, 0);
            Particle[] read = emitter.particles;
            Particle first = read[0];
            string emitted = read.Length + " " + first.position.y + " " + first.rotation + " " + first.color.r + " " + first.color.g;
            first.energy = 0;
            var two = new Particle[] { first, read[0] };
            emitter.particles = two;
            return empty + "|" + emitted + "|" + emitter.particleCount;
        }

        public static string NullParticles(ParticleEmitter emitter)
        {
            emitter.particles = null;
            return emitter.particleCount.ToString();
        }

        public static string EmitCounts(ParticleEmitter emitter)
        {
            emitter.ClearParticles();
            emitter.Emit(-3);
            string negative = emitter.particleCount.ToString();
            emitter.Emit(4);
            return negative + " " + emitter.particleCount;
        }

        public static string ColorKeys(ParticleAnimator animator)
        {
            Color[] keys = animator.colorAnimation;
            string four = Raised(() => animator.colorAnimation = new Color[4]);
            string none = Raised(() => animator.colorAnimation = null);
            keys[1] = new Color(1, 0, 0, 2);
            animator.colorAnimation = keys;
            Color back = animator.colorAnimation[1];
            animator.damping = -1;
            animator.autodestruct = true;
            return keys.Length + "|" + four + "|" + none + "|" + back.r + " " + back.g + " " + back.a + "|" + animator.damping + " " + animator.autodestruct;
        }

        public static string RendererCalls(ParticleRenderer renderer)
        {
            renderer.particleRenderMode = (ParticleRenderMode)9;
            string mode = ((int)renderer.particleRenderMode).ToString();
            renderer.uvAnimationXTile = 4;
            renderer.uvAnimationYTile = 2;
            Rect[] tiles = renderer.uvTiles;
            string none = Raised(() => renderer.uvTiles = null);
            renderer.uvTiles = new Rect[] { new Rect(0, 0, 1, 0.5f) };
            return mode + "|" + tiles.Length + "|" + none + "|" + renderer.uvTiles.Length + " " + renderer.uvTiles[0].width;
        }

        public static string OnDestroyed(ParticleEmitter emitter)
        {
            return Raised(() => emitter.minSize = 3) + "|" + Raised(() => { var p = emitter.particles; });
        }
    }
}
