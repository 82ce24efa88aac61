// The web game's script: reads the server's URLs from "web-urls.txt" in the data
// folder, sends GET, POST, HEAD, a redirect chain, a 404, an abort, a time-out, a
// file:// read, a script handler's download, a texture and an HTTPS GET at once, waits until every
// one is done, logs each failed check and "N passed, M failed", then quits.
using System;
using System.Collections.Generic;
using System.IO;
using QuarnEngine;
using QuarnEngine.Networking;

namespace Game
{
    // Counts the bytes a download hands it.
    public class CountingHandler : DownloadHandlerScript
    {
        public int received;
        public int completions;
        public CountingHandler() : base(new byte[4096]) {}
        protected override bool ReceiveData(byte[] data, int dataLength)
        {
            received += dataLength;
            return true;
        }
        protected override void CompleteContent() { ++completions; }
    }

    public class WebChecks : MonoBehaviour
    {
        const string kHello = "hello from quarn-web-server";
        int m_Passed;
        int m_Failed;
        bool m_Done;
        QuarnWebRequest m_Get, m_Post, m_Head, m_Redirects, m_Missing, m_Aborted, m_TimedOut, m_File, m_Script, m_Texture, m_Tls;
        CountingHandler m_Counter;
        List<QuarnWebRequest> m_All = new List<QuarnWebRequest>();

        void Check(bool ok, string what)
        {
            if (ok)
                ++m_Passed;
            else
            {
                ++m_Failed;
                Debug.Log("FAILED: " + what);
            }
        }

        QuarnWebRequest Send(QuarnWebRequest request)
        {
            m_All.Add(request);
            request.SendWebRequest();
            return request;
        }

        void Start()
        {
            string listPath = Application.dataPath + "/web-urls.txt";
            string[] urls = File.ReadAllLines(listPath);
            string url = urls[0];
            string tlsUrl = urls[1];
            m_Get = Send(QuarnWebRequest.Get(url + "get"));
            m_Post = Send(QuarnWebRequest.Post(url + "post", "a=1&b=2"));
            m_Head = Send(QuarnWebRequest.Head(url + "get"));
            m_Redirects = Send(QuarnWebRequest.Get(url + "redirect/3"));
            m_Missing = Send(QuarnWebRequest.Get(url + "nothing"));
            m_Aborted = Send(QuarnWebRequest.Get(url + "timeout"));
            m_Aborted.Abort();
            QuarnWebRequest timedOut = QuarnWebRequest.Get(url + "timeout");
            timedOut.timeout = 1;
            m_TimedOut = Send(timedOut);
            m_File = Send(QuarnWebRequest.Get("file://" + listPath));
            m_Counter = new CountingHandler();
            m_Script = Send(new QuarnWebRequest(url + "stream", "GET", m_Counter, null));
            m_Texture = Send(new QuarnWebRequest(url + "texture", "GET", new DownloadHandlerTexture(), null));
            m_Tls = Send(QuarnWebRequest.Get(tlsUrl + "get"));
        }

        void Update()
        {
            if (m_Done)
                return;
            foreach (QuarnWebRequest request in m_All)
                if (!request.isDone)
                    return;
            m_Done = true;

            Check(m_Get.responseCode == 200 && m_Get.downloadHandler.text == kHello, "GET: " + m_Get.responseCode + " " + m_Get.error);
            Check(m_Get.GetResponseHeader("Content-Type") == "text/plain", "GET's content type");
            Check(m_Post.responseCode == 200 && m_Post.downloadHandler.text == "a=1&b=2", "POST echo: " + m_Post.error);
            Check(m_Head.responseCode == 200 && m_Head.downloadedBytes == 0, "HEAD: " + m_Head.responseCode + " " + m_Head.downloadedBytes);
            Check(m_Redirects.responseCode == 200 && m_Redirects.downloadHandler.text == kHello, "redirect chain: " + m_Redirects.error);
            Check(m_Missing.responseCode == 404 && m_Missing.isHttpError && !m_Missing.isNetworkError, "404: " + m_Missing.responseCode);
            Check(m_Aborted.isNetworkError, "abort: " + m_Aborted.error);
            Check(m_TimedOut.isNetworkError, "time-out: " + m_TimedOut.error);
            Check(m_File.error == null && m_File.downloadHandler.text.StartsWith("http://127.0.0.1:"), "file read: " + m_File.error);
            Check(m_Script.responseCode == 200 && m_Counter.received == 262144 && m_Counter.completions == 1,
                "script handler: " + m_Counter.received + " bytes, " + m_Counter.completions + " completions, " + m_Script.error);
            Texture2D texture = DownloadHandlerTexture.GetContent(m_Texture);
            Check(m_Texture.responseCode == 200 && texture != null && texture.width == 4 && texture.height == 4,
                "texture: " + m_Texture.error + " " + (texture != null ? texture.width + "x" + texture.height : "none"));
            Check(m_Tls.responseCode == 200 && m_Tls.downloadHandler.text == kHello, "HTTPS: " + m_Tls.error);
            foreach (QuarnWebRequest request in m_All)
                request.Dispose();
            Debug.Log(m_Passed + " passed, " + m_Failed + " failed");
            Application.Quit();
        }
    }
}
