// The download and upload handlers scripts attach to a request. Each keeps its native
// handler's pointer in its first field; Dispose (or the finalizer) releases it.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using QuarnEngine;

namespace QuarnEngine.Networking
{
    [StructLayout(LayoutKind.Sequential)]
    public class DownloadHandler : IDisposable
    {
        internal IntPtr m_Ptr;

        internal DownloadHandler() {}

        ~DownloadHandler() { Dispose(); }

        public void Dispose()
        {
            if (m_Ptr != IntPtr.Zero)
            {
                Release();
                m_Ptr = IntPtr.Zero;
            }
            GC.SuppressFinalize(this);
        }

        public bool isDone { get { return IsDone(); } }
        public byte[] data { get { return GetData(); } }
        public string text { get { return GetText(); } }
        public string contentType { get { return GetContentType(); } }

        protected virtual byte[] GetData() { return null; }

        protected virtual string GetText()
        {
            byte[] bytes = GetData();
            return bytes != null && bytes.Length > 0 ? Encoding.UTF8.GetString(bytes) : "";
        }

        // A script handler's overrides; the native side calls them on the main thread.
        protected virtual bool ReceiveData(byte[] data, int dataLength) { return true; }
        protected virtual void ReceiveContentLength(int contentLength) {}
        protected virtual void CompleteContent() {}
        protected virtual float GetProgress() { return 0.0f; }

        internal static byte[] GetCheckedData(DownloadHandler handler) { return InternalGetByteArray(handler); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Release();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsDone();
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetContentType();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern byte[] InternalGetByteArray(DownloadHandler handler);
    }

