using QuarnEngine;
using QuarnEngine.Audio;
using QuarnEngine.Experimental.Video;
using QuarnEngine.Playables;
using QuarnEngine.Video;

namespace QuarnTests
{
    // The VideoPlayer script calls driven from the native tests; each answers a text.
    public static class VideoProbe
    {
        static VideoPlayer MakePlayer()
        {
            var gameObject = new GameObject("VideoProbe");
            return gameObject.AddComponent<VideoPlayer>();
        }

        public static string MaxTrackCount()
        {
            return VideoPlayer.controlledAudioTrackMaxCount.ToString();
        }

        // 65 tracks are refused with the argument exception's message; 64 are taken.
        public static string ControlledTracks()
        {
            VideoPlayer player = MakePlayer();
            player.source = VideoSource.Url;
            string refused = "none";
            try
            {
                player.controlledAudioTrackCount = 65;
            }
            catch (System.ArgumentException e)
            {
                refused = e.Message;
            }
            player.controlledAudioTrackCount = 64;
            string result = refused + "|" + player.controlledAudioTrackCount;
            Object.DestroyImmediate(player.gameObject);
            return result;
        }

        // Each call on a destroyed player raises the null-reference exception.
        public static string Destroyed()
        {
            VideoPlayer player = MakePlayer();
            GameObject gameObject = player.gameObject;
            Object.DestroyImmediate(player);
            int raised = 0;
            try { player.Play(); } catch (System.NullReferenceException) { ++raised; }
            try { float speed = player.playbackSpeed; } catch (System.NullReferenceException) { ++raised; }
            try { player.url = "http://host/a.webm"; } catch (System.NullReferenceException) { ++raised; }
            try { player.SetDirectAudioVolume(0, 1.0f); } catch (System.NullReferenceException) { ++raised; }
            try { player.timeSource = VideoTimeSource.GameTimeSource; } catch (System.NullReferenceException) { ++raised; }
            Object.DestroyImmediate(gameObject);
            return raised.ToString();
        }

        // Settings round trip; the time source stays the game's whatever is set.
        public static string Settings()
        {
            VideoPlayer player = MakePlayer();
            player.timeSource = VideoTimeSource.AudioDSPTimeSource;
            player.renderMode = VideoRenderMode.CameraNearPlane;
            player.aspectRatio = VideoAspectRatio.Stretch;
            player.url = "http://host/clip.webm";
            player.targetMaterialProperty = "_Video";
            player.playbackSpeed = 0.0f;
            player.isLooping = true;
            string result = player.timeSource + " " + player.renderMode + " " + player.aspectRatio + " " + player.source + " " + player.url + " "
                + player.targetMaterialProperty + " " + player.playbackSpeed + " " + player.isLooping + " " + player.canSetTimeSource + " "
                + player.canSetPlaybackSpeed + " " + (player.clip == null) + " " + (player.texture == null);
            Object.DestroyImmediate(player.gameObject);
            return result;
        }
    }
}

namespace QuarnTests
{
    // A player whose events are written down as they reach its handlers.
    public static class VideoEventProbe
    {
        static VideoPlayer s_Player;
        static string s_Events = "";

        public static string MakeListeningPlayer()
        {
            var gameObject = new GameObject("VideoEvents");
            s_Player = gameObject.AddComponent<VideoPlayer>();
            s_Events = "";
            s_Player.errorReceived += (source, message) => s_Events += "error(" + message + ")";
            s_Player.started += source => s_Events += "started";
            s_Player.frameReady += (source, frame) => s_Events += "frame(" + frame + ")";
            s_Player.clockResyncOccurred += (source, seconds) => s_Events += "resync(" + seconds + ")";
            s_Player.prepareCompleted += source => { s_Events += "prepared"; throw new System.InvalidOperationException("handler"); };
            s_Player.loopPointReached += source => s_Events += "end";
            return s_Player.GetInstanceID().ToString();
        }

        // A URL that names no WebM source raises the error event at the next update.
        public static string SetUnplayableUrl()
        {
            s_Player.url = "http://host/movie.mp4";
            return s_Events;
        }

        public static string Events()
        {
            return s_Events;
        }

        public static string Destroy()
        {
            Object.DestroyImmediate(s_Player.gameObject);
            return "";
        }
    }
}

namespace QuarnTests
{
    public static class VideoClipProbe
    {
        public static string Describe(VideoClip clip)
        {
            try
            {
                return clip.originalPath + " " + clip.width + "x" + clip.height + " " + clip.frameCount + "@" + clip.frameRate + " " + clip.length + " "
                    + clip.pixelAspectRatioNumerator + ":" + clip.pixelAspectRatioDenominator + " tracks " + clip.audioTrackCount + " "
                    + clip.GetAudioChannelCount(0) + "/" + clip.GetAudioSampleRate(0) + "/" + clip.GetAudioLanguage(0) + " past ["
                    + clip.GetAudioChannelCount(5) + "/" + clip.GetAudioSampleRate(5) + "/" + clip.GetAudioLanguage(5) + "]";
            }
            catch (System.NullReferenceException)
            {
                return "null reference";
            }
        }
    }

    // The video clip playable's calls on a playable of a new graph, on another kind of
    // playable and on handles that name nothing, one answer per call joined by '|'
    // (an exception by its type's name); then on the playable once destroyed.
    public static class VideoPlayableProbe
    {
        static string Message(System.Func<object> call)
        {
            try
            {
                object result = call();
                return result == null ? "null" : result.ToString();
            }
            catch (System.Exception e)
            {
                return e.GetType().Name;
            }
        }

        public static string Calls()
        {
            PlayableGraph graph = PlayableGraph.Create();
            VideoClipPlayable playable = VideoClipPlayable.Create(graph, null, true);
            AudioClipPlayable other = AudioClipPlayable.Create(graph, null, false);
            string[] answers =
            {
                Message(() => playable.IsOfType()),
                Message(() => playable.GetLooped()),
                Message(() => { playable.SetLooped(false); return playable.GetLooped(); }),
                Message(() => { playable.SetStartDelay(1.5); return playable.GetStartDelay(); }),
                Message(() => { playable.SetPauseDelay(2.0); return playable.GetPauseDelay(); }),
                Message(() => playable.GetClip()),
                Message(() => playable.IsPlaying()),
                Message(() => VideoClipPlayable.IsOfType(other.GetHandle())),
                Message(() => VideoClipPlayable.IsOfType(PlayableHandle.Null)),
                Message(() => default(VideoClipPlayable).GetLooped()),
                Message(() => VideoClipPlayable.Create(default(PlayableGraph), null, false).IsOfType()),
            };
            PlayableHandle handle = playable.GetHandle();
            graph.DestroyPlayable(handle);
            string destroyed = Message(() => playable.GetStartDelay()) + " " + Message(() => playable.IsOfType());
            graph.Destroy();
            return string.Join("|", answers) + "|" + destroyed;
        }
    }
}
