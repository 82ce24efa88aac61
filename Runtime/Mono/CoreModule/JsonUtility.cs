using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // Script objects to and from JSON text: the fields the serializer stores, as one
    // JSON object.
    public static class JsonUtility
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string ToJson(object obj, bool prettyPrint);
        public static string ToJson(object obj) { return ToJson(obj, false); }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern object FromJson(string json, Type type);
        public static T FromJson<T>(string json) { return (T)FromJson(json, typeof(T)); }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FromJsonOverwrite(string json, object objectToOverwrite);
    }
}
