// The listener as scripts see it: the listener-wide volume and pause, its velocity
// update mode, what the whole output sounds like, and the spatializer's extension
// properties.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed partial class AudioListener : AudioBehaviour
    {

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetOutputDataHelper(float[] samples, int channel);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpectrumDataHelper(float[] samples, int channel, int window);
        public static void GetOutputData(float[] samples, int channel) { GetOutputDataHelper(samples, channel); }
        public static void GetSpectrumData(float[] samples, int channel, int window) { GetSpectrumDataHelper(samples, channel, window); }

        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int GetNumExtensionProperties();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension(AudioListener self, ref PropertyName extensionName);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ReadExtensionName(AudioListener self, int index, out PropertyName value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ReadExtensionPropertyName(AudioListener self, int index, out PropertyName value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern float ReadExtensionPropertyValue(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float INTERNAL_CALL_ReadExtensionProperty(AudioListener self, ref PropertyName extensionName, ref PropertyName propertyName);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ClearExtensionProperties(AudioListener self, ref PropertyName extensionName);
        internal int GetNumExtensionPropertiesForThisExtension(PropertyName extensionName) { return INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension(this, ref extensionName); }
        internal PropertyName ReadExtensionName(int index) { PropertyName name; INTERNAL_CALL_ReadExtensionName(this, index, out name); return name; }
        internal PropertyName ReadExtensionPropertyName(int index) { PropertyName name; INTERNAL_CALL_ReadExtensionPropertyName(this, index, out name); return name; }
        internal float ReadExtensionProperty(PropertyName extensionName, PropertyName propertyName) { return INTERNAL_CALL_ReadExtensionProperty(this, ref extensionName, ref propertyName); }
        internal void ClearExtensionProperties(PropertyName extensionName) { INTERNAL_CALL_ClearExtensionProperties(this, ref extensionName); }
    }

    // The spatializer extensions' way to the active listener.
    internal static class AudioExtensionManager
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern AudioListener GetAudioListener();
    }
}
