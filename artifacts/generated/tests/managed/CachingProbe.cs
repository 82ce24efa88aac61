// Script-side cases of the caching bindings tests: each returns what a script sees, as
// text ("Exception.FullName:Message" for what was raised), joined by "|". The folder
// for caches of its own is the environment's QUARN_CACHING_PROBE_FOLDER.
using System;
using System.Collections.Generic;
using System.Reflection;
using QuarnEngine;

namespace QuarnTests
{
    public static class CachingProbe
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

        static string Folder(string name)
        {
            return Environment.GetEnvironmentVariable("QUARN_CACHING_PROBE_FOLDER") + "/" + name;
        }

        static Cache WithHandle(int handle)
        {
            object boxed = new Cache();
            typeof(Cache).GetField("m_Handle", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(boxed, handle);
            return (Cache)boxed;
        }

        // Every call on a handle of no cache.
        public static string UnknownHandle()
        {
            Cache bad = WithHandle(123456);
            var parts = new List<string>();
            parts.Add(bad.valid.ToString());
            parts.Add(bad.index.ToString());
            parts.Add(Raised(() => { bool b = bad.ready; }));
            parts.Add(Raised(() => { bool b = bad.readOnly; }));
            parts.Add(Raised(() => { string p = bad.path; }));
            parts.Add(Raised(() => { long s = bad.spaceFree; }));
            parts.Add(Raised(() => { long s = bad.maximumAvailableStorageSpace; }));
            parts.Add(Raised(() => { bad.maximumAvailableStorageSpace = 5; }));
            parts.Add(Raised(() => { long s = bad.spaceOccupied; }));
            parts.Add(Raised(() => { int d = bad.expirationDelay; }));
            parts.Add(Raised(() => { bad.expirationDelay = 5; }));
            parts.Add(Raised(() => bad.ClearCache()));
            parts.Add(Raised(() => bad.ClearCache(5)));
            return string.Join("|", parts.ToArray());
        }

        // The manager's checks of indices, handles and paths.
        public static string ManagerChecks()
        {
            Cache bad = WithHandle(123456);
            Cache first = Caching.defaultCache;
            var parts = new List<string>();
            parts.Add(Raised(() => Caching.GetCacheAt(Caching.cacheCount)));
            parts.Add(Raised(() => Caching.GetCacheAt(-1)));
            parts.Add((Caching.GetCacheAt(0) == first).ToString());
            parts.Add(Raised(() => Caching.MoveCacheBefore(bad, bad)));
            parts.Add(Raised(() => Caching.MoveCacheAfter(first, bad)));
            parts.Add(Raised(() => Caching.MoveCacheBefore(first, first)));
            parts.Add(Raised(() => Caching.GetCacheByPath("")));
            parts.Add(Raised(() => Caching.GetCacheByPath(null)));
            parts.Add(Caching.GetCacheByPath("/no/such/cache").valid.ToString());
            parts.Add(Raised(() => Caching.RemoveCache(bad)));
            parts.Add(Caching.RemoveCache(first).ToString());
            parts.Add(Raised(() => { Caching.currentCacheForWriting = bad; }));
            Cache readOnly = Caching.AddCache(Folder("readonly"), true);
            parts.Add(Raised(() => { Caching.currentCacheForWriting = readOnly; }));
            parts.Add((Caching.currentCacheForWriting == first).ToString());
            parts.Add((Caching.GetCacheByPath(Folder("READONLY")) == readOnly).ToString());
            parts.Add(readOnly.index.ToString());
            Caching.RemoveCache(readOnly);
            parts.Add(readOnly.valid.ToString());
            return string.Join("|", parts.ToArray());
        }

        // Settings of the cache for writing and of a cache by handle.
        public static string Settings()
        {
            Cache writable = Caching.AddCache(Folder("writable"));
            Caching.currentCacheForWriting = writable;
            var parts = new List<string>();
            Caching.expirationDelay = 12960001;
            parts.Add(Caching.expirationDelay.ToString());
            writable.expirationDelay = 12960000;
            parts.Add(writable.expirationDelay.ToString());
            Caching.maximumAvailableDiskSpace = -5;
            parts.Add(Caching.spaceFree.ToString());
            parts.Add(writable.spaceFree.ToString());
            writable.maximumAvailableStorageSpace = 1000;
            parts.Add(Caching.maximumAvailableDiskSpace.ToString());
            Caching.compressionEnabled = false;
            parts.Add(Caching.compressionEnabled.ToString());
            Caching.compressionEnabled = true;
            parts.Add(writable.path == Folder("writable") ? "path" : writable.path);
            parts.Add(writable.readOnly.ToString());
            Caching.currentCacheForWriting = Caching.defaultCache;
            Caching.RemoveCache(writable);
            return string.Join("|", parts.ToArray());
        }

        // The versions of "Level" in the cache "versions" (three folders made by the test).
        public static string Versions()
        {
            Cache versions = Caching.AddCache(Folder("versions"));
            var parts = new List<string>();
            Hash128[] array = Caching.GetCachedVersions("Level.bundle");
            parts.Add(array.Length.ToString());
            var list = new List<Hash128>(8);
            list.Add(new Hash128());
            list.Add(new Hash128());
            list.Add(new Hash128());
            list.Add(new Hash128());
            FieldInfo items = typeof(List<Hash128>).GetField("_items", BindingFlags.NonPublic | BindingFlags.Instance);
            FieldInfo version = typeof(List<Hash128>).GetField("_version", BindingFlags.NonPublic | BindingFlags.Instance);
            object itemsBefore = items.GetValue(list);
            int versionBefore = (int)version.GetValue(list);
            Caching.GetCachedVersions("Level", list);
            parts.Add(list.Count.ToString());
            parts.Add((items.GetValue(list) == itemsBefore).ToString());
            parts.Add(((int)version.GetValue(list) - versionBefore).ToString());
            parts.Add((list[0].ToString() == array[0].ToString() && list[2].ToString() == array[2].ToString()).ToString());
            var small = new List<Hash128>();
            Caching.GetCachedVersions("Level", small);
            parts.Add(small.Count.ToString());
            parts.Add(Raised(() => Caching.GetCachedVersions("Level", (List<Hash128>)null)));
            Hash128 first = array[0];
            parts.Add(Caching.IsVersionCached("http://host/Level.bundle?x=1", first).ToString());
            parts.Add(Caching.IsVersionCached("", "Other", first).ToString());
            parts.Add(Caching.MarkAsUsed("", "Level", first).ToString());
            parts.Add(Caching.ClearOtherCachedVersions("Level", first).ToString());
            parts.Add(Caching.GetCachedVersions("Level").Length.ToString());
            parts.Add(Caching.ClearCachedVersion("Level", first).ToString());
            parts.Add(Caching.GetCachedVersions("Level").Length.ToString());
            // The caches read their indexes in the background: the answer is read once
            // this one's (the test waited for the others') is done.
            while (!versions.ready)
                System.Threading.Thread.Yield();
            parts.Add(Caching.ready.ToString());
            Caching.RemoveCache(versions);
            return string.Join("|", parts.ToArray());
        }

        // The caches of the caching root but the game's own.
        public static string Index()
        {
            CacheIndex[] index = Caching.index;
            var parts = new List<string>();
            foreach (CacheIndex entry in index)
                parts.Add(entry.name + ":" + entry.bytesUsed + ":" + (entry.expires > 0 ? "expires" : entry.expires.ToString()));
            parts.Sort();
            return string.Join("|", parts.ToArray());
        }
    }
}
