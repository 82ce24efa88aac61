// The value handles through which scripts name playables, playable outputs and
// playable graphs: a native node and the version it was issued for. A handle whose
// object is gone stays safe to keep; the calls that take it raise.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine.Playables
{
    public enum PlayState { Paused = 0, Playing = 1, Delayed = 2 }
    public enum DirectorUpdateMode { DSPClock = 0, GameTime = 1, UnscaledGameTime = 2, Manual = 3 }

    public struct PlayableHandle
    {
        internal IntPtr m_Handle;
        internal int m_Version;

        // The handle of no playable (node null, version 10).
        public static PlayableHandle Null
        {
            get { PlayableHandle handle = new PlayableHandle(); handle.m_Version = 10; return handle; }
        }

        public static bool operator==(PlayableHandle x, PlayableHandle y) { return x.m_Handle == y.m_Handle && x.m_Version == y.m_Version; }
        public static bool operator!=(PlayableHandle x, PlayableHandle y) { return !(x == y); }
        public override bool Equals(object other) { return other is PlayableHandle && this == (PlayableHandle)other; }
        public override int GetHashCode() { return m_Handle.GetHashCode() ^ m_Version.GetHashCode(); }

        public bool IsValid() { return IsValid_Injected(ref this); }
        public Type GetPlayableType() { return GetPlayableType_Injected(ref this); }
        public void SetScriptInstance(object scriptInstance) { SetScriptInstance_Injected(ref this, scriptInstance); }
        public object GetScriptInstance() { return GetScriptInstance_Injected(ref this); }
        public bool CanChangeInputs() { return CanChangeInputs_Injected(ref this); }
        public bool CanSetWeights() { return CanSetWeights_Injected(ref this); }
        public bool CanDestroy() { return CanDestroy_Injected(ref this); }
        public PlayState GetPlayState() { return (PlayState)GetPlayState_Injected(ref this); }
        public void Play() { Play_Injected(ref this); }
        public void Pause() { Pause_Injected(ref this); }
        public double GetSpeed() { return GetSpeed_Injected(ref this); }
        public void SetSpeed(double value) { SetSpeed_Injected(ref this, value); }
        public double GetTime() { return GetTime_Injected(ref this); }
        public void SetTime(double value) { SetTime_Injected(ref this, value); }
        public bool IsDone() { return IsDone_Injected(ref this); }
        public void SetDone(bool value) { SetDone_Injected(ref this, value); }
        public double GetDuration() { return GetDuration_Injected(ref this); }
        public void SetDuration(double value) { SetDuration_Injected(ref this, value); }
        public bool GetPropagateSetTime() { return GetPropagateSetTime_Injected(ref this); }
        public void SetPropagateSetTime(bool value) { SetPropagateSetTime_Injected(ref this, value); }
        public PlayableGraph GetGraph() { PlayableGraph graph; GetGraph_Injected(ref this, out graph); return graph; }
        public int GetInputCount() { return GetInputCount_Injected(ref this); }
        public void SetInputCount(int value) { SetInputCount_Injected(ref this, value); }
        public int GetOutputCount() { return GetOutputCount_Injected(ref this); }
        public void SetOutputCount(int value) { SetOutputCount_Injected(ref this, value); }
        public void SetInputWeight(PlayableHandle input, float weight) { SetInputWeight_Injected(ref this, ref input, weight); }
        public void SetInputWeight(int index, float weight) { SetInputWeightFromIndex_Injected(ref this, index, weight); }
        public float GetInputWeight(int index) { return GetInputWeightFromIndex_Injected(ref this, index); }
        public void SetDelay(double delay) { SetDelay_Injected(ref this, delay); }
        public double GetDelay() { return GetDelay_Injected(ref this); }
        public bool IsDelayed() { return IsDelayed_Injected(ref this); }
        public double GetPreviousTime() { return GetPreviousTime_Injected(ref this); }
        public PlayableHandle GetInput(int index) { PlayableHandle handle; GetInputHandle_Injected(ref this, index, out handle); return handle; }
        public PlayableHandle GetOutput(int index) { PlayableHandle handle; GetOutputHandle_Injected(ref this, index, out handle); return handle; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool IsValid_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static Type GetPlayableType_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetScriptInstance_Injected(ref PlayableHandle self, object scriptInstance);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool CanChangeInputs_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool CanSetWeights_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool CanDestroy_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetPlayState_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void Play_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void Pause_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static double GetSpeed_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetSpeed_Injected(ref PlayableHandle self, double value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static double GetTime_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetTime_Injected(ref PlayableHandle self, double value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool IsDone_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetDone_Injected(ref PlayableHandle self, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static double GetDuration_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetDuration_Injected(ref PlayableHandle self, double value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool GetPropagateSetTime_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetPropagateSetTime_Injected(ref PlayableHandle self, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void GetGraph_Injected(ref PlayableHandle self, out PlayableGraph graph);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetInputCount_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetInputCount_Injected(ref PlayableHandle self, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetOutputCount_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetOutputCount_Injected(ref PlayableHandle self, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetInputWeight_Injected(ref PlayableHandle self, ref PlayableHandle input, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetDelay_Injected(ref PlayableHandle self, double delay);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static double GetDelay_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool IsDelayed_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static double GetPreviousTime_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static object GetScriptInstance_Injected(ref PlayableHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void GetInputHandle_Injected(ref PlayableHandle self, int index, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void GetOutputHandle_Injected(ref PlayableHandle self, int index, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetInputWeightFromIndex_Injected(ref PlayableHandle self, int index, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static float GetInputWeightFromIndex_Injected(ref PlayableHandle self, int index);
    }

    public partial struct PlayableOutputHandle
    {
        internal IntPtr m_Handle;
        internal int m_Version;

        public bool IsValid() { return IsValid_Injected(ref this); }
        public Type GetPlayableOutputType() { return GetPlayableOutputType_Injected(ref this); }
        public Object GetReferenceObject() { return GetReferenceObject_Injected(ref this); }
        public void SetReferenceObject(Object target) { SetReferenceObject_Injected(ref this, target); }
        public PlayableHandle GetSourcePlayable() { PlayableHandle handle; GetSourcePlayable_Injected(ref this, out handle); return handle; }
        public void SetSourcePlayable(PlayableHandle source) { SetSourcePlayable_Injected(ref this, ref source); }
        public int GetSourceInputPort() { return GetSourceInputPort_Injected(ref this); }
        public void SetSourceInputPort(int port) { SetSourceInputPort_Injected(ref this, port); }
        public float GetWeight() { return GetWeight_Injected(ref this); }
        public void SetWeight(float weight) { SetWeight_Injected(ref this, weight); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool IsValid_Injected(ref PlayableOutputHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static Type GetPlayableOutputType_Injected(ref PlayableOutputHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static Object GetReferenceObject_Injected(ref PlayableOutputHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetReferenceObject_Injected(ref PlayableOutputHandle self, Object target);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void GetSourcePlayable_Injected(ref PlayableOutputHandle self, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetSourcePlayable_Injected(ref PlayableOutputHandle self, ref PlayableHandle source);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetSourceInputPort_Injected(ref PlayableOutputHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetSourceInputPort_Injected(ref PlayableOutputHandle self, int port);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static float GetWeight_Injected(ref PlayableOutputHandle self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetWeight_Injected(ref PlayableOutputHandle self, float weight);
    }

    public struct PlayableGraph
    {
        internal IntPtr m_Handle;
        internal int m_Version;

        public static PlayableGraph Create() { PlayableGraph graph; Create_Injected(out graph); return graph; }
        public void Destroy() { Destroy_Injected(ref this); }
        public bool IsValid() { return IsValid_Injected(ref this); }
        public bool IsPlaying() { return IsPlaying_Injected(ref this); }
        public bool IsDone() { return IsDone_Injected(ref this); }
        public void Play() { Play_Injected(ref this); }
        public void Stop() { Stop_Injected(ref this); }
        public void Evaluate() { Evaluate_Injected(ref this, 0.0f); }
        public void Evaluate(float deltaTime) { Evaluate_Injected(ref this, deltaTime); }
        public DirectorUpdateMode GetTimeUpdateMode() { return (DirectorUpdateMode)GetTimeUpdateMode_Injected(ref this); }
        public void SetTimeUpdateMode(DirectorUpdateMode value) { SetTimeUpdateMode_Injected(ref this, (int)value); }
        public object GetResolver() { return GetResolver_Injected(ref this); }
        public void SetResolver(object value) { SetResolver_Injected(ref this, value); }
        public int GetPlayableCount() { return GetPlayableCount_Injected(ref this); }
        public int GetRootPlayableCount() { return GetRootPlayableCount_Injected(ref this); }
        public int GetOutputCount() { return GetOutputCount_Injected(ref this); }
        public int GetOutputCountByType(Type type) { return GetOutputCountByTypeInternal_Injected(ref this, type); }
        public PlayableHandle CreatePlayableHandle() { PlayableHandle handle; CreatePlayableHandle_Injected(ref this, out handle); return handle; }
        public PlayableOutputHandle CreateScriptOutput(string name)
        {
            PlayableOutputHandle handle = new PlayableOutputHandle();
            CreateScriptOutputInternal_Injected(ref this, name, out handle);
            return handle;
        }
        public PlayableHandle GetRootPlayable(int index) { PlayableHandle handle; GetRootPlayableInternal_Injected(ref this, index, out handle); return handle; }
        public void DestroyOutput(PlayableOutputHandle output) { DestroyOutputInternal_Injected(ref this, ref output); }
        public bool GetOutput(int index, out PlayableOutputHandle output)
        {
            output = new PlayableOutputHandle();
            return GetOutputInternal_Injected(ref this, index, out output);
        }
        public bool Connect(PlayableHandle source, int sourceOutputPort, PlayableHandle destination, int destinationInputPort)
        {
            return ConnectInternal_Injected(ref this, ref source, sourceOutputPort, ref destination, destinationInputPort);
        }
        public void Disconnect(PlayableHandle input, int inputPort) { DisconnectInternal_Injected(ref this, ref input, inputPort); }
        public void DestroyPlayable(PlayableHandle playable) { DestroyPlayableInternal_Injected(ref this, ref playable); }
        public void DestroySubgraph(PlayableHandle playable) { DestroySubgraphInternal_Injected(ref this, ref playable); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static void Create_Injected(out PlayableGraph graph);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void Destroy_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool IsValid_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool IsPlaying_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool IsDone_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void Play_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void Stop_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void Evaluate_Injected(ref PlayableGraph self, float deltaTime);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetTimeUpdateMode_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetTimeUpdateMode_Injected(ref PlayableGraph self, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static object GetResolver_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetResolver_Injected(ref PlayableGraph self, object value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetPlayableCount_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetRootPlayableCount_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetOutputCount_Injected(ref PlayableGraph self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void CreatePlayableHandle_Injected(ref PlayableGraph self, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool CreateScriptOutputInternal_Injected(ref PlayableGraph self, string name, out PlayableOutputHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void GetRootPlayableInternal_Injected(ref PlayableGraph self, int index, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void DestroyOutputInternal_Injected(ref PlayableGraph self, ref PlayableOutputHandle output);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool GetOutputInternal_Injected(ref PlayableGraph self, int index, out PlayableOutputHandle output);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetOutputCountByTypeInternal_Injected(ref PlayableGraph self, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool GetOutputByTypeInternal_Injected(ref PlayableGraph self, Type type, int index, out PlayableOutputHandle output);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool ConnectInternal_Injected(ref PlayableGraph self, ref PlayableHandle source, int sourceOutputPort, ref PlayableHandle destination, int destinationInputPort);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void DisconnectInternal_Injected(ref PlayableGraph self, ref PlayableHandle playable, int inputPort);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void DestroyPlayableInternal_Injected(ref PlayableGraph self, ref PlayableHandle playable);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void DestroySubgraphInternal_Injected(ref PlayableGraph self, ref PlayableHandle playable);
    }
}
