// Small core classes: sorting layers, text assets, and the editor-only services whose
// calls do nothing in the player.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public struct SortingLayer
    {
        int m_Id;
        public int id { get { return m_Id; } }
        public string name { get { return IDToName(m_Id); } }
        public int value { get { return GetLayerValueFromID(m_Id); } }
        public static SortingLayer[] layers
        {
            get
            {
                int[] ids = GetSortingLayerIDsInternal();
                SortingLayer[] result = new SortingLayer[ids.Length];
                for (int i = 0; i < ids.Length; ++i)
                    result[i].m_Id = ids[i];
                return result;
            }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int[] GetSortingLayerIDsInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetLayerValueFromID(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetLayerValueFromName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int NameToID(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string IDToName(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsValid(int id);
    }

    public class TextAsset : Object
    {
        public TextAsset() { Internal_CreateTextAsset(this); }
        public string text { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public byte[] bytes { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public override string ToString() { return text; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateTextAsset(TextAsset self);
    }

    // A ping of an address; its time stays -1 until an answer comes.
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public sealed partial class Ping
    {
        internal IntPtr m_Ptr;
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Ping(string address);
        ~Ping() { DestroyPing(); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DestroyPing();
        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    public sealed class RuntimeUndo
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTransformParent(Transform transform, Transform newParent, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RecordObject(Object objectToUndo, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RecordObjects(Object[] objectsToUndo, string name);
    }

    public class DrivenPropertyManager
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RegisterPropertyInternal(Object driver, Object target, string propertyPath);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void UnregisterPropertyInternal(Object driver, Object target, string propertyPath);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void UnregisterPropertiesInternal(Object driver);
    }
}

namespace QuarnEngine.Diagnostics
{
    public static class PlayerConnection
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SendFile(string remoteFilePath, byte[] data);
    }
}
