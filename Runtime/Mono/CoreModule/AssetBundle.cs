// Asset bundles as scripts see them: loading bundles from files, bytes and streams (at
// once or as requests), loading their assets by name and type, unloading, and the
// manifest of a build's bundles.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public sealed partial class AssetBundle : Object
    {
        AssetBundle() {}

        public static AssetBundle LoadFromFile(string path) { return LoadFromFile(path, 0, 0); }
        public static AssetBundle LoadFromFile(string path, uint crc) { return LoadFromFile(path, crc, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AssetBundle LoadFromFile(string path, uint crc, ulong offset);
        public static AssetBundleCreateRequest LoadFromFileAsync(string path) { return LoadFromFileAsync(path, 0, 0); }
        public static AssetBundleCreateRequest LoadFromFileAsync(string path, uint crc) { return LoadFromFileAsync(path, crc, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AssetBundleCreateRequest LoadFromFileAsync(string path, uint crc, ulong offset);

        public static AssetBundle LoadFromMemory(byte[] binary) { return LoadFromMemory(binary, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AssetBundle LoadFromMemory(byte[] binary, uint crc);
        public static AssetBundleCreateRequest LoadFromMemoryAsync(byte[] binary) { return LoadFromMemoryAsync(binary, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AssetBundleCreateRequest LoadFromMemoryAsync(byte[] binary, uint crc);

        public static AssetBundle LoadFromStream(Stream stream) { return LoadFromStream(stream, 0, 0); }
        public static AssetBundle LoadFromStream(Stream stream, uint crc) { return LoadFromStream(stream, crc, 0); }
        public static AssetBundle LoadFromStream(Stream stream, uint crc, uint managedReadBufferSize)
        {
            ValidateLoadFromStream(stream);
            return LoadFromStreamInternal(stream, crc, managedReadBufferSize);
        }
        public static AssetBundleCreateRequest LoadFromStreamAsync(Stream stream) { return LoadFromStreamAsync(stream, 0, 0); }
        public static AssetBundleCreateRequest LoadFromStreamAsync(Stream stream, uint crc) { return LoadFromStreamAsync(stream, crc, 0); }
        public static AssetBundleCreateRequest LoadFromStreamAsync(Stream stream, uint crc, uint managedReadBufferSize)
        {
            ValidateLoadFromStream(stream);
            return LoadFromStreamAsyncInternal(stream, crc, managedReadBufferSize);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern AssetBundle LoadFromStreamInternal(Stream stream, uint crc, uint managedReadBufferSize);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern AssetBundleCreateRequest LoadFromStreamAsyncInternal(Stream stream, uint crc, uint managedReadBufferSize);

        static void ValidateLoadFromStream(Stream stream)
        {
            if (stream == null)
                throw new ArgumentNullException("stream");
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Contains(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllAssetNames();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllScenePaths();

        public Object LoadAsset(string name) { return LoadAsset(name, typeof(Object)); }
        public T LoadAsset<T>(string name) where T : Object { return (T)LoadAsset(name, typeof(T)); }
        public Object LoadAsset(string name, Type type)
        {
            CheckNameAndType(name, type, false);
            return LoadAsset_Internal(name, type);
        }
        public AssetBundleRequest LoadAssetAsync(string name) { return LoadAssetAsync(name, typeof(Object)); }
        public AssetBundleRequest LoadAssetAsync<T>(string name) { return LoadAssetAsync(name, typeof(T)); }
        public AssetBundleRequest LoadAssetAsync(string name, Type type)
        {
            CheckNameAndType(name, type, false);
            return LoadAssetAsync_Internal(name, type);
        }
        public Object[] LoadAssetWithSubAssets(string name) { return LoadAssetWithSubAssets(name, typeof(Object)); }
        public Object[] LoadAssetWithSubAssets(string name, Type type)
        {
            CheckNameAndType(name, type, false);
            return LoadAssetWithSubAssets_Internal(name, type);
        }
        public AssetBundleRequest LoadAssetWithSubAssetsAsync(string name) { return LoadAssetWithSubAssetsAsync(name, typeof(Object)); }
        public AssetBundleRequest LoadAssetWithSubAssetsAsync(string name, Type type)
        {
            CheckNameAndType(name, type, false);
            return LoadAssetWithSubAssetsAsync_Internal(name, type);
        }
        // Every asset of the bundle: the sub-asset load of the whole container.
        public Object[] LoadAllAssets() { return LoadAllAssets(typeof(Object)); }
        public Object[] LoadAllAssets(Type type)
        {
            CheckNameAndType("", type, true);
            return LoadAssetWithSubAssets_Internal("", type);
        }
        public AssetBundleRequest LoadAllAssetsAsync() { return LoadAllAssetsAsync(typeof(Object)); }
        public AssetBundleRequest LoadAllAssetsAsync(Type type)
        {
            CheckNameAndType("", type, true);
            return LoadAssetWithSubAssetsAsync_Internal("", type);
        }

        static void CheckNameAndType(string name, Type type, bool emptyNameAllowed)
        {
            if (name == null)
                throw new ArgumentNullException("name");
            if (name.Length == 0 && !emptyNameAllowed)
                throw new ArgumentException("An asset is named by a path or a name; the name is empty.", "name");
            if (type == null)
                throw new ArgumentNullException("type");
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern Object LoadAsset_Internal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Object[] LoadAssetWithSubAssets_Internal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AssetBundleRequest LoadAssetAsync_Internal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AssetBundleRequest LoadAssetWithSubAssetsAsync_Internal(string name, Type type);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Unload(bool unloadAllLoadedObjects);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UnloadAllAssetBundles(bool unloadAllObjects);
        public static IEnumerable<AssetBundle> GetAllLoadedAssetBundles() { return GetAllLoadedAssetBundles_Internal(); }
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern AssetBundle[] GetAllLoadedAssetBundles_Internal();

        // Retired: they load nothing.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Object Load(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AssetBundleRequest LoadAsync(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Object[] LoadAll(Type type);
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial class AssetBundleCreateRequest : AsyncOperation
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void DisableCompatibilityChecks();
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial class AssetBundleRequest : AsyncOperation
    {
    }

    public class AssetBundleManifest : Object
    {
        AssetBundleManifest() {}

        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllAssetBundles();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllAssetBundlesWithVariant();
        public Hash128 GetAssetBundleHash(string assetBundleName)
        {
            Hash128 value;
            INTERNAL_CALL_GetAssetBundleHash(this, assetBundleName, out value);
            return value;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetAssetBundleHash(AssetBundleManifest self, string assetBundleName, out Hash128 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetDirectDependencies(string assetBundleName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllDependencies(string assetBundleName);
    }

    // Patches loaded bundles in place from patch bundle files, bundle i from file i.
    public static class AssetBundleUtility
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void PatchAssetBundles(AssetBundle[] bundles, string[] filenames);
    }
}
