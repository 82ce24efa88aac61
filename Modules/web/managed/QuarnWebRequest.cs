// "QuarnEngine.QuarnWebRequestModule.dll": HTTP, HTTPS and local-file requests, their
// download and upload handlers, the async operation a sent request answers with, and
// the redirect resolution the native pipeline calls back.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

namespace QuarnEngine.Networking
{
    // The async operation of BeginWebRequest; completes on the main thread.
    [StructLayout(LayoutKind.Sequential)]
    public class QuarnWebRequestAsyncOperation : AsyncOperation
    {
        public QuarnWebRequest webRequest { get; internal set; }
    }

    // One request. The native request's pointer is the first field.
    [StructLayout(LayoutKind.Sequential)]
    public partial class QuarnWebRequest : IDisposable
    {
        internal IntPtr m_Ptr;
        internal DownloadHandler m_DownloadHandler;
        internal UploadHandler m_UploadHandler;

        public const string kHttpVerbGET = "GET";
        public const string kHttpVerbHEAD = "HEAD";
        public const string kHttpVerbPOST = "POST";
        public const string kHttpVerbPUT = "PUT";
        public const string kHttpVerbCREATE = "CREATE";
        public const string kHttpVerbDELETE = "DELETE";

        public bool disposeDownloadHandlerOnDispose { get; set; }
        public bool disposeUploadHandlerOnDispose { get; set; }

        public QuarnWebRequest()
        {
            m_Ptr = Create();
            disposeDownloadHandlerOnDispose = true;
            disposeUploadHandlerOnDispose = true;
        }

        public QuarnWebRequest(string url) : this() { this.url = url; }

        public QuarnWebRequest(string url, string method) : this(url) { this.method = method; }

        public QuarnWebRequest(string url, string method, DownloadHandler downloadHandler, UploadHandler uploadHandler) : this(url, method)
        {
            this.downloadHandler = downloadHandler;
            this.uploadHandler = uploadHandler;
        }

        ~QuarnWebRequest()
        {
            DisposeHandlers();
            InternalDestroy();
        }

        public void Dispose()
        {
            DisposeHandlers();
            InternalDestroy();
            GC.SuppressFinalize(this);
        }

        void DisposeHandlers()
        {
            if (disposeDownloadHandlerOnDispose && m_DownloadHandler != null)
                m_DownloadHandler.Dispose();
            if (disposeUploadHandlerOnDispose && m_UploadHandler != null)
                m_UploadHandler.Dispose();
            m_DownloadHandler = null;
            m_UploadHandler = null;
        }

        void InternalDestroy()
        {
            if (m_Ptr != IntPtr.Zero)
            {
                Abort();
                Release();
                m_Ptr = IntPtr.Zero;
            }
        }

        public static QuarnWebRequest Get(string uri)
        {
            return new QuarnWebRequest(uri, kHttpVerbGET, new DownloadHandlerBuffer(), null);
        }

        public static QuarnWebRequest Head(string uri)
        {
            return new QuarnWebRequest(uri, kHttpVerbHEAD);
        }

        public static QuarnWebRequest Delete(string uri)
        {
            return new QuarnWebRequest(uri, kHttpVerbDELETE);
        }

        public static QuarnWebRequest Put(string uri, byte[] bodyData)
        {
            return new QuarnWebRequest(uri, kHttpVerbPUT, new DownloadHandlerBuffer(), new UploadHandlerRaw(bodyData));
        }

        public static QuarnWebRequest Put(string uri, string bodyData)
        {
            return Put(uri, Encoding.UTF8.GetBytes(bodyData));
        }

        public static QuarnWebRequest Post(string uri, string postData)
        {
            QuarnWebRequest request = new QuarnWebRequest(uri, kHttpVerbPOST, new DownloadHandlerBuffer(), null);
            if (!string.IsNullOrEmpty(postData))
            {
                request.uploadHandler = new UploadHandlerRaw(Encoding.UTF8.GetBytes(EscapeForm(postData)));
                request.uploadHandler.contentType = "application/x-www-form-urlencoded";
            }
            return request;
        }

        // Form text as sent: unreserved characters, '=' and '&' as they are, the rest as
        // percent-escaped UTF-8.
        static string EscapeForm(string data)
        {
            StringBuilder escaped = new StringBuilder(data.Length);
            foreach (byte b in Encoding.UTF8.GetBytes(data))
            {
                char c = (char)b;
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || "-_.~=&".IndexOf(c) >= 0)
                    escaped.Append(c);
                else
                    escaped.Append('%').Append(((int)b).ToString("X2"));
            }
            return escaped.ToString();
        }

