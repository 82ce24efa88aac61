// Behaviour classes of the playables tests: their overrides and fields.
using QuarnEngine.Experimental.Playables;
using QuarnEngine.Playables;

namespace QuarnTests
{
    public class OnlyProcess : PlayableBehaviour
    {
        public override void ProcessFrame(Playable playable, FrameData info, object playerData) {}
    }

    public class OverridesNothing : PlayableBehaviour
    {
        public int unrelated;
    }

    public class TwinA : PlayableBehaviour
    {
        public override void OnGraphStart(Playable playable) {}
        public override void OnPlayableCreate(Playable playable) {}
    }

    public class TwinB : PlayableBehaviour
    {
        public override void OnGraphStart(Playable playable) {}
        public override void OnPlayableCreate(Playable playable) {}
    }

    // Inherits its override from a base below the behaviour class.
    public class DerivedTwin : TwinA
    {
    }

    public class GenericBehaviour<T> : PlayableBehaviour
    {
        public override void OnGraphStop(Playable playable) {}
    }

    public class ClosedGeneric : GenericBehaviour<int>
    {
    }

    public struct Gains
    {
        public int count;
        public float left;
        public float right;
    }

    public class FieldHolder : PlayableBehaviour
    {
        public int number;
        public float speed;
        public Gains gains;
        public bool enabled;
        public double precise;
    }

    public class DerivedFieldHolder : FieldHolder
    {
        public float extra;
    }
}

namespace QuarnTests
{
    // Writes every callback it receives into one log that the tests take.
    public class Recorder : PlayableBehaviour
    {
        public static string log = "";
        public static string Take() { string taken = log; log = ""; return taken; }

        static string Delta(FrameData info)
        {
            return info.deltaTime.ToString("0.###", System.Globalization.CultureInfo.InvariantCulture);
        }

        public override void OnGraphStart(Playable playable) { log += "OnGraphStart;"; }
        public override void OnGraphStop(Playable playable) { log += "OnGraphStop;"; }
        public override void OnPlayableCreate(Playable playable) { log += "OnPlayableCreate;"; }
        public override void OnPlayableDestroy(Playable playable) { log += "OnPlayableDestroy;"; }
        public override void OnBehaviourDelay(Playable playable, FrameData info) { log += "OnBehaviourDelay;"; }
        public override void OnBehaviourPlay(Playable playable, FrameData info) { log += "OnBehaviourPlay;"; }
        public override void OnBehaviourPause(Playable playable, FrameData info) { log += "OnBehaviourPause;"; }
        public override void PrepareData(Playable playable, FrameData info) { log += "PrepareData " + Delta(info) + ";"; }
        public override void PrepareFrame(Playable playable, FrameData info) { log += "PrepareFrame " + Delta(info) + ";"; }
        public override void ProcessFrame(Playable playable, FrameData info, object playerData)
        {
            log += "ProcessFrame " + (playerData == null ? "null" : playerData.GetType().Name) + ";";
        }
    }
}

