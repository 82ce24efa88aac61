// Textures as scripts make and change them: sampler settings, pixels of a Texture2D,
// render textures and the active render target.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using QuarnEngine.Rendering;

namespace QuarnEngine
{
    public partial class Texture
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGlobalAnisotropicFilteringLimits(int forcedMin, int globalMax);

        public int width { get { return Internal_GetWidth(this); } }
        public int height { get { return Internal_GetHeight(this); } }
        public int dimension { get { return Internal_GetDimension(this); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetWidth(Texture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetHeight(Texture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetDimension(Texture texture);
        public Vector2 texelSize { get { Vector2 value; INTERNAL_get_texelSize(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_texelSize(out Vector2 value);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern IntPtr GetNativeTextureID();
        public IntPtr GetNativeTexturePtr() { IntPtr value; INTERNAL_CALL_GetNativeTexturePtr(this, out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetNativeTexturePtr(Texture self, out IntPtr value);
    }

    public partial class Texture2D
    {
        public Texture2D(int width, int height) { Internal_Create(this, width, height, 4, true, false, IntPtr.Zero); }
        public Texture2D(int width, int height, int format, bool mipmap) { Internal_Create(this, width, height, format, mipmap, false, IntPtr.Zero); }
        public Texture2D(int width, int height, int format, bool mipmap, bool linear) { Internal_Create(this, width, height, format, mipmap, linear, IntPtr.Zero); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(Texture2D self, int width, int height, int format, bool mipmap, bool linear, IntPtr nativeTex);


        public void SetPixel(int x, int y, Color color) { INTERNAL_CALL_SetPixel(this, x, y, ref color); }
        public Color GetPixel(int x, int y) { Color value; INTERNAL_CALL_GetPixel(this, x, y, out value); return value; }
        public Color GetPixelBilinear(float u, float v) { Color value; INTERNAL_CALL_GetPixelBilinear(this, u, v, out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetPixel(Texture2D self, int x, int y, ref Color color);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetPixel(Texture2D self, int x, int y, out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetPixelBilinear(Texture2D self, float u, float v, out Color value);

        public void SetPixels(Color[] colors) { SetPixels(colors, 0); }
        public void SetPixels(Color[] colors, int miplevel)
        {
            int w = Math.Max(1, width >> miplevel);
            int h = Math.Max(1, height >> miplevel);
            SetPixels(0, 0, w, h, colors, miplevel);
        }
        public void SetPixels(int x, int y, int blockWidth, int blockHeight, Color[] colors) { SetPixels(x, y, blockWidth, blockHeight, colors, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels(int x, int y, int blockWidth, int blockHeight, Color[] colors, int miplevel);
        public Color[] GetPixels() { return GetPixels(0); }
        public Color[] GetPixels(int miplevel)
        {
            int w = Math.Max(1, width >> miplevel);
            int h = Math.Max(1, height >> miplevel);
            return GetPixels(0, 0, w, h, miplevel);
        }
        public Color[] GetPixels(int x, int y, int blockWidth, int blockHeight) { return GetPixels(x, y, blockWidth, blockHeight, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color[] GetPixels(int x, int y, int blockWidth, int blockHeight, int miplevel);

        public void SetPixels32(Color32[] colors) { SetAllPixels32(colors, 0); }
        public void SetPixels32(Color32[] colors, int miplevel) { SetAllPixels32(colors, miplevel); }
        public void SetPixels32(int x, int y, int blockWidth, int blockHeight, Color32[] colors) { SetBlockOfPixels32(x, y, blockWidth, blockHeight, colors, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAllPixels32(Color32[] colors, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBlockOfPixels32(int x, int y, int blockWidth, int blockHeight, Color32[] colors, int miplevel);
        public Color32[] GetPixels32() { return GetPixels32(0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(int miplevel);

        public void Apply() { Apply(true, false); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Resize(int width, int height, int format, bool hasMipMap);
        public bool Resize(int width, int height) { return Internal_ResizeWH(width, height); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool Internal_ResizeWH(int width, int height);

        public void ReadPixels(Rect source, int destX, int destY) { INTERNAL_CALL_ReadPixels(this, ref source, destX, destY, true); }
        public void ReadPixels(Rect source, int destX, int destY, bool recalculateMipMaps) { INTERNAL_CALL_ReadPixels(this, ref source, destX, destY, recalculateMipMaps); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ReadPixels(Texture2D self, ref Rect source, int destX, int destY, bool recalculateMipMaps);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern byte[] GetRawTextureData();
        public void LoadRawTextureData(byte[] data) { LoadRawTextureData_ImplArray(data); }
        public void LoadRawTextureData(IntPtr data, int size) { LoadRawTextureData_ImplPointer(data, size); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void LoadRawTextureData_ImplArray(byte[] data);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void LoadRawTextureData_ImplPointer(IntPtr data, int size);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern Rect[] PackTextures(Texture2D[] textures, int padding, int maximumAtlasSize, bool makeNoLongerReadable);
        public Rect[] PackTextures(Texture2D[] textures, int padding, int maximumAtlasSize) { return PackTextures(textures, padding, maximumAtlasSize, false); }
        public Rect[] PackTextures(Texture2D[] textures, int padding) { return PackTextures(textures, padding, 2048, false); }
        public static bool GenerateAtlas(Vector2[] sizes, int padding, int atlasSize, System.Collections.Generic.List<Rect> results)
        {
            if (sizes == null) throw new ArgumentException("sizes array can not be null");
            if (results == null) throw new ArgumentException("results list cannot be null");
            if (padding < 0) throw new ArgumentException("padding can not be negative");
            if (atlasSize <= 0) throw new ArgumentException("atlas size must be positive");
            results.Clear();
            if (sizes.Length == 0) return true;
            GenerateAtlasInternal(sizes, padding, atlasSize, results);
            return results.Count != 0;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GenerateAtlasInternal(Vector2[] sizes, int padding, int atlasSize, object resultList);
        public void Compress(bool highQuality) { INTERNAL_CALL_Compress(this, highQuality); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Compress(Texture2D self, bool highQuality);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void UpdateExternalTexture(IntPtr nativeTex);
    }

    public partial class RenderTexture
    {
        public RenderTexture(int width, int height, int depth)
        {
            Internal_CreateRenderTexture(this);
            this.width = width;
            this.height = height;
            this.depth = depth;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateRenderTexture(RenderTexture rt);

        public new int width { get { return Internal_GetWidth(this); } set { Internal_SetWidth(this, value); } }
        public new int height { get { return Internal_GetHeight(this); } set { Internal_SetHeight(this, value); } }
        public new int dimension { get { return Internal_GetDimension(this); } set { Internal_SetDimension(this, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetWidth(RenderTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetWidth(RenderTexture self, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetHeight(RenderTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetHeight(RenderTexture self, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetDimension(RenderTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetDimension(RenderTexture self, int value);
        public extern int format
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public bool Create() { return INTERNAL_CALL_Create(this); }
        public bool IsCreated() { return INTERNAL_CALL_IsCreated(this); }
        public void Release() { INTERNAL_CALL_Release(this); }
        public void DiscardContents() { INTERNAL_CALL_DiscardContents(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DiscardContents(bool discardColor, bool discardDepth);
        public void MarkRestoreExpected() { INTERNAL_CALL_MarkRestoreExpected(this); }
        public void GenerateMips() { INTERNAL_CALL_GenerateMips(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_Create(RenderTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_IsCreated(RenderTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Release(RenderTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_DiscardContents(RenderTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_MarkRestoreExpected(RenderTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GenerateMips(RenderTexture self);

        public RenderBuffer colorBuffer { get { RenderBuffer value; GetColorBuffer(out value); return value; } }
        public RenderBuffer depthBuffer { get { RenderBuffer value; GetDepthBuffer(out value); return value; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetColorBuffer(out RenderBuffer value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetDepthBuffer(out RenderBuffer value);

        internal RenderTexture() {}
        public RenderTexture(RenderTextureDescriptor desc)
        {
            Internal_CreateRenderTexture(this);
            descriptor = desc;
        }
        public static RenderTexture GetTemporary(RenderTextureDescriptor desc) { return INTERNAL_CALL_GetTemporary_Internal(ref desc); }
        public static RenderTexture GetTemporary(int width, int height, int depthBuffer = 0, int format = 7)
        {
            return GetTemporary(new RenderTextureDescriptor(width, height, format, depthBuffer));
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern RenderTexture INTERNAL_CALL_GetTemporary_Internal(ref RenderTextureDescriptor desc);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ReleaseTemporary(RenderTexture temp);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetActiveVRUsage();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SupportsStencil(RenderTexture rt);
        public extern bool isVolume
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public int vrUsage { get { return Internal_GetVRUsage(this); } set { Internal_SetVRUsage(this, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetVRUsage(RenderTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetVRUsage(RenderTexture self, int usage);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetSRGBReadWrite(bool sRGB);
        public RenderTextureDescriptor descriptor
        {
            get { RenderTextureDescriptor value; INTERNAL_CALL_GetDescriptor(this, out value); return value; }
            set { INTERNAL_CALL_SetRenderTextureDescriptor(this, ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetDescriptor(RenderTexture self, out RenderTextureDescriptor value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetRenderTextureDescriptor(RenderTexture self, ref RenderTextureDescriptor desc);
        public void ResolveAntiAliasedSurface() { Internal_ResolveAntiAliasedSurface(null); }
        public void ResolveAntiAliasedSurface(RenderTexture target) { Internal_ResolveAntiAliasedSurface(target); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_ResolveAntiAliasedSurface(RenderTexture target);
        public IntPtr GetNativeDepthBufferPtr() { IntPtr value; INTERNAL_CALL_GetNativeDepthBufferPtr(this, out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetNativeDepthBufferPtr(RenderTexture self, out IntPtr value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalShaderProperty(string propertyName);
    }

    public partial class Cubemap
    {
        public Cubemap(int size, int format, bool mipmap) { Internal_Create(this, size, format, mipmap, IntPtr.Zero); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(Cubemap self, int size, int format, bool mipmap, IntPtr nativeTex);
        public extern int format
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SmoothEdges(int smoothRegionWidthInPixels);
        public void SetPixel(int face, int x, int y, Color color) { INTERNAL_CALL_SetPixel(this, face, x, y, ref color); }
        public Color GetPixel(int face, int x, int y) { Color value; INTERNAL_CALL_GetPixel(this, face, x, y, out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetPixel(Cubemap self, int face, int x, int y, ref Color color);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetPixel(Cubemap self, int face, int x, int y, out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color[] GetPixels(int face, int miplevel);
        public Color[] GetPixels(int face) { return GetPixels(face, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels(Color[] colors, int face, int miplevel);
        public void SetPixels(Color[] colors, int face) { SetPixels(colors, face, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        public void Apply() { Apply(true, false); }
    }

    public sealed partial class Texture3D : Texture
    {
        public Texture3D(int width, int height, int depth, int format, bool mipmap) { Internal_Create(this, width, height, depth, format, mipmap); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(Texture3D self, int width, int height, int depth, int format, bool mipmap);
        public extern int depth
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color[] GetPixels(int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels(Color[] colors, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels32(Color32[] colors, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
    }

    public sealed partial class Texture2DArray : Texture
    {
        public Texture2DArray(int width, int height, int depth, int format, bool mipmap, bool linear) { Internal_Create(this, width, height, depth, format, mipmap, linear); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(Texture2DArray self, int width, int height, int depth, int format, bool mipmap, bool linear);
        public extern int depth
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color[] GetPixels(int arrayElement, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(int arrayElement, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels(Color[] colors, int arrayElement, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels32(Color32[] colors, int arrayElement, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
    }

    public sealed partial class CubemapArray : Texture
    {
        public CubemapArray(int faceSize, int cubemapCount, int format, bool mipmap, bool linear) { Internal_Create(this, faceSize, cubemapCount, format, mipmap, linear); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(CubemapArray self, int faceSize, int cubemapCount, int format, bool mipmap, bool linear);
        public extern int cubemapCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color[] GetPixels(int face, int arrayElement, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(int face, int arrayElement, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels(Color[] colors, int face, int arrayElement, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels32(Color32[] colors, int face, int arrayElement, int miplevel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
    }

    public sealed partial class SparseTexture : Texture
    {
        public SparseTexture(int width, int height, int format, int mipCount) { Internal_Create(this, width, height, format, mipCount, false); }
        public SparseTexture(int width, int height, int format, int mipCount, bool linear) { Internal_Create(this, width, height, format, mipCount, linear); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(SparseTexture self, int width, int height, int format, int mipCount, bool linear);
        public extern int tileWidth
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void UpdateTile(int tileX, int tileY, int miplevel, Color32[] data);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void UpdateTileRaw(int tileX, int tileY, int miplevel, byte[] data);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void UnloadTile(int tileX, int tileY, int miplevel);
    }

    // One zone a custom render texture redraws: 36 bytes, as the engine keeps it.
    [StructLayout(LayoutKind.Sequential)]
    public struct CustomRenderTextureUpdateZone
    {
        public Vector3 updateZoneCenter;
        public Vector3 updateZoneSize;
        public float rotation;
        public int passIndex;
        public bool needSwap;
    }

    public sealed partial class CustomRenderTexture : RenderTexture
    {
        public CustomRenderTexture(int width, int height, int format, int readWrite) : base()
        {
            Internal_CreateCustomRenderTexture(this, readWrite);
            this.width = width;
            this.height = height;
            this.format = format;
        }
        public CustomRenderTexture(int width, int height) : this(width, height, 7, 0) {}
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateCustomRenderTexture(CustomRenderTexture rt, int readWrite);
        public extern Material material
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public Color initializationColor
        {
            get { Color value; INTERNAL_get_initializationColor(out value); return value; }
            set { INTERNAL_set_initializationColor(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_initializationColor(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_initializationColor(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Initialize();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Update(int count);
        public void Update() { Update(1); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearUpdateZones();
        public void GetUpdateZones(System.Collections.Generic.List<CustomRenderTextureUpdateZone> updateZones) { GetUpdateZonesInternal(updateZones); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetUpdateZonesInternal(object updateZones);
        public void SetUpdateZones(CustomRenderTextureUpdateZone[] updateZones)
        {
            if (updateZones == null) throw new ArgumentNullException("updateZones");
            SetUpdateZonesInternal(updateZones);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetUpdateZonesInternal(CustomRenderTextureUpdateZone[] updateZones);
    }
}
