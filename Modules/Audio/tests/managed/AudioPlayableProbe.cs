// Drives the audio playables' script calls over a graph the native test made; the
// playables and the output it creates are kept for the next call, so a test can
// destroy them natively in between. Each method answers what it saw as one line.
using System;
using System.Text;
using QuarnEngine;
using QuarnEngine.Audio;
using QuarnEngine.Playables;

namespace QuarnTests
{
    public static class AudioPlayableProbe
    {
        static PlayableGraph s_Graph;
        static AudioClipPlayable s_Clip;
        static AudioMixerPlayable s_Mixer;
        static AudioPlayableOutput s_Output;

        static string Message(Func<object> call)
        {
            try
            {
                object value = call();
                return value == null ? "null" : value.ToString();
            }
            // A null argument is named by the exception's parameter name.
            catch (ArgumentNullException exception)
            {
                return "ArgumentNullException: " + exception.ParamName;
            }
            catch (Exception exception)
            {
                return exception.GetType().Name + ": " + exception.Message;
            }
        }

        // A mixer asked to normalize its input volumes and two outputs of one name.
        public static string Twins(PlayableGraph graph)
        {
            AudioMixerPlayable.Create(graph, 3, true);
            AudioPlayableOutput.Create(graph, "Twin", null);
            AudioPlayableOutput.Create(graph, "Twin", null);
            return "made";
        }

        // A looping clip playable of clip, a mixer of two inputs and an output named
        // "Audio" playing through source; then the clip playable's values as read back.
        public static string Create(PlayableGraph graph, AudioClip clip, AudioSource source)
        {
            s_Graph = graph;
            s_Clip = AudioClipPlayable.Create(graph, clip, true);
            s_Mixer = AudioMixerPlayable.Create(graph, 2);
            s_Output = AudioPlayableOutput.Create(graph, "Audio", source);
            s_Clip.SetStartDelay(0.5);
            s_Clip.SetPauseDelay(2.0);
            var line = new StringBuilder();
            line.Append(s_Clip.GetClip().name).Append(' ').Append(s_Clip.GetLooped());
            s_Clip.SetLooped(false);
            line.Append(' ').Append(s_Clip.GetLooped());
            // Tenths of seconds, free of the culture's decimal mark.
            line.Append(' ').Append((int)(s_Clip.GetStartDelay() * 10)).Append(' ').Append((int)(s_Clip.GetPauseDelay() * 10));
            line.Append(' ').Append(s_Clip.IsChannelPlaying());
            line.Append(' ').Append(s_Clip.IsOfType()).Append(' ').Append(AudioClipPlayable.IsOfType(s_Mixer.GetHandle()));
            line.Append(' ').Append(s_Output.GetTarget().name);
            return line.ToString();
        }

        // The output's target cleared, then set to source again.
        public static string Retarget(AudioSource source)
        {
            s_Output.SetTarget(null);
            string cleared = Message(() => s_Output.GetTarget());
            s_Output.SetTarget(source);
            return cleared + " " + Message(() => s_Output.GetTarget().name);
        }

        // The clip playable's clip set to none, then to clip.
        public static string Reclip(AudioClip clip)
        {
            s_Clip.SetClip(null);
            string cleared = Message(() => s_Clip.GetClip());
            s_Clip.SetClip(clip);
            return cleared + " " + Message(() => s_Clip.GetClip().name);
        }

        // Each call of the table on the kept handles (as they are now) and on handles
        // that never named anything, one answer per call joined by '|'.
        public static string Calls()
        {
            AudioClipPlayable clip = s_Clip;
            AudioPlayableOutput output = s_Output;
            PlayableGraph graph = s_Graph;
            string[] answers =
            {
                Message(() => clip.GetClip().name),
                Message(() => { clip.SetStartDelay(3.0); return (int)clip.GetStartDelay(); }),
                Message(() => clip.IsOfType()),
                Message(() => output.GetTarget().name),
                Message(() => AudioClipPlayable.IsOfType(AudioMixerPlayable.Create(graph, 1).GetHandle())),
                Message(() => default(AudioClipPlayable).GetLooped()),
                Message(() => new AudioClipPlayable(PlayableHandle.Null).GetPauseDelay()),
                Message(() => default(AudioPlayableOutput).GetTarget()),
                Message(() => AudioClipPlayable.Create(default(PlayableGraph), null, false).IsOfType()),
            };
            return string.Join("|", answers);
        }
    }
}
