// The bundles game's script: loads the game's asset bundles (Application.dataPath +
// "/Bundles") from scripts as a game would: each source at once and asynchronously, an
// asset with what its dependencies hold through the manifest, a scene from its bundle,
// the plain bundle twice and the truncated one; logs each failed check and
// "N passed, M failed", then quits.
using System;
using System.IO;
using QuarnEngine;
using QuarnEngine.SceneManagement;
using Object = QuarnEngine.Object;

namespace Game
{
    public class BundleChecks : MonoBehaviour
    {
        int m_Passed;
        int m_Failed;
        int m_Frame;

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

        static string Bundle(string name)
        {
            return Application.dataPath + "/Bundles/" + name;
        }

        static string TextOf(AssetBundle bundle, string asset)
        {
            if (bundle == null)
                return "no bundle";
            TextAsset text = bundle.LoadAsset<TextAsset>(asset);
            return text != null ? text.text : "no asset";
        }

        // Loads, reads the asset's text and unloads.
        void CheckSource(AssetBundle bundle, string what)
        {
            Check(TextOf(bundle, "LZ4 Config") == "43", what);
            if (bundle != null)
                bundle.Unload(true);
        }

        static int LoadedCount()
        {
            int count = 0;
            foreach (AssetBundle each in AssetBundle.GetAllLoadedAssetBundles())
                ++count;
            return count;
        }

        void Update()
        {
            ++m_Frame;
            if (m_Frame == 1)
                FirstFrame();
            else if (m_Frame == 2)
                SecondFrame();
        }

        void FirstFrame()
        {
            // Each source of the LZ4 bundle, at once and asynchronously.
            string lz4 = Bundle("lz4.bundle");
            CheckSource(AssetBundle.LoadFromFile(lz4), "LoadFromFile");
            CheckSource(AssetBundle.LoadFromFileAsync(lz4).assetBundle, "LoadFromFileAsync");
            byte[] bytes = File.ReadAllBytes(lz4);
            CheckSource(AssetBundle.LoadFromMemory(bytes), "LoadFromMemory");
            CheckSource(AssetBundle.LoadFromMemoryAsync(bytes).assetBundle, "LoadFromMemoryAsync");
            using (FileStream stream = File.OpenRead(lz4))
                CheckSource(AssetBundle.LoadFromStream(stream), "LoadFromStream");
            using (FileStream stream = File.OpenRead(lz4))
                CheckSource(AssetBundle.LoadFromStreamAsync(stream).assetBundle, "LoadFromStreamAsync");
            Check(AssetBundle.LoadFromMemory(null) == null, "LoadFromMemory(null) is null");
            // The LZMA bundle is converted before it loads, from each source (builds
            // without the LZMA encoder write none).
            string lzma = Bundle("lzma.bundle");
            foreach (Func<AssetBundle> load in new Func<AssetBundle>[] {
                () => AssetBundle.LoadFromFile(lzma),
                () => AssetBundle.LoadFromFileAsync(lzma).assetBundle,
                () => AssetBundle.LoadFromMemory(File.ReadAllBytes(lzma)),
                () => AssetBundle.LoadFromStream(new MemoryStream(File.ReadAllBytes(lzma))) })
            {
                if (!File.Exists(lzma))
                    break;
                AssetBundle bundle = load();
                Check(TextOf(bundle, "LZMA Config") == "44", "the LZMA bundle");
                if (bundle != null)
                    bundle.Unload(true);
            }

            // The plain bundle's Config with what the manifest says it needs.
            AssetBundle manifestBundle = AssetBundle.LoadFromFile(Bundle("Bundles.bundle"));
            AssetBundleManifest manifest = manifestBundle != null ? manifestBundle.LoadAsset<AssetBundleManifest>("AssetBundleManifest") : null;
            Check(manifest != null, "the manifest loads");
            if (manifest == null)
            {
                Finish();
                return;
            }
            Check(string.Join(",", manifest.GetAllAssetBundles()) == "lz4,plain,scenes,textures", "the manifest lists every bundle");
            Check(manifest.GetAssetBundleHash("plain").ToString().StartsWith("11"), "the plain bundle's hash");
            Check(manifest.GetAssetBundleHash("missing").ToString() == "00000000000000000000000000000000", "a missing bundle's hash is zero");
            string[] dependencies = manifest.GetAllDependencies("plain");
            Check(string.Join(",", dependencies) == "textures", "plain depends on textures");
            AssetBundle plain = AssetBundle.LoadFromFile(Bundle("plain.bundle"));
            Check(TextOf(plain, "Config") == "42", "the Config asset");
            foreach (string dependency in dependencies)
            {
                AssetBundle loaded = AssetBundle.LoadFromFileAsync(Bundle(dependency + ".bundle")).assetBundle;
                Texture2D checker = loaded != null ? loaded.LoadAsset<Texture2D>("checker") : null;
                Check(checker != null && checker.width == 32, "the dependency's texture");
            }

            // The plain bundle a second time, the truncated one.
            Check(AssetBundle.LoadFromFile(Bundle("plain.bundle")) == null, "a second load of the plain bundle is refused");
            Check(AssetBundle.LoadFromFile(Bundle("truncated.bundle")) == null, "the truncated bundle does not load");
            Check(LoadedCount() == 3, "three bundles are loaded: " + LoadedCount());

            // Level1 from its scene bundle, there the next frame.
            AssetBundle scenes = AssetBundle.LoadFromFile(Bundle("scenes.bundle"));
            Check(scenes != null && scenes.isStreamedSceneAssetBundle, "the scene bundle loads");
            if (scenes != null)
            {
                Check(string.Join(",", scenes.GetAllScenePaths()) == "Assets/Scenes/Level1.quarn", "the scene bundle's scenes");
                SceneManager.LoadScene("Level1", LoadSceneMode.Additive);
            }
        }

        void SecondFrame()
        {
            Check(GameObject.Find("Level1 Marker") != null, "Level1 was loaded from its bundle");
            AssetBundle.UnloadAllAssetBundles(true);
            Check(LoadedCount() == 0, "every bundle is unloaded");
            Finish();
        }

        void Finish()
        {
            m_Frame = 3;
            Debug.Log(m_Passed + " passed, " + m_Failed + " failed");
            Application.Quit();
        }
    }
}