        public QuarnWebRequestAsyncOperation SendWebRequest()
        {
            QuarnWebRequestAsyncOperation operation = BeginWebRequest();
            if (operation != null)
                operation.webRequest = this;
            return operation;
        }

        public AsyncOperation Send() { return SendWebRequest(); }

        public string method
        {
            get
            {
                switch (GetMethod())
                {
                    case 0: return kHttpVerbGET;
                    case 1: return kHttpVerbPOST;
                    case 2: return kHttpVerbPUT;
                    case 3: return kHttpVerbHEAD;
                    default: return GetCustomMethod();
                }
            }
            set
            {
                if (string.IsNullOrEmpty(value))
                    throw new ArgumentException("Cannot set a QuarnWebRequest's method to an empty or null string");
                switch (value.ToUpper())
                {
                    case kHttpVerbGET: Check(SetMethod(0)); break;
                    case kHttpVerbPOST: Check(SetMethod(1)); break;
                    case kHttpVerbPUT: Check(SetMethod(2)); break;
                    case kHttpVerbHEAD: Check(SetMethod(3)); break;
                    default: Check(SetCustomMethod(value.ToUpper())); break;
                }
            }
        }

        public string error
        {
            get
            {
                if (!isNetworkError && !isHttpError)
                    return null;
                if (isHttpError)
                    return "HTTP/1.1 " + responseCode;
                return GetWebErrorString(GetError());
            }
        }

        public string url
        {
            get { return GetUrl(); }
            set { Check(SetUrl(value)); }
        }

        public int redirectLimit
        {
            get { return GetRedirectLimit(); }
            set { SetRedirectLimitFromScripting(value); }
        }

        public bool chunkedTransfer
        {
            get { return GetChunked(); }
            set { Check(SetChunked(value)); }
        }

        public int timeout
        {
            get { return GetTimeoutMsec() / 1000; }
            set { Check(SetTimeoutMsec(Math.Max(0, value) * 1000)); }
        }

        public float uploadProgress
        {
            get { return !IsExecuting() && !isDone ? -1.0f : GetUploadProgress(); }
        }

        public float downloadProgress
        {
            get { return !IsExecuting() && !isDone ? -1.0f : GetDownloadProgress(); }
        }

        public UploadHandler uploadHandler
        {
            get { return m_UploadHandler; }
            set
            {
                Check(SetUploadHandler(value));
                m_UploadHandler = value;
            }
        }

        public DownloadHandler downloadHandler
        {
            get { return m_DownloadHandler; }
            set
            {
                Check(SetDownloadHandler(value));
                m_DownloadHandler = value;
            }
        }

        public void SetRequestHeader(string name, string value)
        {
            if (string.IsNullOrEmpty(name))
                throw new ArgumentException("Cannot set a Request Header with a null or empty name");
            if (value == null)
                throw new ArgumentException("Cannot set a Request header with a null");
            Check(InternalSetRequestHeader(name, value));
        }

        public Dictionary<string, string> GetResponseHeaders()
        {
            string[] keys = GetResponseHeaderKeys();
            if (keys == null || keys.Length == 0)
                return null;
            Dictionary<string, string> headers = new Dictionary<string, string>(keys.Length, StringComparer.OrdinalIgnoreCase);
            foreach (string key in keys)
                headers[key] = GetResponseHeader(key);
            return headers;
        }

        // A setter's result code other than 0 raises with the code's text.
        static void Check(int code)
        {
            if (code == 0)
                return;
            string text = GetWebErrorString(code);
            throw new InvalidOperationException(text ?? ("QuarnWebRequest error " + code));
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetWebErrorString(int code);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern IntPtr Create();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void Release();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern QuarnWebRequestAsyncOperation BeginWebRequest();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Abort();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int SetMethod(int verb);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int SetCustomMethod(string verb);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int GetMethod();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern string GetCustomMethod();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int GetError();
        public extern bool use100Continue
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern string GetUrl();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int SetUrl(string url);
        public extern long responseCode { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern float GetUploadProgress();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern float GetDownloadProgress();
        public extern ulong uploadedBytes { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern bool IsExecuting();
        public extern bool isModifiable { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int GetRedirectLimit();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetRedirectLimitFromScripting(int limit);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern bool GetChunked();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int SetChunked(bool chunked);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int GetTimeoutMsec();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int SetTimeoutMsec(int milliseconds);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetRequestHeader(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int InternalSetRequestHeader(string name, string value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetResponseHeader(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern string[] GetResponseHeaderKeys();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int SetUploadHandler(UploadHandler handler);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int SetDownloadHandler(DownloadHandler handler);
    }
}
