// The managed side of the PlayableDirector: the component that plays a playable asset
// through a graph of its own.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine.Playables
{
    public enum DirectorWrapMode { Hold = 0, Loop = 1, None = 2 }

    public class PlayableDirector : Behaviour
    {
        public PlayState state { get { return (PlayState)GetPlayState(); } }
        public DirectorWrapMode extrapolationMode { get { return (DirectorWrapMode)GetWrapMode(); } set { SetWrapMode((int)value); } }
        public PlayableAsset playableAsset { get { return GetPlayableAssetInternal() as PlayableAsset; } set { SetPlayableAssetInternal(value); } }
        public PlayableGraph playableGraph { get { PlayableGraph graph; GetGraphHandle_Injected(out graph); return graph; } }
        public bool playOnAwake { get { return GetPlayOnAwake(); } set { SetPlayOnAwake(value); } }
        public extern DirectorUpdateMode timeUpdateMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern double time { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern double initialTime { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern double duration { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        public void SetReferenceValue(PropertyName id, Object value) { INTERNAL_CALL_SetReferenceValue(this, ref id, value); }
        public Object GetReferenceValue(PropertyName id, out bool idValid) { return INTERNAL_CALL_GetReferenceValue(this, ref id, out idValid); }
        public void ClearReferenceValue(PropertyName id) { ClearReferenceValue_Injected(ref id); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGenericBinding(Object key, Object value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Object GetGenericBinding(Object key);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern bool HasGenericBinding(Object key);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Evaluate();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Play();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Stop();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Pause();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Resume();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RebuildGraph();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void ProcessPendingGraphChanges();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void EvaluateNextFrame();

        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPlayableAssetInternal(ZuvuvezuvoVoviza asset);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ZuvuvezuvoVoviza GetPlayableAssetInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetReferenceValue(PlayableDirector self, ref PropertyName id, Object value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object INTERNAL_CALL_GetReferenceValue(PlayableDirector self, ref PropertyName id, out bool idValid);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ClearReferenceValue_Injected(ref PropertyName id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPlayState();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWrapMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetWrapMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetGraphHandle_Injected(out PlayableGraph graph);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPlayOnAwake(bool on);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetPlayOnAwake();
    }
}
