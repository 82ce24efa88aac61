// Drives the mixer's script calls; each method answers what it saw as one line for
// the native test to compare.
using System;
using System.Text;
using QuarnEngine;
using QuarnEngine.Audio;

namespace QuarnTests
{
    public static class AudioMixerProbe
    {
        static string Message(Action action)
        {
            try
            {
                action();
                return "ok";
            }
            catch (Exception exception)
            {
                return exception.Message;
            }
        }

        static string Flag(bool value)
        {
            return value ? "True" : "False";
        }

        // A foreign snapshot with a wrong weight count, two snapshots with one weight, a
        // null snapshot, then the mixer's own Quiet alone.
        public static string TransitionRefusals(AudioMixer mixer, AudioMixerSnapshot own, AudioMixerSnapshot foreign)
        {
            var lines = new StringBuilder();
            lines.Append(Message(() => mixer.TransitionToSnapshots(new[] { own, foreign }, new float[] { 1.0f }, 0.0f))).Append('|');
            lines.Append(Message(() => mixer.TransitionToSnapshots(new[] { own, own }, new float[] { 1.0f }, 0.0f))).Append('|');
            lines.Append(Message(() => mixer.TransitionToSnapshots(new AudioMixerSnapshot[] { null }, new float[] { 1.0f }, 0.0f))).Append('|');
            lines.Append(Message(() => mixer.TransitionToSnapshots(new[] { mixer.FindSnapshot("Quiet") }, new float[] { 1.0f }, 0.0f)));
            return lines.ToString();
        }

        // Snapshot search, exposed parameters, group search, the owners of a snapshot and
        // a group, the update mode, and another mixer routed into the group.
        public static string MixerValues(AudioMixer mixer, AudioMixerSnapshot quiet, AudioMixerGroup drums, AudioMixer sub)
        {
            var line = new StringBuilder();
            line.Append(mixer.FindSnapshot("Quiet").name).Append(' ').Append(mixer.FindSnapshot("quiet") == null ? "null" : "found");
            float value;
            mixer.SetFloat("MusicVolume", -6.0f);
            mixer.GetFloat("MusicVolume", out value);
            float unknown;
            bool unknownFound = mixer.GetFloat("Nope", out unknown);
            mixer.ClearFloat("MusicVolume");
            float cleared;
            bool clearedFound = mixer.GetFloat("MusicVolume", out cleared);
            line.Append(" | ").Append(((int)value).ToString()).Append(' ').Append(Flag(unknownFound)).Append(' ').Append(Flag(clearedFound));
            line.Append(" | ");
            AudioMixerGroup[] groups = mixer.FindMatchingGroups("/Master/Music");
            for (int i = 0; i < groups.Length; ++i)
                line.Append(i > 0 ? "," : "").Append(groups[i].name);
            line.Append(" | ").Append(quiet.audioMixer.name).Append(' ').Append(drums.audioMixer.name);
            quiet.TransitionTo(0.0f);
            mixer.updateMode = AudioMixerUpdateMode.UnscaledTime;
            line.Append(" | ").Append(((int)mixer.updateMode).ToString());
            sub.outputAudioMixerGroup = drums;
            line.Append(" | ").Append(sub.outputAudioMixerGroup.name);
            return line.ToString();
        }
    }
}