    // The whole body in memory, read once the request is done.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class DownloadHandlerBuffer : DownloadHandler
    {
        public DownloadHandlerBuffer() { m_Ptr = Create(this); }

        protected override byte[] GetData() { return InternalGetByteArray(this); }

        public static string GetContent(QuarnWebRequest www) { return www.downloadHandler.text; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr Create(DownloadHandlerBuffer obj);
    }

    // The body piece by piece through a script's overrides.
    [StructLayout(LayoutKind.Sequential)]
    public class DownloadHandlerScript : DownloadHandler
    {
        public DownloadHandlerScript() { m_Ptr = Create(this); }

        public DownloadHandlerScript(byte[] preallocatedBuffer)
        {
            if (preallocatedBuffer == null || preallocatedBuffer.Length < 1)
                throw new ArgumentException("Cannot create a preallocated-buffer DownloadHandlerScript backed by a null or zero-length array");
            m_Ptr = Create(this);
            SetPreallocatedBuffer(preallocatedBuffer);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr Create(DownloadHandlerScript obj);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetPreallocatedBuffer(byte[] buffer);
    }

    // The body streamed into a file.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class DownloadHandlerFile : DownloadHandler
    {
        public DownloadHandlerFile(string path) { m_Ptr = Create(this, path); }

        protected override byte[] GetData() { throw new NotSupportedException("Raw data access is not supported"); }
        protected override string GetText() { throw new NotSupportedException("String access is not supported"); }


        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr Create(DownloadHandlerFile obj, string path);
    }

    // The body fed as it arrives into an asset bundle load; the cached form keeps the
    // bundle in the bundle cache under its name and version and, when that version is
    // there already, loads it from the cache without a transfer.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class DownloadHandlerAssetBundle : DownloadHandler
    {
        public DownloadHandlerAssetBundle(string url, uint crc) { m_Ptr = Create(this, url, crc); }
        public DownloadHandlerAssetBundle(string url, Hash128 hash, uint crc) { m_Ptr = CreateCached_Injected(this, url, "", ref hash, crc); }
        public DownloadHandlerAssetBundle(string url, string name, Hash128 hash, uint crc) { m_Ptr = CreateCached_Injected(this, url, name, ref hash, crc); }

        protected override byte[] GetData() { throw new NotSupportedException("Raw data access is not supported for asset bundles"); }
        protected override string GetText() { throw new NotSupportedException("String access is not supported for asset bundles"); }


        public static AssetBundle GetContent(QuarnWebRequest www)
        {
            DownloadHandlerAssetBundle handler = www.downloadHandler as DownloadHandlerAssetBundle;
            return handler != null ? handler.assetBundle : null;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr Create(DownloadHandlerAssetBundle obj, string url, uint crc);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern IntPtr CreateCached_Injected(DownloadHandlerAssetBundle obj, string url, string name, ref Hash128 hash, uint crc);
    }

    // The body decoded into a texture (PNG or JPG; anything else gives an 8 x 8
    // placeholder), finished on the main thread when the request completes.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class DownloadHandlerTexture : DownloadHandler
    {
        public DownloadHandlerTexture() : this(true) {}
        public DownloadHandlerTexture(bool readable) { m_Ptr = Create(this, readable); }

        protected override byte[] GetData() { return InternalGetByteArray(this); }

        public Texture2D texture { get { return InternalGetTextureNative(); } }

        public static Texture2D GetContent(QuarnWebRequest www)
        {
            DownloadHandlerTexture handler = www.downloadHandler as DownloadHandlerTexture;
            return handler != null ? handler.texture : null;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr Create(DownloadHandlerTexture obj, bool readable);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Texture2D InternalGetTextureNative();
    }

    // The body as an audio clip, made at the first read of audioClip (it may play while
    // the body still arrives). audioType 0 takes the type from the URL.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class DownloadHandlerAudioClip : DownloadHandler
    {
        public DownloadHandlerAudioClip(string url, int audioType) { m_Ptr = Create(this, url, audioType); }

        protected override byte[] GetData() { return InternalGetByteArray(this); }


        public static AudioClip GetContent(QuarnWebRequest www)
        {
            DownloadHandlerAudioClip handler = www.downloadHandler as DownloadHandlerAudioClip;
            return handler != null ? handler.audioClip : null;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr Create(DownloadHandlerAudioClip obj, string url, int audioType);
    }

    // The body as a movie texture, made at the first read of movieTexture.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class DownloadHandlerMovieTexture : DownloadHandler
    {
        public DownloadHandlerMovieTexture() { m_Ptr = Create(this); }

        protected override byte[] GetData() { return InternalGetByteArray(this); }


        public static MovieTexture GetContent(QuarnWebRequest www)
        {
            DownloadHandlerMovieTexture handler = www.downloadHandler as DownloadHandlerMovieTexture;
            return handler != null ? handler.movieTexture : null;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr Create(DownloadHandlerMovieTexture obj);
    }

    // The legacy calls: a new clip or movie over any download handler at every call.
    public static class WebRequestWWW
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern AudioClip InternalCreateAudioClipUsingDH(DownloadHandler dh, string url, bool stream, bool compressed, int audioType);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern MovieTexture InternalCreateMovieTextureUsingDH(DownloadHandler dh);
    }

    [StructLayout(LayoutKind.Sequential)]
    public class UploadHandler : IDisposable
    {
        internal IntPtr m_Ptr;

        internal UploadHandler() {}

        ~UploadHandler() { Dispose(); }

        public void Dispose()
        {
            if (m_Ptr != IntPtr.Zero)
            {
                Release();
                m_Ptr = IntPtr.Zero;
            }
            GC.SuppressFinalize(this);
        }

        public byte[] data { get { return GetData(); } }
        public string contentType { get { return GetContentType(); } set { SetContentType(value); } }
        public float progress { get { return GetProgress(); } }

        internal virtual byte[] GetData() { return null; }
        internal virtual string GetContentType() { return "text/plain"; }
        internal virtual void SetContentType(string newContentType) {}
        internal virtual float GetProgress() { return 0.5f; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Release();
    }

    // A private copy of the bytes given.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class UploadHandlerRaw : UploadHandler
    {
        public UploadHandlerRaw(byte[] data)
        {
            if (data != null && data.Length == 0)
                throw new ArgumentException("Cannot create a data handler without payload data");
            m_Ptr = Create(this, data);
        }

        internal override byte[] GetData() { return InternalGetData(); }
        internal override string GetContentType() { return InternalGetContentType(); }
        internal override void SetContentType(string newContentType) { InternalSetContentType(newContentType); }
        internal override float GetProgress() { return InternalGetProgress(); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr Create(UploadHandlerRaw self, byte[] data);
        [MethodImpl(MethodImplOptions.InternalCall)] extern string InternalGetContentType();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalSetContentType(string newContentType);
        [MethodImpl(MethodImplOptions.InternalCall)] extern byte[] InternalGetData();
        [MethodImpl(MethodImplOptions.InternalCall)] extern float InternalGetProgress();
    }
}

namespace QuarnEngineInternal
{
    // Redirect resolution for the native pipeline: a "Location" is resolved against the
    // URL that answered with it (RFC 3986 reference resolution), so relative locations
    // stay on that server; a fragment of the original URL is kept when the location
    // has none.
    public static class WebRequestUtils
    {
        public static string RedirectTo(string baseUri, string redirectUri)
        {
            string fragment = FragmentOf(baseUri);
            string target = Resolve(StripFragment(baseUri), redirectUri);
            if (FragmentOf(target).Length == 0 && fragment.Length > 0)
                target += fragment;
            return target;
        }

        static string FragmentOf(string uri)
        {
            int hash = uri.IndexOf('#');
            return hash >= 0 ? uri.Substring(hash) : "";
        }

        static string StripFragment(string uri)
        {
            int hash = uri.IndexOf('#');
            return hash >= 0 ? uri.Substring(0, hash) : uri;
        }

        static bool HasScheme(string uri)
        {
            int colon = uri.IndexOf(':');
            if (colon <= 0)
                return false;
            for (int i = 0; i < colon; ++i)
            {
                char c = uri[i];
                bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
                    return false;
            }
            return true;
        }

        static string Resolve(string baseUri, string reference)
        {
            if (HasScheme(reference))
                return Normalize(reference);
            int schemeEnd = baseUri.IndexOf("://");
            if (schemeEnd < 0)
                return reference;
            string scheme = baseUri.Substring(0, schemeEnd + 1);
            int pathStart = baseUri.IndexOf('/', schemeEnd + 3);
            string authority = pathStart >= 0 ? baseUri.Substring(schemeEnd + 3, pathStart - schemeEnd - 3) : baseUri.Substring(schemeEnd + 3);
            string rest = pathStart >= 0 ? baseUri.Substring(pathStart) : "/";
            int query = rest.IndexOf('?');
            string basePath = query >= 0 ? rest.Substring(0, query) : rest;
            string baseQuery = query >= 0 ? rest.Substring(query) : "";
            if (reference.StartsWith("//"))
                return Normalize(scheme + reference);
            if (reference.Length == 0)
                return Normalize(scheme + "//" + authority + basePath + baseQuery);
            if (reference[0] == '?')
                return Normalize(scheme + "//" + authority + basePath + reference);
            string path;
            if (reference[0] == '/')
                path = reference;
            else
                path = basePath.Substring(0, basePath.LastIndexOf('/') + 1) + reference;
            return Normalize(scheme + "//" + authority + path);
        }

        // Removes "." and ".." segments and a port that is the scheme's default.
        static string Normalize(string uri)
        {
            int schemeEnd = uri.IndexOf("://");
            if (schemeEnd < 0)
                return uri;
            string scheme = uri.Substring(0, schemeEnd).ToLowerInvariant();
            int pathStart = uri.IndexOf('/', schemeEnd + 3);
            string authority = pathStart >= 0 ? uri.Substring(schemeEnd + 3, pathStart - schemeEnd - 3) : uri.Substring(schemeEnd + 3);
            string rest = pathStart >= 0 ? uri.Substring(pathStart) : "/";
            if ((scheme == "http" && authority.EndsWith(":80")) || (scheme == "https" && authority.EndsWith(":443")))
                authority = authority.Substring(0, authority.LastIndexOf(':'));
            int tail = rest.IndexOfAny(new char[] { '?', '#' });
            string path = tail >= 0 ? rest.Substring(0, tail) : rest;
            string suffix = tail >= 0 ? rest.Substring(tail) : "";
            string[] segments = path.Split('/');
            System.Collections.Generic.List<string> kept = new System.Collections.Generic.List<string>();
            for (int i = 1; i < segments.Length; ++i)
            {
                string segment = segments[i];
                bool last = i == segments.Length - 1;
                if (segment == ".")
                {
                    if (last)
                        kept.Add("");
                }
                else if (segment == "..")
                {
                    if (kept.Count > 0)
                        kept.RemoveAt(kept.Count - 1);
                    if (last)
                        kept.Add("");
                }
                else
                    kept.Add(segment);
            }
            return scheme + "://" + authority + "/" + string.Join("/", kept.ToArray()) + suffix;
        }
    }
}
