// Scenes, the scene manager and asynchronous operations.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // Follows a native operation; the engine makes these wrappers itself.
    [StructLayout(LayoutKind.Sequential)]
    public partial class AsyncOperation : YieldInstruction
    {
        internal IntPtr m_Ptr;
        public event Action<AsyncOperation> completed;
        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalDestroy();
        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal void InvokeCompletionEvent()
        {
#if QUARN_TEST_HOOKS
            ++Completed;
#endif
            if (completed != null)
            {
                completed(this);
                completed = null;
            }
        }
#if QUARN_TEST_HOOKS
        public static int Completed;
        public static int GetCompleted() { return Completed; }
        // The finalizer's call, at a moment the tests choose.
        public void Release() { InternalDestroy(); }
#endif
    }

    public class ResourceRequest : AsyncOperation {}

    // The project's resources by path.
    public sealed class Resources
    {
        public static Object Load(string path) { return Load(path, typeof(Object)); }
        public static T Load<T>(string path) where T : Object { return (T)Load(path, typeof(T)); }
        public static Object[] LoadAll(string path) { return LoadAll(path, typeof(Object)); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object Load(string path, Type systemTypeInstance);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object[] LoadAll(string path, Type systemTypeInstance);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object GetBuiltinResource(Type type, string path);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UnloadAsset(Object assetToUnload);
        public static ResourceRequest LoadAsync(string path) { return LoadAsyncInternal(path); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ResourceRequest LoadAsyncInternal(string path);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object[] FindObjectsOfTypeAll(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AsyncOperation UnloadUnusedAssets();
    }
}

namespace QuarnEngine.SceneManagement
{
    [StructLayout(LayoutKind.Sequential)]
    public struct Scene
    {
        int m_Handle;
        public int handle { get { return m_Handle; } }
        internal Scene(int handle) { m_Handle = handle; }
        public bool IsValid() { return IsValidInternal(m_Handle); }
        public string path { get { return GetPathInternal(m_Handle); } }
        public string name
        {
            get { return GetNameInternal(m_Handle); }
            set { SetNameInternal(m_Handle, value); }
        }
        internal string guid { get { return GetGUIDInternal(m_Handle); } }
        public bool isLoaded { get { return GetIsLoadedInternal(m_Handle); } }
        internal int loadingState { get { return GetLoadingStateInternal(m_Handle); } }
        public bool isDirty { get { return GetIsDirtyInternal(m_Handle); } }
        public int buildIndex { get { return GetBuildIndexInternal(m_Handle); } }
        public int rootCount { get { return GetRootCountInternal(m_Handle); } }
        public GameObject[] GetRootGameObjects()
        {
            var roots = new List<GameObject>(rootCount);
            GetRootGameObjects(roots);
            return roots.ToArray();
        }
        public void GetRootGameObjects(List<GameObject> rootGameObjects)
        {
            if (rootGameObjects.Capacity < rootCount)
                rootGameObjects.Capacity = rootCount;
            rootGameObjects.Clear();
            GetRootGameObjectsInternal(m_Handle, rootGameObjects);
        }
        public static bool operator ==(Scene lhs, Scene rhs) { return lhs.m_Handle == rhs.m_Handle; }
        public static bool operator !=(Scene lhs, Scene rhs) { return lhs.m_Handle != rhs.m_Handle; }
        public override int GetHashCode() { return m_Handle; }
        public override bool Equals(object other) { return other is Scene && m_Handle == ((Scene)other).m_Handle; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsValidInternal(int sceneHandle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetPathInternal(int sceneHandle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetNameInternal(int sceneHandle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetNameInternal(int sceneHandle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetGUIDInternal(int sceneHandle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsLoadedInternal(int sceneHandle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLoadingStateInternal(int sceneHandle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIsDirtyInternal(int sceneHandle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBuildIndexInternal(int sceneHandle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetRootCountInternal(int sceneHandle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRootGameObjectsInternal(int sceneHandle, object resultRootList);
    }

    public enum LoadSceneMode { Single = 0, Additive = 1 }

    public static class SceneUtility
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetScenePathByBuildIndex(int buildIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetBuildIndexByScenePath(string scenePath);
    }

    public partial class SceneManager
    {
        public static Scene GetActiveScene() { Scene s; INTERNAL_CALL_GetActiveScene(out s); return s; }
        public static bool SetActiveScene(Scene scene) { return INTERNAL_CALL_SetActiveScene(ref scene); }
        public static Scene GetSceneAt(int index) { Scene s; INTERNAL_CALL_GetSceneAt(index, out s); return s; }
        public static Scene GetSceneByName(string name) { Scene s; INTERNAL_CALL_GetSceneByName(name, out s); return s; }
        public static Scene GetSceneByBuildIndex(int buildIndex) { Scene s; INTERNAL_CALL_GetSceneByBuildIndex(buildIndex, out s); return s; }
        public static AsyncOperation LoadSceneAsync(string sceneName, LoadSceneMode mode)
        {
            return LoadSceneAsyncNameIndexInternal(sceneName, -1, mode == LoadSceneMode.Additive, false);
        }
        public static AsyncOperation LoadSceneAsync(int sceneBuildIndex, LoadSceneMode mode)
        {
            return LoadSceneAsyncNameIndexInternal(null, sceneBuildIndex, mode == LoadSceneMode.Additive, false);
        }
        public static void LoadScene(int sceneBuildIndex, LoadSceneMode mode)
        {
            LoadSceneAsyncNameIndexInternal(null, sceneBuildIndex, mode == LoadSceneMode.Additive, true);
        }
        public static void LoadScene(string sceneName, LoadSceneMode mode)
        {
            LoadSceneAsyncNameIndexInternal(sceneName, -1, mode == LoadSceneMode.Additive, true);
        }

        public static Scene GetSceneByPath(string scenePath) { Scene s; INTERNAL_CALL_GetSceneByPath(scenePath, out s); return s; }
        public static bool UnloadScene(string sceneName) { bool ok; UnloadSceneNameIndexInternal(sceneName, -1, true, out ok); return ok; }
        public static bool UnloadScene(int sceneBuildIndex) { bool ok; UnloadSceneNameIndexInternal("", sceneBuildIndex, true, out ok); return ok; }
        public static bool UnloadScene(Scene scene) { return INTERNAL_CALL_UnloadSceneInternal(ref scene); }
        public static AsyncOperation UnloadSceneAsync(string sceneName) { bool ok; return UnloadSceneNameIndexInternal(sceneName, -1, false, out ok); }
        public static AsyncOperation UnloadSceneAsync(int sceneBuildIndex) { bool ok; return UnloadSceneNameIndexInternal("", sceneBuildIndex, false, out ok); }
        public static AsyncOperation UnloadSceneAsync(Scene scene) { return INTERNAL_CALL_UnloadSceneAsyncInternal(ref scene); }
        public static void MergeScenes(Scene sourceScene, Scene destinationScene) { INTERNAL_CALL_MergeScenes(ref sourceScene, ref destinationScene); }
        public static void MoveGameObjectToScene(GameObject go, Scene scene) { INTERNAL_CALL_MoveGameObjectToScene(go, ref scene); }
        public static Scene CreateScene(string sceneName) { Scene s; INTERNAL_CALL_CreateScene(sceneName, out s); return s; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetSceneByPath(string scenePath, out Scene value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern AsyncOperation UnloadSceneNameIndexInternal(string sceneName, int sceneBuildIndex, bool immediately, out bool outSuccess);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_UnloadSceneInternal(ref Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AsyncOperation INTERNAL_CALL_UnloadSceneAsyncInternal(ref Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_MergeScenes(ref Scene sourceScene, ref Scene destinationScene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_MoveGameObjectToScene(GameObject go, ref Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_CreateScene(string sceneName, out Scene value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetActiveScene(out Scene value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_SetActiveScene(ref Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetSceneAt(int index, out Scene value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetSceneByName(string name, out Scene value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetSceneByBuildIndex(int buildIndex, out Scene value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern AsyncOperation LoadSceneAsyncNameIndexInternal(string sceneName, int sceneBuildIndex, bool isAdditive, bool mustCompleteNextFrame);

        public static event Action<Scene, LoadSceneMode> sceneLoaded;
        public static event Action<Scene> sceneUnloaded;
        public static event Action<Scene, Scene> activeSceneChanged;
        static void Internal_SceneLoaded(Scene scene, LoadSceneMode mode)
        {
#if QUARN_TEST_HOOKS
            s_Events += "loaded " + scene.handle + " " + (int)mode + ";";
#endif
            if (sceneLoaded != null)
                sceneLoaded(scene, mode);
        }
        static void Internal_SceneUnloaded(Scene scene)
        {
#if QUARN_TEST_HOOKS
            s_Events += "unloaded " + scene.handle + ";";
#endif
            if (sceneUnloaded != null)
                sceneUnloaded(scene);
        }
        static void Internal_ActiveSceneChanged(Scene previous, Scene next)
        {
#if QUARN_TEST_HOOKS
            s_Events += "active " + previous.handle + " " + next.handle + ";";
#endif
            if (activeSceneChanged != null)
                activeSceneChanged(previous, next);
        }
#if QUARN_TEST_HOOKS
        // What the engine reported, one "event handles;" entry per call, for the tests.
        static string s_Events = "";
        public static string TakeEvents()
        {
            string events = s_Events;
            s_Events = "";
            return events;
        }
#endif
    }
}
