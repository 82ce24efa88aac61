// The video module's script classes: the clip asset and the component that plays a
// clip or a URL onto a camera plane, a render texture or a material.
using System.Runtime.CompilerServices;

namespace QuarnEngine.Video
{
    public enum VideoSource { VideoClip = 0, Url = 1 }
    public enum VideoRenderMode { CameraFarPlane = 0, CameraNearPlane = 1, RenderTexture = 2, MaterialOverride = 3, APIOnly = 4 }
    public enum Video3DLayout { No3D = 0, SideBySide3D = 1, OverUnder3D = 2 }
    public enum VideoAspectRatio { NoScaling = 0, FitVertically = 1, FitHorizontally = 2, FitInside = 3, FitOutside = 4, Stretch = 5 }
    public enum VideoTimeSource { AudioDSPTimeSource = 0, GameTimeSource = 1 }
    public enum VideoTimeReference { Freerun = 0, InternalTime = 1, ExternalTime = 2 }
    public enum VideoAudioOutputMode { None = 0, AudioSource = 1, Direct = 2 }

    // An imported clip: its description; the encoded data stays in the build's files.
    public sealed class VideoClip : Object
    {
        private VideoClip() {}

        public extern string originalPath { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern ulong frameCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern double frameRate { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern double length { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern uint width { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern uint height { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern uint pixelAspectRatioNumerator { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern uint pixelAspectRatioDenominator { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern ushort audioTrackCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        public ushort GetAudioChannelCount(ushort audioTrackIdx) { return INTERNAL_CALL_GetAudioChannelCount(this, audioTrackIdx); }
        public uint GetAudioSampleRate(ushort audioTrackIdx) { return INTERNAL_CALL_GetAudioSampleRate(this, audioTrackIdx); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetAudioLanguage(ushort audioTrackIdx);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ushort INTERNAL_CALL_GetAudioChannelCount(VideoClip self, ushort audioTrackIdx);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern uint INTERNAL_CALL_GetAudioSampleRate(VideoClip self, ushort audioTrackIdx);
    }

    public sealed class VideoPlayer : Behaviour
    {
        public delegate void EventHandler(VideoPlayer source);
        public delegate void ErrorEventHandler(VideoPlayer source, string message);
        public delegate void FrameReadyEventHandler(VideoPlayer source, long frameIdx);
        public delegate void TimeEventHandler(VideoPlayer source, double seconds);

        // Raised at the end of the player's update, in the order they arose.
        public event EventHandler prepareCompleted;
        public event EventHandler loopPointReached;
        public event EventHandler started;
        public event EventHandler frameDropped;
        public event ErrorEventHandler errorReceived;
        public event EventHandler seekCompleted;
        public event TimeEventHandler clockResyncOccurred;
        public event FrameReadyEventHandler frameReady;

        static void InvokePrepareCompletedCallback_Internal(VideoPlayer source) { if (source.prepareCompleted != null) source.prepareCompleted(source); }
        static void InvokeLoopPointReachedCallback_Internal(VideoPlayer source) { if (source.loopPointReached != null) source.loopPointReached(source); }
        static void InvokeStartedCallback_Internal(VideoPlayer source) { if (source.started != null) source.started(source); }
        static void InvokeFrameDroppedCallback_Internal(VideoPlayer source) { if (source.frameDropped != null) source.frameDropped(source); }
        static void InvokeErrorReceivedCallback_Internal(VideoPlayer source, string message) { if (source.errorReceived != null) source.errorReceived(source, message); }
        static void InvokeSeekCompletedCallback_Internal(VideoPlayer source) { if (source.seekCompleted != null) source.seekCompleted(source); }
        static void InvokeClockResyncOccurredCallback_Internal(VideoPlayer source, double seconds) { if (source.clockResyncOccurred != null) source.clockResyncOccurred(source, seconds); }
        static void InvokeFrameReadyCallback_Internal(VideoPlayer source, long frameIdx) { if (source.frameReady != null) source.frameReady(source, frameIdx); }

        public void Prepare() { INTERNAL_CALL_Prepare(this); }
        public void Play() { INTERNAL_CALL_Play(this); }
        public void Pause() { INTERNAL_CALL_Pause(this); }
        public void Stop() { INTERNAL_CALL_Stop(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StepForward();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Prepare(VideoPlayer self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Play(VideoPlayer self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Pause(VideoPlayer self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Stop(VideoPlayer self);

        public extern VideoSource source { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern string url { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern VideoClip clip { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern VideoRenderMode renderMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Camera targetCamera { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern RenderTexture targetTexture { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Renderer targetMaterialRenderer { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern string targetMaterialProperty { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern VideoAspectRatio aspectRatio { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float targetCameraAlpha { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Video3DLayout targetCamera3DLayout { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Texture texture { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isPrepared { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool waitForFirstFrame { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool playOnAwake { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool isPlaying { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool canSetTime { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern double time { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern long frame { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool canStep { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool canSetPlaybackSpeed { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float playbackSpeed { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool isLooping { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool canSetTimeSource { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern VideoTimeSource timeSource { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern VideoTimeReference timeReference { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern double externalReferenceTime { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool canSetSkipOnDrop { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool skipOnDrop { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern ulong frameCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float frameRate { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool sendFrameReadyEvents { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        public extern ushort audioTrackCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern ushort controlledAudioTrackMaxCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern ushort controlledAudioTrackCount { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern VideoAudioOutputMode audioOutputMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool canSetDirectAudioVolume { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetAudioLanguageCode(ushort trackIndex);
        public ushort GetAudioChannelCount(ushort trackIndex) { return INTERNAL_CALL_GetAudioChannelCount(this, trackIndex); }
        public void EnableAudioTrack(ushort trackIndex, bool enabled) { INTERNAL_CALL_EnableAudioTrack(this, trackIndex, enabled); }
        public bool IsAudioTrackEnabled(ushort trackIndex) { return INTERNAL_CALL_IsAudioTrackEnabled(this, trackIndex); }
        public float GetDirectAudioVolume(ushort trackIndex) { return INTERNAL_CALL_GetDirectAudioVolume(this, trackIndex); }
        public void SetDirectAudioVolume(ushort trackIndex, float volume) { INTERNAL_CALL_SetDirectAudioVolume(this, trackIndex, volume); }
        public bool GetDirectAudioMute(ushort trackIndex) { return INTERNAL_CALL_GetDirectAudioMute(this, trackIndex); }
        public void SetDirectAudioMute(ushort trackIndex, bool mute) { INTERNAL_CALL_SetDirectAudioMute(this, trackIndex, mute); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AudioSource GetTargetAudioSource(ushort trackIndex);
        public void SetTargetAudioSource(ushort trackIndex, AudioSource source) { INTERNAL_CALL_SetTargetAudioSource(this, trackIndex, source); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern ushort INTERNAL_CALL_GetAudioChannelCount(VideoPlayer self, ushort trackIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_EnableAudioTrack(VideoPlayer self, ushort trackIndex, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_IsAudioTrackEnabled(VideoPlayer self, ushort trackIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float INTERNAL_CALL_GetDirectAudioVolume(VideoPlayer self, ushort trackIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetDirectAudioVolume(VideoPlayer self, ushort trackIndex, float volume);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_GetDirectAudioMute(VideoPlayer self, ushort trackIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetDirectAudioMute(VideoPlayer self, ushort trackIndex, bool mute);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetTargetAudioSource(VideoPlayer self, ushort trackIndex, AudioSource source);
    }
}
