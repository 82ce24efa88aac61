// The audio source as scripts see them: its settings and playback through the
// module's internal calls. The removed volume settings stay for old scripts and only
// report that they are gone.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // The curves GetCustomCurve and SetCustomCurve reach.
    public enum AudioSourceCurveType
    {
        CustomRolloff = 0,
        SpatialBlend = 1,
        ReverbZoneMix = 2,
        Spread = 3,
    }

    public sealed partial class AudioSource : AudioBehaviour
    {
        internal extern bool spatializeInternal { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public bool spatialize { get { return spatializeInternal; } set { spatializeInternal = value; } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Pause(AudioSource self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_UnPause(AudioSource self);
        public void Pause() { INTERNAL_CALL_Pause(this); }
        public void UnPause() { INTERNAL_CALL_UnPause(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Stop();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetScheduledStartTime(double time);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetScheduledEndTime(double time);

        // The delay counts samples at 44100 Hz.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Play(ulong delay);
        public void Play() { Play(0UL); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void PlayDelayed(float delay);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void PlayScheduled(double time);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void PlayOneShotHelper(AudioClip clip, float volumeScale);
        public void PlayOneShot(AudioClip clip) { PlayOneShotHelper(clip, 1.0f); }
        public void PlayOneShot(AudioClip clip, float volumeScale) { PlayOneShotHelper(clip, volumeScale); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetSpatializerFloat(int index, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetSpatializerFloat(int index, out float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetAmbisonicDecoderFloat(int index, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetAmbisonicDecoderFloat(int index, out float value);

        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetOutputDataHelper(float[] samples, int channel);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetSpectrumDataHelper(float[] samples, int channel, int window);
        public void GetOutputData(float[] samples, int channel) { GetOutputDataHelper(samples, channel); }
        public void GetSpectrumData(float[] samples, int channel, int window) { GetSpectrumDataHelper(samples, channel, window); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimationCurve GetCustomCurve(AudioSourceCurveType type);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCustomCurve(AudioSourceCurveType type, AnimationCurve curve);

        // The spatializer's extension properties, with names as interned ids.
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int GetNumExtensionProperties();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension(AudioSource self, ref PropertyName extensionName);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ReadExtensionName(AudioSource self, int index, out PropertyName value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ReadExtensionPropertyName(AudioSource self, int index, out PropertyName value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern float ReadExtensionPropertyValue(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float INTERNAL_CALL_ReadExtensionProperty(AudioSource self, ref PropertyName extensionName, ref PropertyName propertyName);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ClearExtensionProperties(AudioSource self, ref PropertyName extensionName);
        internal int GetNumExtensionPropertiesForThisExtension(PropertyName extensionName) { return INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension(this, ref extensionName); }
        internal PropertyName ReadExtensionName(int index) { PropertyName name; INTERNAL_CALL_ReadExtensionName(this, index, out name); return name; }
        internal PropertyName ReadExtensionPropertyName(int index) { PropertyName name; INTERNAL_CALL_ReadExtensionPropertyName(this, index, out name); return name; }
        internal float ReadExtensionProperty(PropertyName extensionName, PropertyName propertyName) { return INTERNAL_CALL_ReadExtensionProperty(this, ref extensionName, ref propertyName); }
        internal void ClearExtensionProperties(PropertyName extensionName) { INTERNAL_CALL_ClearExtensionProperties(this, ref extensionName); }
    }
}
