// Script-side cases of the web request tests: what scripts see of requests and
// handlers, as text the native tests compare.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using QuarnEngine;
using QuarnEngine.Networking;

namespace QuarnTests
{
    // Records every piece it is handed.
    public class RecordingHandler : DownloadHandlerScript
    {
        public MemoryStream body = new MemoryStream();
        public int pieces;
        public int largestPiece;
        public int contentLength = -1;
        public int completions;
        public bool sameArray = true;
        public int refuseAfter = -1;
        byte[] m_Last;

        public RecordingHandler() {}
        public RecordingHandler(byte[] buffer) : base(buffer) {}

        protected override bool ReceiveData(byte[] data, int dataLength)
        {
            if (m_Last != null && !ReferenceEquals(m_Last, data))
                sameArray = false;
            m_Last = data;
            if (refuseAfter >= 0 && pieces >= refuseAfter)
                return false;
            ++pieces;
            largestPiece = Math.Max(largestPiece, dataLength);
            body.Write(data, 0, dataLength);
            return true;
        }

        protected override void ReceiveContentLength(int length) { contentLength = length; }
        protected override void CompleteContent() { ++completions; }
        protected override float GetProgress() { return 7.0f; }

        public string Summary()
        {
            // Pieces are at most one ring block (1 MiB); how the body splits depends on
            // how fast it arrives, so only that bound is shown above 1 MiB.
            string largest = largestPiece <= 1048576 && body.Length > 1048576 ? "<=1MiB" : largestPiece.ToString();
            // A refusing handler may stop before the length was announced.
            string length = refuseAfter >= 0 ? "any" : contentLength.ToString();
            return string.Format("bytes={0} largest={1} length={2} completions={3} same={4} progress={5}",
                body.Length, largest, length, completions, sameArray, GetProgress() > 1 ? 1.0f : 0.0f);
        }
    }

    public static class WebRequestProbe
    {
        static string Outcome(Func<string> call)
        {
            try
            {
                return "ok:" + call();
            }
            catch (ArgumentNullException e)
            {
                return "null:" + e.ParamName;
            }
            catch (Exception e)
            {
                return e.GetType().Name + ":" + e.Message;
            }
        }

        // Every call on a released request or handler.
        public static string DisposedCalls()
        {
            QuarnWebRequest request = new QuarnWebRequest("http://127.0.0.1/");
            request.Dispose();
            DownloadHandlerBuffer buffer = new DownloadHandlerBuffer();
            buffer.Dispose();
            UploadHandlerRaw upload = new UploadHandlerRaw(new byte[] { 1 });
            upload.Dispose();
            List<string> seen = new List<string>();
            seen.Add(Outcome(() => request.url));
            seen.Add(Outcome(() => { request.url = "http://x/"; return ""; }));
            seen.Add(Outcome(() => request.isDone.ToString()));
            seen.Add(Outcome(() => { request.Abort(); return ""; }));
            seen.Add(Outcome(() => { request.SendWebRequest(); return ""; }));
            seen.Add(Outcome(() => buffer.isDone.ToString()));
            seen.Add(Outcome(() => buffer.contentType));
            seen.Add(Outcome(() => upload.contentType));
            seen.Add(Outcome(() => buffer.data.Length.ToString()));
            seen.Add(Outcome(() => new DownloadHandlerFile(null).isDone.ToString()));
            return string.Join("|", seen.ToArray());
        }

        // The request's own state through its getters before and after it is sent.
        public static QuarnWebRequest Start(string url, int handlerKind)
        {
            QuarnWebRequest request = new QuarnWebRequest(url);
            if (handlerKind == 0)
                request.downloadHandler = new DownloadHandlerBuffer();
            else if (handlerKind == 1)
                request.downloadHandler = new RecordingHandler();
            else if (handlerKind == 2)
                request.downloadHandler = new RecordingHandler(new byte[100]);
            else if (handlerKind == 3)
            {
                RecordingHandler refusing = new RecordingHandler();
                refusing.refuseAfter = 0;
                request.downloadHandler = refusing;
            }
            else if (handlerKind == 4)
                request.downloadHandler = new DownloadHandlerTexture(false);
            request.SetRequestHeader("X-Probe", "1");
            request.SendWebRequest();
            if (handlerKind == 4)
                s_EarlyTexture = Outcome(() => (((DownloadHandlerTexture)request.downloadHandler).texture != null).ToString());
            return request;
        }