namespace QuarnTests
{
    // The graph and handle calls as scripts make them; each answers what it saw.
    public static class GraphCalls
    {
        static string Catch(System.Action call)
        {
            try { call(); return "ok"; }
            // A null argument is named by the exception's parameter name.
            catch (System.ArgumentNullException e) { return "ArgumentNullException: " + e.ParamName; }
            catch (System.Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string DestroyTwice()
        {
            PlayableGraph graph = PlayableGraph.Create();
            bool before = graph.IsValid();
            graph.Destroy();
            return before + "|" + graph.IsValid() + "|" + Catch(() => graph.Destroy());
        }

        public static string OnAStaleGraph()
        {
            PlayableGraph graph = PlayableGraph.Create();
            graph.Destroy();
            return Catch(() => graph.GetTimeUpdateMode()) + "|" + Catch(() => graph.GetOutputCount()) + "|" +
                   Catch(() => default(PlayableGraph).Play()) + "|" + Catch(() => PlayableHandle.Null.Play());
        }

        public static string Build()
        {
            PlayableGraph graph = PlayableGraph.Create();
            PlayableHandle source = graph.CreatePlayableHandle();
            PlayableHandle mixer = graph.CreatePlayableHandle();
            mixer.SetInputCount(1);
            bool connected = graph.Connect(source, 0, mixer, 0);
            PlayableOutputHandle output = graph.CreateScriptOutput("Out");
            output.SetSourcePlayable(mixer);
            PlayableHandle missing = mixer.GetInput(-1);
            PlayableHandle beyond = mixer.GetInput(1);
            string answer = connected + "|" + graph.GetPlayableCount() + "|" + graph.GetRootPlayableCount() + "|" + graph.GetOutputCount() + "|" +
                            (mixer.GetInput(0) == source) + "|" + (missing == PlayableHandle.Null) + "|" + (beyond == PlayableHandle.Null) + "|" +
                            (output.GetSourcePlayable() == mixer) + "|" + Catch(() => mixer.SetInputCount(-1));
            mixer.SetDelay(-1.0);
            answer += "|" + mixer.IsDelayed() + " " + mixer.GetPlayState();
            output.SetSourcePlayable(PlayableHandle.Null);
            answer += "|" + (output.GetSourcePlayable() == PlayableHandle.Null) + "|" + Catch(() => output.SetSourcePlayable(default(PlayableHandle)));
            graph.Destroy();
            return answer;
        }

        // The graph calls that take a playable of the graph, each given a null and a
        // never-made playable.
        public static string WithoutAPlayable()
        {
            PlayableGraph graph = PlayableGraph.Create();
            PlayableHandle source = graph.CreatePlayableHandle();
            string answer = "";
            foreach (PlayableHandle missing in new PlayableHandle[] { PlayableHandle.Null, default(PlayableHandle) })
            {
                answer += Catch(() => graph.Connect(source, 0, missing, 0)) + "|" + Catch(() => graph.Disconnect(missing, 0)) + "|" +
                          Catch(() => graph.DestroyPlayable(missing)) + "|" + Catch(() => graph.DestroySubgraph(missing)) + "|";
            }
            answer += graph.GetPlayableCount();
            graph.Destroy();
            return answer;
        }

        public static string LockQueries(PlayableHandle playable)
        {
            return playable.CanChangeInputs() + " " + playable.CanSetWeights() + " " + playable.CanDestroy();
        }

        public static string Locked(PlayableGraph graph, PlayableHandle source, PlayableHandle locked)
        {
            bool connected = graph.Connect(source, 0, locked, 0);
            graph.Disconnect(locked, 0);
            locked.SetInputWeight(0, 0.25f);
            float weight = locked.GetInputWeight(0);
            locked.SetInputWeight(source, 0.75f);
            return connected + "|" + weight + "|" + locked.GetInputWeight(0) + "|" + locked.CanChangeInputs() + " " + locked.CanSetWeights();
        }
    }
    // The graphics playables' calls.
    public static class GraphicsCalls
    {
        static string Catch(System.Func<object> call)
        {
            try { object result = call(); return result == null ? "null" : result.ToString(); }
            catch (System.ArgumentNullException e) { return "ArgumentNullException: " + e.ParamName; }
            catch (System.Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string InADestroyedGraph()
        {
            PlayableGraph graph = PlayableGraph.Create();
            graph.Destroy();
            return Catch(() => CameraPlayable.Create(graph, null)) + "|" + Catch(() => TextureMixerPlayable.Create(graph)) + "|" +
                   Catch(() => MaterialEffectPlayable.Create(graph, null, 0)) + "|" + Catch(() => graph.CreateTextureOutput("texture"));
        }

        public static string CreateAndClassify()
        {
            PlayableGraph graph = PlayableGraph.Create();
            TextureMixerPlayable mixer = TextureMixerPlayable.Create(graph);
            CameraPlayable camera = CameraPlayable.Create(graph, null);
            MaterialEffectPlayable effect = MaterialEffectPlayable.Create(graph, null, 3);
            string result = mixer.GetHandle().GetInputCount() + "|" + graph.GetPlayableCount() + "|" +
                            (CameraPlayable.FromHandle(camera.GetHandle()) != null) + " " +
                            (CameraPlayable.FromHandle(effect.GetHandle()) != null) + " " +
                            (CameraPlayable.FromHandle(mixer.GetHandle()) != null) + " " +
                            (MaterialEffectPlayable.FromHandle(effect.GetHandle()) != null) + " " +
                            (MaterialEffectPlayable.FromHandle(mixer.GetHandle()) != null) + "|" +
                            (camera.GetCamera() == null) + "|" + effect.GetPass();
            effect.SetPass(-7);
            camera.SetCamera(null);
            result += "|" + effect.GetPass() + "|" + (camera.GetCamera() == null) + "|" + (effect.GetMaterial() == null);
            TexturePlayableOutput output = graph.CreateTextureOutput("texture");
            output.GetHandle().SetSourcePlayable(mixer.GetHandle());
            result += "|" + graph.GetOutputCount() + "|" + (output.GetTarget() == null) + "|" +
                      (output.GetHandle().GetSourcePlayable() == mixer.GetHandle());
            result += "|" + Catch(() => CameraPlayable.FromHandle(PlayableHandle.Null));
            graph.Destroy();
            return result;
        }
    }
}

namespace QuarnTests
{
    // A playable asset of one second whose playable has two inputs when it has an owner.
    public class OneSecondAsset : PlayableAsset
    {
        public override Playable CreatePlayable(PlayableGraph graph, QuarnEngine.GameObject owner)
        {
            return Playable.Create(graph, owner != null ? 2 : 1);
        }
        public override double duration { get { return 1.0; } }
    }

    public class RaisingAsset : PlayableAsset
    {
        public override Playable CreatePlayable(PlayableGraph graph, QuarnEngine.GameObject owner) { throw new System.InvalidOperationException("no"); }
        public override double duration { get { throw new System.InvalidOperationException("no"); } }
    }

    public class NullAsset : PlayableAsset
    {
        public override Playable CreatePlayable(PlayableGraph graph, QuarnEngine.GameObject owner) { return Playable.Null; }
    }
}
