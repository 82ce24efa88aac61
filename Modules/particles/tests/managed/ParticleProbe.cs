// Script-side cases of the particle calls: each runs a few calls on the system it is
// given and answers what it read back, or the exception a call raised.
using System;
using System.Globalization;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Text;
using QuarnEngine;

namespace QuarnTests
{
    public static class ParticleProbe
    {
        static string F(float value) { return value.ToString("G9", CultureInfo.InvariantCulture); }

        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception exception)
            {
                return exception.GetType().Name + ": " + exception.Message;
            }
        }

        public static string InternalCallNames()
        {
            var names = new StringBuilder();
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly;
            foreach (Type type in typeof(ParticleSystem).Assembly.GetTypes())
                foreach (MethodInfo method in type.GetMethods(all))
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Append(type.FullName.Replace('+', '/')).Append("::").Append(method.Name).Append('\n');
            return names.ToString();
        }

        public static string RecordSizes()
        {
            return System.Runtime.InteropServices.Marshal.SizeOf(typeof(MinMaxCurve)) + " "
                + System.Runtime.InteropServices.Marshal.SizeOf(typeof(MinMaxGradient)) + " "
                + System.Runtime.InteropServices.Marshal.SizeOf(typeof(ParticleSystem.Burst)) + " "
                + System.Runtime.InteropServices.Marshal.SizeOf(typeof(ParticleSystem.Particle));
        }

        // Writes one value through the main or emission module and reads it back.
        // The renderer's mesh slots, trail material, stream list and render mode.
        public static string RendererCalls(ParticleSystemRenderer renderer, Mesh mesh, Material material)
        {
            var parts = new System.Collections.Generic.List<string>();
            renderer.SetMeshes(new Mesh[] { mesh, mesh, mesh, mesh, mesh });
            parts.Add(renderer.meshCount.ToString());
            renderer.SetMeshes(new Mesh[] { mesh, mesh }, -1);
            parts.Add(renderer.meshCount.ToString());
            renderer.mesh = null;
            parts.Add(renderer.meshCount.ToString());
            Mesh[] read = new Mesh[4];
            parts.Add(renderer.GetMeshes(read).ToString());
            parts.Add(renderer.GetMeshes(null).ToString());
            parts.Add(renderer.trailMaterial == null ? "none" : "trail");
            renderer.trailMaterial = material;
            parts.Add(renderer.trailMaterial == material ? "trail" : "none");
            renderer.SetActiveVertexStreams(new System.Collections.Generic.List<ParticleSystemVertexStream>());
            var streams = new System.Collections.Generic.List<ParticleSystemVertexStream>();
            renderer.GetActiveVertexStreams(streams);
            parts.Add(renderer.activeVertexStreamsCount + ":" + (int)streams[0]);
            renderer.maskInteraction = 2;
            parts.Add(renderer.maskInteraction.ToString());
            renderer.pivot = new Vector3(1, 2, 3);
            parts.Add(F(renderer.pivot.z));
            return string.Join(" ", parts.ToArray());
        }

        public static string SetRenderMode(ParticleSystemRenderer renderer, int mode)
        {
            renderer.renderMode = (ParticleSystemRenderMode)mode;
            return ((int)renderer.renderMode).ToString();
        }

        public static string SetAndRead(ParticleSystem system, string what, float value)
        {
            ParticleSystem.MainModule main = system.main;
            ParticleSystem.EmissionModule emission = system.emission;
            switch (what)
            {
            case "duration": main.duration = value; return F(main.duration);
            case "startLifetimeMultiplier": main.startLifetimeMultiplier = value; return F(main.startLifetimeMultiplier);
            case "startSpeedRange":
                main.startSpeed = new MinMaxCurve(-value, value);
                MinMaxCurve speed = main.startSpeed;
                return speed.mode + " " + F(speed.constantMin) + " " + F(speed.constantMax);
            case "startSizeXCurveScale":
                main.startSizeX = new MinMaxCurve(value, new AnimationCurve(new Keyframe(0, 1), new Keyframe(1, 2)));
                return F(main.startSizeXMultiplier);
            case "startRotationXMultiplier": main.startRotationXMultiplier = value; return F(main.startRotationXMultiplier);
            case "flipRotation": main.flipRotation = value; return F(main.flipRotation);
            case "simulationSpeed": main.simulationSpeed = value; return F(main.simulationSpeed);
            case "stopAction": main.stopAction = (ParticleSystemStopAction)(int)value; return ((int)main.stopAction).ToString();
            case "maxParticles": main.maxParticles = (int)value; return main.maxParticles.ToString();
            case "startDelay": main.startDelay = value; return F(main.startDelayMultiplier);
            case "burstCount": emission.burstCount = (int)value; return emission.burstCount.ToString();
            case "rateOverTime": emission.rateOverTimeMultiplier = value; return F(emission.rateOverTimeMultiplier);
            case "noiseFrequency": { ParticleSystem.NoiseModule noise = system.noise; noise.frequency = value; return F(noise.frequency); }
            case "noiseOctaveMultiplier": { ParticleSystem.NoiseModule noise = system.noise; noise.octaveMultiplier = value; return F(noise.octaveMultiplier); }
            case "noiseOctaveScale": { ParticleSystem.NoiseModule noise = system.noise; noise.octaveScale = value; return F(noise.octaveScale); }
            case "limitDampen": { ParticleSystem.LimitVelocityOverLifetimeModule limit = system.limitVelocityOverLifetime; limit.dampen = value; return F(limit.dampen); }
            case "limitDragMultiplier": { ParticleSystem.LimitVelocityOverLifetimeModule limit = system.limitVelocityOverLifetime; limit.dragMultiplier = value; return F(limit.dragMultiplier); }
            case "limitMagnitudeRange":
            {
                ParticleSystem.LimitVelocityOverLifetimeModule limit = system.limitVelocityOverLifetime;
                limit.limit = new MinMaxCurve(-value, value);
                MinMaxCurve stored = limit.limit;
                return F(stored.constantMin) + " " + F(stored.constantMax);
            }
            case "inheritMode": { ParticleSystem.InheritVelocityModule inherit = system.inheritVelocity; inherit.mode = (ParticleSystemInheritVelocityMode)(int)value; return ((int)inherit.mode).ToString(); }
            case "inheritRange":
            {
                ParticleSystem.InheritVelocityModule inherit = system.inheritVelocity;
                inherit.curve = new MinMaxCurve(-value, value);
                MinMaxCurve stored = inherit.curve;
                return F(stored.constantMin) + " " + F(stored.constantMax);
            }
            case "velocityXMultiplier": { ParticleSystem.VelocityOverLifetimeModule velocity = system.velocityOverLifetime; velocity.xMultiplier = value; return F(velocity.xMultiplier); }
            case "forceZMultiplier": { ParticleSystem.ForceOverLifetimeModule force = system.forceOverLifetime; force.zMultiplier = value; return F(force.zMultiplier); }
            case "externalMultiplier": { ParticleSystem.ExternalForcesModule external = system.externalForces; external.multiplier = value; return F(external.multiplier); }
            case "colorBySpeedRangeLow": { ParticleSystem.ColorBySpeedModule bySpeed = system.colorBySpeed; bySpeed.range = new Vector2(value, 5); return F(bySpeed.range.x) + " " + F(bySpeed.range.y); }
            case "sizeBySpeedRangeHigh": { ParticleSystem.SizeBySpeedModule bySpeed = system.sizeBySpeed; bySpeed.range = new Vector2(10, value); return F(bySpeed.range.x) + " " + F(bySpeed.range.y); }
            case "sizeXMultiplier": { ParticleSystem.SizeOverLifetimeModule size = system.sizeOverLifetime; size.xMultiplier = value; return F(size.x.curveMultiplier); }
            case "rotationZ": { ParticleSystem.RotationOverLifetimeModule rotation = system.rotationOverLifetime; rotation.z = new MinMaxCurve(value); return F(rotation.zMultiplier); }
            case "rotationBySpeedYMultiplier": { ParticleSystem.RotationBySpeedModule bySpeed = system.rotationBySpeed; bySpeed.yMultiplier = value; return F(bySpeed.yMultiplier); }
            case "forceRandomized": { ParticleSystem.ForceOverLifetimeModule force = system.forceOverLifetime; force.randomized = value != 0; return force.randomized ? "1" : "0"; }
            case "trailRatio": { ParticleSystem.TrailModule trails = system.trails; trails.ratio = value; return F(trails.ratio); }
            case "trailMode": { ParticleSystem.TrailModule trails = system.trails; trails.mode = (ParticleSystemTrailMode)(int)value; return ((int)trails.mode).ToString(); }
            case "textureMode": { ParticleSystem.TrailModule trails = system.trails; trails.textureMode = (ParticleSystemTrailTextureMode)(int)value; return ((int)trails.textureMode).ToString(); }
            case "ribbonCount": { ParticleSystem.TrailModule trails = system.trails; trails.ribbonCount = (int)value; return trails.ribbonCount.ToString(); }
            case "splitSubEmitterRibbons": { ParticleSystem.TrailModule trails = system.trails; trails.splitSubEmitterRibbons = value != 0; return trails.splitSubEmitterRibbons ? "1" : "0"; }
            case "trailLifetimeMultiplier": { ParticleSystem.TrailModule trails = system.trails; trails.lifetimeMultiplier = value; return F(trails.lifetimeMultiplier); }
            case "trailLifetimeMin": { ParticleSystem.TrailModule trails = system.trails; trails.lifetime = new MinMaxCurve(value, 0.5f); MinMaxCurve read = trails.lifetime; return F(read.constantMin) + " " + F(read.constantMax); }
            case "widthOverTrail": { ParticleSystem.TrailModule trails = system.trails; trails.widthOverTrail = new MinMaxCurve(value); return F(trails.widthOverTrailMultiplier); }
            case "minVertexDistance": { ParticleSystem.TrailModule trails = system.trails; trails.minVertexDistance = value; return F(trails.minVertexDistance); }
            case "maxLights": { ParticleSystem.LightsModule lights = system.lights; lights.maxLights = (int)value; return lights.maxLights.ToString(); }
            case "lightsRatio": { ParticleSystem.LightsModule lights = system.lights; lights.ratio = value; return F(lights.ratio); }
            case "rangeMultiplier": { ParticleSystem.LightsModule lights = system.lights; lights.rangeMultiplier = value; return F(lights.rangeMultiplier); }
            case "lightPrefab": { ParticleSystem.LightsModule lights = system.lights; lights.light = null; return lights.light == null ? "null" : "light"; }
            case "largestCycleCount": { ParticleSystem.TextureSheetAnimationModule sheet = system.textureSheetAnimation; sheet.cycleCount = int.MaxValue; return sheet.cycleCount.ToString(); }
            }
            return "unknown " + what;
        }

        // A curve of one mode with no curve given: the engine makes a one-key curve.
        public static string CurveWithoutKeys(ParticleSystem system)
        {
            ParticleSystem.MainModule main = system.main;
            MinMaxCurve given = new MinMaxCurve(2.5f, null);
            main.startSpeed = given;
            MinMaxCurve read = main.startSpeed;
            Keyframe[] keys = read.curveMax != null ? read.curveMax.keys : new Keyframe[0];
            return read.mode + " " + F(read.curveMultiplier) + " " + keys.Length + (keys.Length > 0 ? " " + F(keys[0].time) + " " + F(keys[0].value) : "");
        }

        public static string StartColorRoundTrip(ParticleSystem system)
        {
            ParticleSystem.MainModule main = system.main;
            main.startColor = new MinMaxGradient(new Color(0.25f, 0.5f, 0.75f, 1.0f), new Color(1, 0, 0, 1));
            MinMaxGradient read = main.startColor;
            return read.mode + " " + F(read.colorMin.g) + " " + F(read.colorMax.r);
        }

        public static string SetBurst(ParticleSystem system, int index, float time, int cycleCount, float interval)
        {
            ParticleSystem.EmissionModule emission = system.emission;
            emission.SetBurst(index, new ParticleSystem.Burst(time, new MinMaxCurve(3), cycleCount + 1, interval));
            return "done";
        }

        public static string GetBurst(ParticleSystem system, int index)
        {
            ParticleSystem.Burst burst = system.emission.GetBurst(index);
            return F(burst.time) + " " + F(burst.count.constantMax) + " " + (burst.cycleCount - 1) + " " + F(burst.repeatInterval);
        }

        // Module values that reach no system: plain getters read zeros, setters and
        // the structure getters raise.
        public static string DetachedModules(ParticleSystem gone)
        {
            ParticleSystem.MainModule detached = default(ParticleSystem.MainModule);
            ParticleSystem.MainModule ofGone = gone.main;
            var result = new StringBuilder();
            result.Append(detached.loop).Append(' ').Append(F(detached.duration)).Append(' ').Append(F(ofGone.startSpeedMultiplier)).Append(' ');
            result.Append(detached.customSimulationSpace == null).Append('\n');
            result.Append(Raised(() => { ParticleSystem.MainModule m = detached; m.loop = true; })).Append('\n');
            result.Append(Raised(() => { MinMaxCurve c = ofGone.startSpeed; })).Append('\n');
            result.Append(Raised(() => { ParticleSystem.EmissionModule e = default(ParticleSystem.EmissionModule); e.burstCount = 2; })).Append('\n');
            result.Append(Raised(() => { ParticleSystem.EmissionModule e = default(ParticleSystem.EmissionModule); e.SetBurst(0, new ParticleSystem.Burst(1, 2)); }));
            result.Append(' ').Append(GetBurst(gone, 0)).Append('\n');
            result.Append(Raised(() => { ParticleSystem.LightsModule l = default(ParticleSystem.LightsModule); l.light = null; }));
            // Every list and slot setter of the event modules refuses a module of no system alike.
            ParticleSystem.SubEmittersModule sub = default(ParticleSystem.SubEmittersModule);
            ParticleSystem.TriggerModule trigger = default(ParticleSystem.TriggerModule);
            ParticleSystem.TrailModule trails = default(ParticleSystem.TrailModule);
            Action[] setters = {
                () => sub.AddSubEmitter(gone, ParticleSystemSubEmitterType.Birth, ParticleSystemSubEmitterProperties.InheritNothing),
                () => sub.RemoveSubEmitter(0),
                () => sub.SetSubEmitterSystem(0, gone),
                () => sub.SetSubEmitterType(0, ParticleSystemSubEmitterType.Death),
                () => sub.SetSubEmitterProperties(0, ParticleSystemSubEmitterProperties.InheritColor),
                () => sub.SetBirth(0, gone),
                () => sub.SetCollision(0, gone),
                () => sub.SetDeath(0, gone),
                () => trigger.SetCollider(0, null),
                () => trails.splitSubEmitterRibbons = true,
            };
            foreach (Action setter in setters)
                result.Append('\n').Append(Raised(setter));
            return result.ToString();
        }

        // Playback and emission calls on an emitter of the given system.
        public static string Playback(ParticleSystem system)
        {
            var result = new StringBuilder();
            system.Play(true);
            result.Append(system.isPlaying).Append(' ');
            system.Pause(true);
            result.Append(system.isPaused).Append(' ');
            system.Stop(true, ParticleSystemStopBehavior.StopEmittingAndClear);
            result.Append(system.isStopped).Append(' ').Append(system.particleCount).Append(' ');
            system.Emit(5);
            result.Append(system.particleCount).Append(' ').Append(system.IsAlive(true)).Append(' ');
            system.Clear(true);
            result.Append(system.particleCount);
            return result.ToString();
        }

        public static string Properties(ParticleSystem system)
        {
            var result = new StringBuilder();
            system.playbackSpeed = 250;
            result.Append(F(system.playbackSpeed)).Append(' ');
            system.playbackSpeed = -1;
            result.Append(F(system.playbackSpeed)).Append(' ');
            system.useAutoRandomSeed = true;
            system.randomSeed = 5;
            result.Append(system.randomSeed).Append(' ').Append(system.useAutoRandomSeed).Append(' ');
            system.maxParticles = -1;
            result.Append(system.maxParticles).Append(' ');
            system.simulationSpace = (ParticleSystemSimulationSpace)7;
            result.Append((int)system.simulationSpace).Append(' ');
            system.startColor = new Color(0.5f, 0.25f, 1, 1);
            result.Append(F(system.startColor.g)).Append(' ');
            system.startRotation3D = new Vector3(1, 2, 3);
            result.Append(F(system.startRotation3D.y)).Append(' ').Append(F(system.startRotation));
            return result.ToString();
        }

        // Reads into arrays of the given lengths and writes back arrays with sizes.
        public static string ParticleAccess(ParticleSystem system)
        {
            var result = new StringBuilder();
            system.Emit(10);
            result.Append(system.GetParticles(new ParticleSystem.Particle[4])).Append(' ');
            var all = new ParticleSystem.Particle[20];
            result.Append(system.GetParticles(all)).Append(' ');
            var three = new ParticleSystem.Particle[3];
            Array.Copy(all, three, 3);
            system.SetParticles(three, -1);
            result.Append(system.particleCount).Append(' ');
            system.SetParticles(three, 99);
            result.Append(system.particleCount).Append(' ');
            system.SetParticles(three, 2);
            result.Append(system.particleCount);
            return result.ToString();
        }

        public static string CustomData(ParticleSystem system)
        {
            var result = new StringBuilder();
            system.Emit(3);
            var list = new System.Collections.Generic.List<Vector4>();
            result.Append(system.GetCustomParticleData(list, 1)).Append(' ').Append(list.Count).Append(' ').Append(F(list[2].w)).Append(' ');
            list[1] = new Vector4(1, 2, 3, 4);
            system.SetCustomParticleData(list, 0);
            var back = new System.Collections.Generic.List<Vector4>(new Vector4[8]);
            result.Append(system.GetCustomParticleData(back, 0)).Append(' ').Append(F(back[1].z)).Append(' ').Append(back.Count).Append('\n');
            result.Append(Raised(() => system.GetCustomParticleData(null, 0))).Append('\n');
            result.Append(Raised(() => system.SetCustomParticleData(list, 2))).Append('\n');
            result.Append(Raised(() => system.GetCustomParticleData(list, -1)));
            return result.ToString();
        }

        // One particle of start size 2, colour (200, 100, 50, 255), speed 3 and half its
        // life of 4 s left, through the system's size and colour modules; then a null system.
        public static string CurrentSizeAndColor(ParticleSystem system)
        {
            var particle = new ParticleSystem.Particle();
            particle.startSize = 2;
            particle.velocity = new Vector3(0, 3, 0);
            particle.startLifetime = 4;
            particle.remainingLifetime = 2;
            particle.startColor = new Color32(200, 100, 50, 255);
            Vector3 size = particle.GetCurrentSize3D(system);
            Color32 color = particle.GetCurrentColor(system);
            return F(particle.GetCurrentSize(system)) + " " + F(size.x) + " " + F(size.y) + " " + F(size.z) + " "
                + color.r + " " + color.g + " " + color.b + " " + color.a + " "
                + Raised(() => particle.GetCurrentSize(null)) + " " + Raised(() => particle.GetCurrentColor(null));
        }

        public static string GoneSystem(ParticleSystem gone)
        {
            return Raised(() => { float speed = gone.startSpeed; }) + "|" + Raised(() => gone.Play(true));
        }
            static string V(Vector3 v) { return F(v.x) + "," + F(v.y) + "," + F(v.z); }

        // The shape and collision modules' limits.
        public static string ShapeAndCollisionLimits(ParticleSystem system)
        {
            var result = new StringBuilder();
            ParticleSystem.ShapeModule shape = system.shape;
            shape.shapeType = (ParticleSystemShapeType)25;
            result.Append((int)shape.shapeType).Append(' ');
            shape.shapeType = (ParticleSystemShapeType)(-1);
            result.Append((int)shape.shapeType).Append(' ');
            shape.radius = 0;
            result.Append(F(shape.radius)).Append(' ');
            shape.arc = 400;
            result.Append(F(shape.arc)).Append(' ');
            shape.angle = -5;
            result.Append(F(shape.angle)).Append(' ');
            shape.boxThickness = new Vector3(2, -1, 0.5f);
            result.Append(V(shape.boxThickness)).Append(' ');
            shape.scale = new Vector3(-1, 2, 3);
            result.Append(V(shape.scale)).Append(' ');
            shape.arcMode = (ParticleSystemShapeMultiModeValue)7;
            result.Append((int)shape.arcMode).Append(' ');
            ParticleSystem.CollisionModule collision = system.collision;
            collision.bounce = 3;
            result.Append(F(collision.bounceMultiplier)).Append(' ');
            collision.dampen = new MinMaxCurve(-1, 3);
            MinMaxCurve dampen = collision.dampen;
            result.Append(F(dampen.constantMin)).Append(',').Append(F(dampen.constantMax)).Append(' ');
            collision.quality = (ParticleSystemCollisionQuality)5;
            result.Append((int)collision.quality).Append(' ').Append(collision.maxPlaneCount).Append(' ');
            ParticleSystem.TriggerModule trigger = system.trigger;
            trigger.enter = (ParticleSystemOverlapAction)4;
            result.Append((int)trigger.enter).Append(' ').Append(trigger.maxColliderCount);
            return result.ToString();
        }

        public static string PlanesAndColliders(ParticleSystem system, Transform plane)
        {
            ParticleSystem.CollisionModule collision = system.collision;
            collision.SetPlane(9, plane);
            system.trigger.SetCollider(-4, plane);
            return (collision.GetPlane(5) == plane) + " " + (collision.GetPlane(-2) == null) + " " + (system.trigger.GetCollider(0) == plane);
        }

        public static string GoneIndexed(ParticleSystem gone)
        {
            return Raised(() => gone.collision.SetPlane(0, null)) + "|" + Raised(() => gone.subEmitters.AddSubEmitter(null, ParticleSystemSubEmitterType.Birth, 0))
                + "|" + gone.subEmitters.subEmittersCount;
        }

        // The noise, texture-sheet and custom-data calls: their limits, the sprite list's
        // refusals and the custom-data stream and component checks.
        public static string FieldModuleCalls(ParticleSystem system)
        {
            var result = new StringBuilder();
            ParticleSystem.NoiseModule noise = system.noise;
            noise.octaveCount = 0;
            result.Append(noise.octaveCount).Append(' ');
            noise.octaveCount = 9;
            result.Append(noise.octaveCount).Append(' ');
            noise.frequency = -3;
            result.Append(F(noise.frequency)).Append(' ');
            noise.quality = (ParticleSystemNoiseQuality)5;
            result.Append((int)noise.quality).Append(' ');
            noise.strengthXMultiplier = 5e5f;
            result.Append(F(noise.strengthXMultiplier)).Append(' ');
            noise.octaveScale = 0.5f;
            result.Append(F(noise.octaveScale)).Append(' ');
            noise.positionAmount = new MinMaxCurve(-7e5f);
            result.Append(F(noise.positionAmount.constant)).Append('\n');
            ParticleSystem.TextureSheetAnimationModule sheet = system.textureSheetAnimation;
            sheet.startFrame = new MinMaxCurve(1.0f);
            result.Append(F(sheet.startFrameMultiplier)).Append(' ');
            sheet.cycleCount = -4;
            result.Append(sheet.cycleCount).Append(' ');
            sheet.cycleCount = 3;
            result.Append(sheet.cycleCount).Append(' ');
            sheet.numTilesX = 0;
            result.Append(sheet.numTilesX).Append(' ');
            sheet.rowIndex = -5;
            result.Append(sheet.rowIndex).Append(' ');
            sheet.flipV = 3;
            result.Append(F(sheet.flipV)).Append(' ');
            result.Append(sheet.spriteCount).Append('\n');
            result.Append(Raised(() => sheet.AddSprite(null))).Append('\n');
            result.Append(Raised(() => sheet.RemoveSprite(5))).Append('\n');
            sheet.SetSprite(0, null);
            result.Append(sheet.GetSprite(0) == null).Append(' ');
            sheet.RemoveSprite(0);
            result.Append(sheet.spriteCount).Append('\n');
            result.Append(Raised(() => sheet.GetSprite(0))).Append('\n');
            ParticleSystem.CustomDataModule custom = system.customData;
            result.Append(Raised(() => custom.SetMode((ParticleSystemCustomData)2, ParticleSystemCustomDataMode.Vector))).Append('\n');
            result.Append(Raised(() => custom.SetMode((ParticleSystemCustomData)(-1), ParticleSystemCustomDataMode.Vector))).Append('\n');
            result.Append(Raised(() => custom.GetVector(ParticleSystemCustomData.Custom2, 4))).Append('\n');
            custom.SetMode(ParticleSystemCustomData.Custom1, (ParticleSystemCustomDataMode)5);
            custom.SetVectorComponentCount(ParticleSystemCustomData.Custom1, 6);
            custom.SetVector(ParticleSystemCustomData.Custom2, 3, new MinMaxCurve(-2.5f));
            result.Append((int)custom.GetMode(ParticleSystemCustomData.Custom1)).Append(' ');
            result.Append(custom.GetVectorComponentCount(ParticleSystemCustomData.Custom1)).Append(' ');
            result.Append(F(custom.GetVector(ParticleSystemCustomData.Custom2, 3).constant));
            return result.ToString();
        }

        // The sprite list's additions: the first sprite takes the empty placeholder's
        // place, later ones append, removing the first keeps the rest in order, and a
        // sprite whose native object is gone adds an empty entry in the placeholder's.
        public static string SpriteListAdds(ParticleSystem system, Sprite a, Sprite b, Sprite c, Sprite gone)
        {
            var result = new StringBuilder();
            ParticleSystem.TextureSheetAnimationModule sheet = system.textureSheetAnimation;
            result.Append(sheet.spriteCount).Append(' ');
            sheet.AddSprite(a);
            result.Append(sheet.spriteCount).Append(' ').Append(sheet.GetSprite(0) == a).Append('|');
            sheet.AddSprite(b);
            sheet.AddSprite(c);
            result.Append(sheet.spriteCount).Append(' ');
            sheet.RemoveSprite(0);
            result.Append(sheet.spriteCount).Append(' ').Append(sheet.GetSprite(0) == b).Append(' ').Append(sheet.GetSprite(1) == c).Append('|');
            sheet.RemoveSprite(0);
            sheet.RemoveSprite(0);
            sheet.AddSprite(a);
            result.Append(sheet.spriteCount).Append(' ').Append(sheet.GetSprite(0) == a).Append('|');
            sheet.SetSprite(0, null);
            sheet.AddSprite(gone);
            result.Append(sheet.spriteCount).Append(' ').Append(sheet.GetSprite(0) == null);
            return result.ToString();
        }

        // With a module value of a gone system: the stream check comes first, then the
        // missing system raises with an empty message.
        public static string GoneFieldModules(ParticleSystem gone)
        {
            ParticleSystem.CustomDataModule custom = gone.customData;
            ParticleSystem.TextureSheetAnimationModule sheet = gone.textureSheetAnimation;
            return Raised(() => custom.GetMode((ParticleSystemCustomData)3)) + "|" + Raised(() => custom.GetMode(ParticleSystemCustomData.Custom1)) + "|"
                + sheet.spriteCount + " " + sheet.cycleCount + "|" + Raised(() => sheet.AddSprite(null));
        }

        // Sub-emitter lists: the placeholder entry, the bounds test, the legacy forms.
        public static string SubEmitterLists(ParticleSystem system, ParticleSystem a, ParticleSystem b)
        {
            var result = new StringBuilder();
            ParticleSystem.SubEmittersModule sub = system.subEmitters;
            result.Append(sub.subEmittersCount).Append('\n');
            result.Append(Raised(() => sub.RemoveSubEmitter(0))).Append('\n');
            result.Append(Raised(() => sub.AddSubEmitter(null, ParticleSystemSubEmitterType.Birth, 0))).Append('\n');
            sub.AddSubEmitter(a, ParticleSystemSubEmitterType.Death, ParticleSystemSubEmitterProperties.InheritColor);
            sub.AddSubEmitter(b, ParticleSystemSubEmitterType.Birth, 0);
            sub.AddSubEmitter(a, ParticleSystemSubEmitterType.Birth, 0);
            result.Append(sub.subEmittersCount).Append(' ').Append(sub.GetSubEmitterSystem(0) == a).Append(' ');
            result.Append(sub.GetBirth(1) == a).Append(' ');
            result.Append(sub.GetBirth(2) == null).Append('\n');
            result.Append(Raised(() => sub.GetSubEmitterType(3))).Append('\n');
            sub.SetCollision(0, b);
            result.Append(sub.subEmittersCount).Append(' ').Append((int)sub.GetSubEmitterType(3)).Append(' ').Append((int)sub.GetSubEmitterProperties(3)).Append(' ');
            sub.RemoveSubEmitter(0);
            result.Append(sub.subEmittersCount).Append(' ').Append(sub.GetSubEmitterSystem(0) == b);
            return result.ToString();
        }
            public static string SetShapeMesh(ParticleSystem system, Mesh mesh)
        {
            ParticleSystem.ShapeModule shape = system.shape;
            shape.mesh = mesh;
            return (shape.mesh == mesh).ToString();
        }
            // Trigger lists for scripts and collision events of a system without any.
        // The stored collision events of one GameObject's collider through a list and
        // through an array of the given length.
        public static string CollisionEventsOf(ParticleSystem system, GameObject owner, int arrayLength)
        {
            var events = new System.Collections.Generic.List<ParticleCollisionEvent>();
            int listed = system.GetCollisionEvents(owner, events);
            var array = new ParticleCollisionEvent[arrayLength];
            int copied = system.GetCollisionEvents(owner, array);
            return system.GetSafeCollisionEventSize() + " " + listed + " " + events.Count + " " + F(events[0].intersection.x) + " "
                + F(events[listed - 1].velocity.z) + " " + (events[0].colliderComponent != null) + " " + copied + " " + F(array[0].normal.y);
        }

        public static string TriggersAndCollisions(ParticleSystem system)
        {
            var result = new StringBuilder();
            result.Append(system.GetSafeTriggerParticlesSize(ParticleSystemTriggerEventType.Inside)).Append(' ');
            result.Append(system.GetSafeTriggerParticlesSize(ParticleSystemTriggerEventType.Outside)).Append(' ');
            var inside = new System.Collections.Generic.List<ParticleSystem.Particle>();
            result.Append(system.GetTriggerParticles(ParticleSystemTriggerEventType.Inside, inside)).Append(' ').Append(inside.Count).Append(' ');
            result.Append(F(inside[1].position.x)).Append(' ');
            ParticleSystem.Particle moved = inside[0];
            moved.position = new Vector3(7, 0, 0);
            inside[0] = moved;
            inside[1] = moved;
            system.SetTriggerParticles(ParticleSystemTriggerEventType.Inside, inside, 1, 5);
            var events = new System.Collections.Generic.List<ParticleCollisionEvent>(new ParticleCollisionEvent[3]);
            result.Append(system.GetSafeCollisionEventSize()).Append(' ').Append(system.GetCollisionEvents(system.gameObject, events)).Append(' ');
            result.Append(events.Count).Append('\n');
            var kept = new System.Collections.Generic.List<ParticleCollisionEvent>(new ParticleCollisionEvent[2]);
            result.Append(Raised(() => system.GetCollisionEvents(null, kept))).Append(' ').Append(kept.Count).Append(' ');
            result.Append(new ParticleCollisionEvent().colliderComponent == null).Append('\n');
            // Null lists raise.
            result.Append(Raised(() => system.GetCollisionEvents(system.gameObject, (System.Collections.Generic.List<ParticleCollisionEvent>)null))).Append('|');
            result.Append(Raised(() => system.GetTriggerParticles(ParticleSystemTriggerEventType.Inside, null))).Append('|');
            result.Append(Raised(() => system.SetTriggerParticles(ParticleSystemTriggerEventType.Inside, null, 0, 0)));
            return result.ToString();
        }
    }
}
