// Script-side cases of the director's script calls: each returns what a script sees, as
// text ("Exception.FullName:Message" for what was raised).
using System;
using QuarnEngine;
using QuarnEngine.Playables;

namespace QuarnTests
{
    public static class DirectorModuleProbe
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

        static string Handle(PlayableGraph graph)
        {
            const System.Reflection.BindingFlags flags = System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance;
            object boxed = graph;
            bool isNull = (IntPtr)typeof(PlayableGraph).GetField("m_Handle", flags).GetValue(boxed) == IntPtr.Zero;
            return isNull + " " + typeof(PlayableGraph).GetField("m_Version", flags).GetValue(boxed);
        }

        // A director the test made with a one-second asset; the target object for
        // bindings and references.
        public static string DirectorCalls(PlayableDirector director, QuarnEngine.Object target)
        {
            string text = Handle(director.playableGraph) + " " + director.state + " " + director.playOnAwake;
            director.playOnAwake = false;
            director.extrapolationMode = DirectorWrapMode.Hold;
            director.initialTime = 0.5;
            text += " | " + director.playOnAwake + " " + director.extrapolationMode + " " + director.time + " " + director.duration;
            director.Play();
            text += " | " + director.playableGraph.IsValid() + " " + (director.playableAsset != null);
            director.Stop();
            text += " | " + director.playableGraph.IsValid() + " " + Handle(director.playableGraph);
            var id = new PropertyName(42);
            bool valid;
            QuarnEngine.Object none = director.GetReferenceValue(id, out valid);
            text += " | " + (none == null) + " " + valid;
            director.SetReferenceValue(id, target);
            text += " " + (director.GetReferenceValue(id, out valid) == target) + " " + valid;
            director.ClearReferenceValue(id);
            director.GetReferenceValue(id, out valid);
            text += " " + valid;
            director.SetGenericBinding(target, null);
            text += " | " + (director.GetGenericBinding(target) == null);
            director.timeUpdateMode = DirectorUpdateMode.Manual;
            text += " " + director.timeUpdateMode;
            return text;
        }

        public static string GoneDirector(PlayableDirector director)
        {
            return Raised(() => director.Play()) + " " + Raised(() => { double t = director.time; }) + " " + Raised(() => { var g = director.playableGraph; });
        }
    }
}

namespace QuarnTests
{
    // Asks its owner's director to rebuild the graph while the graph prepares a frame.
    public class RebuildingBehaviour : PlayableBehaviour
    {
        public PlayableDirector director;
        public override void PrepareFrame(Playable playable, FrameData info)
        {
            if (director != null)
                director.RebuildGraph();
        }
    }

    public class RebuildingAsset : PlayableAsset
    {
        public override Playable CreatePlayable(PlayableGraph graph, GameObject owner)
        {
            PlayableHandle handle = graph.CreatePlayableHandle();
            var behaviour = new RebuildingBehaviour();
            behaviour.director = owner != null ? owner.GetComponent<PlayableDirector>() : null;
            handle.SetScriptInstance(behaviour);
            return new Playable(handle);
        }
    }
}
