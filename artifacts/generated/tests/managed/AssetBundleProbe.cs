// Script-side cases of the asset-bundle bindings tests: each returns what a script
// sees, as text ("Exception.FullName:Message" for what was raised), joined by "|". The
// bundles lie in the folder the environment's QUARN_BUNDLE_PROBE_FOLDER names.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace QuarnTests
{
    public static class AssetBundleProbe
    {
        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().FullName + ":" + e.Message;
            }
        }

        static string Bundle(string name)
        {
            return Environment.GetEnvironmentVariable("QUARN_BUNDLE_PROBE_FOLDER") + "/" + name;
        }

        static string Texts(Object[] objects)
        {
            var texts = new List<string>();
            foreach (Object each in objects)
                texts.Add(((TextAsset)each).text);
            return string.Join(",", texts.ToArray());
        }

        static int LoadedCount()
        {
            int count = 0;
            foreach (AssetBundle each in AssetBundle.GetAllLoadedAssetBundles())
                ++count;
            return count;
        }

        // Loads that fail: each gives null; the native side checks what was logged.
        public static string FailedLoads()
        {
            var parts = new List<string>();
            parts.Add((AssetBundle.LoadFromFile(Bundle("missing.bundle")) == null).ToString());
            parts.Add((AssetBundle.LoadFromMemory(null) == null).ToString());
            parts.Add((AssetBundle.LoadFromMemoryAsync(null) == null).ToString());
            parts.Add((AssetBundle.LoadFromMemory(new byte[0]) == null).ToString());
            parts.Add((AssetBundle.LoadFromStream(new MemoryStream(new byte[] { 1, 2, 3, 4, 5, 6, 7, 8 })) == null).ToString());
            byte[] plain = File.ReadAllBytes(Bundle("plain.bundle"));
            parts.Add((AssetBundle.LoadFromStream(new MemoryStream(plain, 0, plain.Length / 2)) == null).ToString());
            parts.Add((AssetBundle.LoadFromFile(Bundle("plain.bundle"), 1234) == null).ToString());
            // Released here like every other request of the probes: left to the finalizer,
            // the native load outlives the test whenever no collection runs before the end.
            AssetBundleCreateRequest missing = AssetBundle.LoadFromFileAsync(Bundle("missing.bundle"));
            parts.Add((missing.assetBundle == null).ToString());
            missing.Release();
            return string.Join("|", parts.ToArray());
        }

        // A loaded bundle's names, assets and requests, a second load of its files, its unload.
        public static string Loaded()
        {
            AssetBundle bundle = AssetBundle.LoadFromFile(Bundle("plain.bundle"));
            if (bundle == null)
                return "no bundle";
            var parts = new List<string>();
            parts.Add(string.Join(",", bundle.GetAllAssetNames()));
            parts.Add(bundle.GetAllScenePaths().Length.ToString());
            parts.Add(bundle.isStreamedSceneAssetBundle.ToString());
            parts.Add(bundle.Contains("Assets/Sub/CONFIG.txt") + "," + bundle.Contains("assets/none.txt"));
            parts.Add(((TextAsset)bundle.mainAsset).text);
            parts.Add(((TextAsset)bundle.LoadAsset("assets/other.txt", typeof(TextAsset))).text);
            parts.Add((bundle.LoadAsset("assets/other.txt", typeof(AssetBundle)) == null).ToString());
            parts.Add(Texts(bundle.LoadAssetWithSubAssets("config", typeof(TextAsset))));
            parts.Add(Texts(bundle.LoadAllAssets(typeof(TextAsset))));
            AssetBundleRequest one = bundle.LoadAssetAsync("assets/other.txt", typeof(TextAsset));
            parts.Add(((TextAsset)one.asset).text + "," + one.isDone);
            AssetBundleRequest all = bundle.LoadAllAssetsAsync(typeof(TextAsset));
            parts.Add(Texts(all.allAssets));
            one.Release();
            all.Release();
#pragma warning disable 618
            parts.Add((bundle.Load("assets/other.txt", typeof(Object)) == null) + "," + (bundle.LoadAsync("other", typeof(TextAsset)) == null) + "," +
                (bundle.LoadAll(typeof(Object)) == null));
#pragma warning restore 618
            parts.Add((AssetBundle.LoadFromFile(Bundle("plain.bundle")) == null).ToString());
            parts.Add(LoadedCount().ToString());
            bundle.Unload(true);
            parts.Add(LoadedCount() + "," + (bundle == null));
            return string.Join("|", parts.ToArray());
        }

        static string AsyncBundle(AssetBundleCreateRequest request)
        {
            AssetBundle bundle = request.assetBundle;
            string seen = bundle == null ? "null" : ((TextAsset)bundle.mainAsset).text + "," + request.isDone;
            if (bundle != null)
                bundle.Unload(true);
            request.Release();
            return seen;
        }

        // Each asynchronous source, taken at once by asking for the bundle.
        public static string AsyncLoads()
        {
            var parts = new List<string>();
            parts.Add(AsyncBundle(AssetBundle.LoadFromFileAsync(Bundle("plain.bundle"))));
            parts.Add(AsyncBundle(AssetBundle.LoadFromMemoryAsync(File.ReadAllBytes(Bundle("plain.bundle")))));
            using (FileStream stream = File.OpenRead(Bundle("plain.bundle")))
                parts.Add(AsyncBundle(AssetBundle.LoadFromStreamAsync(stream)));
            parts.Add(AsyncBundle(AssetBundle.LoadFromFileAsync(Bundle("lz4.bundle"))));
            return string.Join("|", parts.ToArray());
        }

        // The synchronous sources over one bundle, unloaded after each.
        public static string SyncLoads()
        {
            var parts = new List<string>();
            foreach (Func<AssetBundle> load in new Func<AssetBundle>[] {
                () => AssetBundle.LoadFromFile(Bundle("plain.bundle")),
                () => AssetBundle.LoadFromMemory(File.ReadAllBytes(Bundle("lz4.bundle"))),
                () => AssetBundle.LoadFromStream(new MemoryStream(File.ReadAllBytes(Bundle("plain.bundle")))),
                () => AssetBundle.LoadFromStream(new MemoryStream(File.ReadAllBytes(Bundle("lz4.bundle"))), 0, 1000) })
            {
                AssetBundle bundle = load();
                parts.Add(bundle == null ? "null" : ((TextAsset)bundle.mainAsset).text);
                if (bundle != null)
                    bundle.Unload(true);
            }
            return string.Join("|", parts.ToArray());
        }

        // A bundle built for another runtime: refused at once, taken by a request whose
        // checks are disabled before it finished.
        public static string CompatibilityChecks()
        {
            var parts = new List<string>();
            parts.Add((AssetBundle.LoadFromFile(Bundle("old.bundle")) == null).ToString());
            AssetBundleCreateRequest request = AssetBundle.LoadFromFileAsync(Bundle("old.bundle"));
            typeof(AssetBundleCreateRequest).GetMethod("DisableCompatibilityChecks", BindingFlags.NonPublic | BindingFlags.Instance).Invoke(request, null);
            parts.Add(AsyncBundle(request));
            return string.Join("|", parts.ToArray());
        }

        // A scene bundle refuses asset loads.
        public static string SceneBundle()
        {
            AssetBundle bundle = AssetBundle.LoadFromFile(Bundle("scenes.bundle"));
            if (bundle == null)
                return "no bundle";
            var parts = new List<string>();
            parts.Add(bundle.isStreamedSceneAssetBundle.ToString());
            parts.Add(Raised(() => bundle.LoadAsset("level1", typeof(Object))));
            parts.Add(Raised(() => bundle.LoadAssetAsync("level1", typeof(Object))));
            parts.Add(Raised(() => bundle.LoadAssetWithSubAssets("level1", typeof(Object))));
            parts.Add(Raised(() => bundle.LoadAssetWithSubAssetsAsync("level1", typeof(Object))));
            parts.Add(bundle.GetAllAssetNames().Length.ToString());
            parts.Add(string.Join(",", bundle.GetAllScenePaths()));
            bundle.Unload(true);
            return string.Join("|", parts.ToArray());
        }

        // A scene of a loaded scene bundle can be loaded by name or path while the bundle is loaded.
        public static string SceneBundleLevels()
        {
            AssetBundle bundle = AssetBundle.LoadFromFile(Bundle("scenes.bundle"));
            if (bundle == null)
                return "no bundle";
            string loaded = Application.CanStreamedLevelBeLoaded("level1") + "," + Application.CanStreamedLevelBeLoaded("assets/scenes/level2")
                + "," + Application.CanStreamedLevelBeLoaded("level3");
            bundle.Unload(true);
            return loaded + "|" + Application.CanStreamedLevelBeLoaded("level1");
        }

        // A manifest asked about a bundle it does not hold, and a request without its operation.
        public static string Manifest(AssetBundleManifest manifest)
        {
            var parts = new List<string>();
            parts.Add(manifest.GetAssetBundleHash("Missing").ToString());
            parts.Add(manifest.GetAllDependencies("Missing").Length + "," + manifest.GetDirectDependencies("Missing").Length);
            parts.Add(manifest.GetAllAssetBundles().Length + "," + manifest.GetAllAssetBundlesWithVariant().Length);
            var orphan = (AssetBundleCreateRequest)Activator.CreateInstance(typeof(AssetBundleCreateRequest), true);
            parts.Add(Raised(() => { AssetBundle b = orphan.assetBundle; }));
            var request = (AssetBundleRequest)Activator.CreateInstance(typeof(AssetBundleRequest), true);
            parts.Add(Raised(() => { Object a = request.asset; }));
            return string.Join("|", parts.ToArray());
        }

        // Patching from scripts: null arrays, a destroyed bundle among the bundles, a
        // patch of another name, then a patch of the same name whose asset changed, seen
        // through the wrappers held from before.
        public static string Patching()
        {
            var parts = new List<string>();
            AssetBundleUtility.PatchAssetBundles(null, null);
            AssetBundle plain = AssetBundle.LoadFromFile(Bundle("plain.bundle"));
            AssetBundle gone = AssetBundle.LoadFromFile(Bundle("lz4.bundle"));
            if (plain == null || gone == null)
                return "no bundle";
            gone.Unload(true);
            TextAsset held = (TextAsset)plain.LoadAsset("other", typeof(TextAsset));
            AssetBundleUtility.PatchAssetBundles(new AssetBundle[] { plain, gone }, new string[] { Bundle("patched.bundle") });
            AssetBundleUtility.PatchAssetBundles(new AssetBundle[] { plain }, new string[] { Bundle("lz4.bundle") });
            parts.Add(held.text + "," + LoadedCount());
            AssetBundleUtility.PatchAssetBundles(new AssetBundle[] { plain }, new string[] { Bundle("patched.bundle") });
            parts.Add((held != null) + "," + held.text + "," + (plain != null) + "," + string.Join(",", plain.GetAllAssetNames()));
            return string.Join("|", parts.ToArray());
        }

        // A patch refused for its counts: three bundle slots (null elements) for one path.
        public static string PatchCountsDiffer()
        {
            AssetBundleUtility.PatchAssetBundles(new AssetBundle[] { null, null, null }, new string[] { "patch.bundle" });
            return "refused";
        }

        // A stream over the bytes of the named bundle.
        public static Stream BundleStream(string name)
        {
            return new MemoryStream(File.ReadAllBytes(Bundle(name)));
        }
    }
}