        public static string Finished(QuarnWebRequest request)
        {
            string text = string.Format("done={0} code={1} net={2} http={3} error={4} header={5} keys={6}",
                request.isDone, request.responseCode, request.isNetworkError, request.isHttpError,
                request.error ?? "null", request.GetResponseHeader("X-Answer") ?? "null",
                string.Join(",", Keys(request)));
            RecordingHandler script = request.downloadHandler as RecordingHandler;
            DownloadHandlerTexture texture = request.downloadHandler as DownloadHandlerTexture;
            if (script != null)
                text += " " + script.Summary();
            else if (texture != null)
            {
                Texture2D image = DownloadHandlerTexture.GetContent(request);
                text += string.Format(" early={0} texture={1}x{2} same={3}", s_EarlyTexture, image.width, image.height,
                    ReferenceEquals(image, texture.texture));
                QuarnEngine.Object.DestroyImmediate(image);
            }
            else if (request.downloadHandler != null)
                text += " body=" + request.downloadHandler.text;
            request.Dispose();
            return text;
        }

        static string s_EarlyTexture = "";

        // The texture, audio and legacy calls on released or missing handlers.
        public static string DisposedAssetCalls()
        {
            DownloadHandlerTexture texture = new DownloadHandlerTexture();
            texture.Dispose();
            DownloadHandlerAudioClip clip = new DownloadHandlerAudioClip("http://127.0.0.1/a.wav", 0);
            clip.Dispose();
            DownloadHandlerMovieTexture movie = new DownloadHandlerMovieTexture();
            movie.Dispose();
            List<string> seen = new List<string>();
            seen.Add(Outcome(() => (texture.texture != null).ToString()));
            seen.Add(Outcome(() => (clip.audioClip != null).ToString()));
            seen.Add(Outcome(() => (movie.movieTexture != null).ToString()));
            seen.Add(Outcome(() => (WebRequestWWW.InternalCreateAudioClipUsingDH(null, "u", false, false, 0) != null).ToString()));
            seen.Add(Outcome(() => (WebRequestWWW.InternalCreateMovieTextureUsingDH(clip) != null).ToString()));
            return string.Join("|", seen.ToArray());
        }

        static string[] Keys(QuarnWebRequest request)
        {
            Dictionary<string, string> headers = request.GetResponseHeaders();
            if (headers == null)
                return new string[0];
            List<string> names = new List<string>(headers.Keys);
            names.Sort(StringComparer.Ordinal);
            return names.ToArray();
        }

        // The setters of a running request refuse with the text of 31; use100Continue
        // still changes.
        public static string SettersWhileRunning(QuarnWebRequest request)
        {
            List<string> seen = new List<string>();
            seen.Add(Outcome(() => { request.url = "http://127.0.0.1/other"; return ""; }));
            seen.Add(Outcome(() => { request.method = "POST"; return ""; }));
            seen.Add(Outcome(() => { request.chunkedTransfer = true; return ""; }));
            seen.Add(Outcome(() => { request.timeout = 3; return ""; }));
            seen.Add(Outcome(() => { request.SetRequestHeader("X-Late", "1"); return ""; }));
            seen.Add(Outcome(() => { request.downloadHandler = null; return ""; }));
            request.use100Continue = false;
            seen.Add(Outcome(() => request.use100Continue.ToString()));
            seen.Add(Outcome(() => { request.SendWebRequest(); return ""; }));
            return string.Join("|", seen.ToArray());
        }

        public static string Before()
        {
            QuarnWebRequest request = new QuarnWebRequest("http://127.0.0.1/");
            string text = string.Format("header={0} keys={1} code={2} modifiable={3} limit={4}",
                request.GetResponseHeader("X-Answer") ?? "null", Keys(request).Length, request.responseCode,
                request.isModifiable, request.redirectLimit);
            text += " " + Outcome(() => { request.redirectLimit = 129; return ""; });
            request.Dispose();
            return text;
        }

        // A handler given an empty buffer through the native call directly.
        public static RecordingHandler WithEmptyBuffer()
        {
            RecordingHandler handler = new RecordingHandler();
            MethodInfo set = typeof(DownloadHandlerScript).GetMethod("SetPreallocatedBuffer", BindingFlags.Instance | BindingFlags.NonPublic);
            set.Invoke(handler, new object[] { new byte[0] });
            return handler;
        }

        public static DownloadHandlerBuffer NewBuffer() { return new DownloadHandlerBuffer(); }

        // The length of the handler's data, or the exception reading it raised.
        public static string DataOf(DownloadHandlerBuffer handler)
        {
            return Outcome(() => handler.data.Length.ToString());
        }

        public static string ErrorStrings()
        {
            return string.Format("{0}|{1}|{2}", QuarnWebRequest.GetWebErrorString(0) ?? "null",
                QuarnWebRequest.GetWebErrorString(1) ?? "null", QuarnWebRequest.GetWebErrorString(39) ?? "null");
        }
    }
}
