// Offline, frame-locked capture of the mixed audio output: between Start and Stop the
// sound no longer plays on the device; each frame Render pulls the samples that the
// capture frame needs (GetSampleCountForCaptureFrame per channel) as floats.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public static class AudioRenderer
    {
        public static bool Start() { return Internal_AudioRenderer_Start(); }
        public static bool Stop() { return Internal_AudioRenderer_Stop(); }
        public static int GetSampleCountForCaptureFrame() { return Internal_AudioRenderer_GetSampleCountForCaptureFrame(); }
        public static bool Render(float[] buffer) { return Internal_AudioRenderer_Render(buffer, buffer != null ? buffer.Length : 0); }
        internal static bool AddMixerGroupSink(Object mixerGroup, float[] buffer, bool excludeFromMix)
        {
            return Internal_AudioRenderer_AddMixerGroupSink(mixerGroup, buffer, buffer != null ? buffer.Length : 0, excludeFromMix);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Internal_AudioRenderer_Start();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Internal_AudioRenderer_Stop();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_AudioRenderer_GetSampleCountForCaptureFrame();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Internal_AudioRenderer_AddMixerGroupSink(Object mixerGroup, float[] buffer, int length, bool excludeFromMix);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Internal_AudioRenderer_Render(float[] buffer, int length);
    }
}
