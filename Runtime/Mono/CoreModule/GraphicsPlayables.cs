// The graphics playables scripts build texture graphs with: a camera's picture, a
// material pass over textures, a mix of two textures, and the output that writes a
// graph's texture into a render texture. Each wraps its handle; the creators raise
// for an invalid graph and give null (or an invalid output) without a result.
using System.Runtime.CompilerServices;
using QuarnEngine.Playables;

namespace QuarnEngine.Experimental.Playables
{
    public class CameraPlayable
    {
        PlayableHandle m_Handle;

        CameraPlayable(PlayableHandle handle) { m_Handle = handle; }

        public static CameraPlayable Create(PlayableGraph graph, Camera camera)
        {
            PlayableHandle handle = PlayableHandle.Null;
            return InternalCreateCameraPlayable(ref graph, camera, ref handle) ? new CameraPlayable(handle) : null;
        }

        // Null unless the handle names a camera playable.
        public static CameraPlayable FromHandle(PlayableHandle handle)
        {
            return ValidateType(ref handle) ? new CameraPlayable(handle) : null;
        }

        public PlayableHandle GetHandle() { return m_Handle; }
        public Camera GetCamera() { return GetCameraInternal(ref m_Handle); }
        public void SetCamera(Camera value) { SetCameraInternal(ref m_Handle, value); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static Camera GetCameraInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetCameraInternal(ref PlayableHandle hdl, Camera camera);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool InternalCreateCameraPlayable(ref PlayableGraph graph, Camera camera, ref PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool ValidateType(ref PlayableHandle hdl);
    }

    public class MaterialEffectPlayable
    {
        PlayableHandle m_Handle;

        MaterialEffectPlayable(PlayableHandle handle) { m_Handle = handle; }

        public static MaterialEffectPlayable Create(PlayableGraph graph, Material material, int pass = -1)
        {
            PlayableHandle handle = PlayableHandle.Null;
            return InternalCreateMaterialEffectPlayable(ref graph, material, pass, ref handle) ? new MaterialEffectPlayable(handle) : null;
        }

        public static MaterialEffectPlayable FromHandle(PlayableHandle handle)
        {
            return ValidateType(ref handle) ? new MaterialEffectPlayable(handle) : null;
        }

        public PlayableHandle GetHandle() { return m_Handle; }
        public Material GetMaterial() { return GetMaterialInternal(ref m_Handle); }
        public void SetMaterial(Material value) { SetMaterialInternal(ref m_Handle, value); }
        public int GetPass() { return GetPassInternal(ref m_Handle); }
        public void SetPass(int value) { SetPassInternal(ref m_Handle, value); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static Material GetMaterialInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetMaterialInternal(ref PlayableHandle hdl, Material material);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static int GetPassInternal(ref PlayableHandle hdl);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void SetPassInternal(ref PlayableHandle hdl, int pass);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool InternalCreateMaterialEffectPlayable(ref PlayableGraph graph, Material material, int pass, ref PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool ValidateType(ref PlayableHandle hdl);
    }

    public class TextureMixerPlayable
    {
        PlayableHandle m_Handle;

        TextureMixerPlayable(PlayableHandle handle) { m_Handle = handle; }

        // A mixer with two input ports.
        public static TextureMixerPlayable Create(PlayableGraph graph)
        {
            PlayableHandle handle = PlayableHandle.Null;
            return CreateTextureMixerPlayableInternal(ref graph, ref handle) ? new TextureMixerPlayable(handle) : null;
        }

        public PlayableHandle GetHandle() { return m_Handle; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool CreateTextureMixerPlayableInternal(ref PlayableGraph graph, ref PlayableHandle handle);
    }

    public static class TexturePlayableGraphExtensions
    {
        public static TexturePlayableOutput CreateTextureOutput(this PlayableGraph graph, string name)
        {
            PlayableOutputHandle handle = new PlayableOutputHandle();
            return InternalCreateTextureOutput(ref graph, name, ref handle) ? new TexturePlayableOutput(handle) : null;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool InternalCreateTextureOutput(ref PlayableGraph graph, string name, ref PlayableOutputHandle handle);
    }

    public class TexturePlayableOutput
    {
        PlayableOutputHandle m_Handle;

        internal TexturePlayableOutput(PlayableOutputHandle handle) { m_Handle = handle; }

        public PlayableOutputHandle GetHandle() { return m_Handle; }
        public RenderTexture GetTarget() { return InternalGetTarget(ref m_Handle); }
        public void SetTarget(RenderTexture value) { InternalSetTarget(ref m_Handle, value); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern static RenderTexture InternalGetTarget(ref PlayableOutputHandle output);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void InternalSetTarget(ref PlayableOutputHandle output, RenderTexture target);
    }
}
