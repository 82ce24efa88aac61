// The asset-bundle caches as scripts see them: Cache, a value naming one cache by its
// handle, and Caching, the caching manager (its input caches, the cache for writing,
// cached versions of bundles and the clearing of caches).
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // One entry of Caching.index: a cache folder of the caching root.
    [StructLayout(LayoutKind.Sequential)]
    public struct CacheIndex
    {
        public string name;
        public int bytesUsed;
        public int expires;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Cache : IEquatable<Cache>
    {
        int m_Handle;

        internal int handle { get { return m_Handle; } }

        public static bool operator==(Cache lhs, Cache rhs) { return lhs.m_Handle == rhs.m_Handle; }
        public static bool operator!=(Cache lhs, Cache rhs) { return lhs.m_Handle != rhs.m_Handle; }
        public override int GetHashCode() { return m_Handle; }
        public override bool Equals(object other) { return other is Cache && Equals((Cache)other); }
        public bool Equals(Cache other) { return m_Handle == other.m_Handle; }

        public bool valid { get { return Cache_IsValid(m_Handle); } }
        public bool ready { get { return Cache_IsReady(m_Handle); } }
        public bool readOnly { get { return Cache_IsReadonly(m_Handle); } }
        public string path { get { return Cache_GetPath(m_Handle); } }
        public int index { get { return Cache_GetIndex(m_Handle); } }
        public long spaceFree { get { return Cache_GetSpaceFree(m_Handle); } }
        public long maximumAvailableStorageSpace
        {
            get { return Cache_GetMaximumDiskSpaceAvailable(m_Handle); }
            set { Cache_SetMaximumDiskSpaceAvailable(m_Handle, value); }
        }
        public long spaceOccupied { get { return Cache_GetCachingDiskSpaceUsed(m_Handle); } }
        public int expirationDelay
        {
            get { return Cache_GetExpirationDelay(m_Handle); }
            set { Cache_SetExpirationDelay(m_Handle, value); }
        }
        public bool ClearCache() { return Cache_ClearCache(m_Handle); }
        public bool ClearCache(int expiration) { return Cache_ClearCache_Expiration(m_Handle, expiration); }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool Cache_IsValid(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool Cache_IsReady(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool Cache_IsReadonly(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern string Cache_GetPath(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int Cache_GetIndex(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern long Cache_GetSpaceFree(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern long Cache_GetMaximumDiskSpaceAvailable(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Cache_SetMaximumDiskSpaceAvailable(int handle, long maximumAvailableStorageSpace);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern long Cache_GetCachingDiskSpaceUsed(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int Cache_GetExpirationDelay(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Cache_SetExpirationDelay(int handle, int expiration);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool Cache_ClearCache(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool Cache_ClearCache_Expiration(int handle, int expiration);
    }

    public sealed partial class Caching
    {

        public static Cache defaultCache { get { Cache ret; get_defaultCache_Injected(out ret); return ret; } }
        public static Cache currentCacheForWriting
        {
            get { Cache ret; get_currentCacheForWriting_Injected(out ret); return ret; }
            set { set_currentCacheForWriting_Injected(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool ClearCache();
        public static bool ClearCache(int expiration) { return ClearCache_Int(expiration); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool ClearCache_Int(int expiration);

        public static Cache GetCacheAt(int cacheIndex) { Cache ret; GetCacheAt_Injected(cacheIndex, out ret); return ret; }
        public static Cache GetCacheByPath(string cachePath) { Cache ret; GetCacheByPath_Injected(cachePath, out ret); return ret; }
        public static Cache AddCache(string cachePath) { return AddCache(cachePath, false); }
        public static Cache AddCache(string cachePath, bool isReadonly) { Cache ret; AddCache_Injected(cachePath, isReadonly, out ret); return ret; }
        public static bool RemoveCache(Cache cache) { return RemoveCache_Injected(ref cache); }
        public static void MoveCacheBefore(Cache src, Cache dst) { MoveCacheBefore_Injected(ref src, ref dst); }
        public static void MoveCacheAfter(Cache src, Cache dst) { MoveCacheAfter_Injected(ref src, ref dst); }

        public static bool IsVersionCached(string url, Hash128 hash) { return IsVersionCached_Injected(url, "", ref hash); }
        public static bool IsVersionCached(string url, string assetBundleName, Hash128 hash) { return IsVersionCached_Injected(url, assetBundleName, ref hash); }
        public static bool MarkAsUsed(string url, Hash128 hash) { return MarkAsUsed_Injected(url, "", ref hash); }
        public static bool MarkAsUsed(string url, string assetBundleName, Hash128 hash) { return MarkAsUsed_Injected(url, assetBundleName, ref hash); }
        public static bool ClearCachedVersion(string assetBundleName, Hash128 hash) { return ClearCachedVersionInternal_Injected(assetBundleName, ref hash); }
        public static bool ClearOtherCachedVersions(string assetBundleName, Hash128 hash) { return ClearCachedVersions_Injected(assetBundleName, ref hash, true); }
        public static bool ClearAllCachedVersions(string assetBundleName) { Hash128 none = new Hash128(); return ClearCachedVersions_Injected(assetBundleName, ref none, false); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Hash128[] GetCachedVersions(string assetBundleName);
        public static void GetCachedVersions(string assetBundleName, List<Hash128> outCachedVersions) { GetCachedVersionsInternal(assetBundleName, outCachedVersions); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetCachedVersionsInternal(string assetBundleName, List<Hash128> outCachedVersions);

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_defaultCache_Injected(out Cache ret);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_currentCacheForWriting_Injected(out Cache ret);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_currentCacheForWriting_Injected(ref Cache value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetCacheAt_Injected(int cacheIndex, out Cache ret);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetCacheByPath_Injected(string cachePath, out Cache ret);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void AddCache_Injected(string cachePath, bool isReadonly, out Cache ret);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool RemoveCache_Injected(ref Cache cache);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void MoveCacheBefore_Injected(ref Cache src, ref Cache dst);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void MoveCacheAfter_Injected(ref Cache src, ref Cache dst);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsVersionCached_Injected(string url, string assetBundleName, ref Hash128 hash);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool MarkAsUsed_Injected(string url, string assetBundleName, ref Hash128 hash);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool ClearCachedVersions_Injected(string assetBundleName, ref Hash128 hash, bool keepInputVersion);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool ClearCachedVersionInternal_Injected(string assetBundleName, ref Hash128 hash);
    }
}
