// Raw native memory for native containers and job data, the safety handles that tell a
// container's users it was freed, and the names of the user assemblies.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // The kinds of native memory: 2 temporary, 3 temporary for jobs, 4 persistent.
    public enum Allocator { Invalid = 0, None = 1, Temp = 2, TempJob = 3, Persistent = 4 }

    public static class UnsafeUtility
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr Malloc(int size, int alignment, Allocator label);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Free(IntPtr memory, Allocator label);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MemCpy(IntPtr destination, IntPtr source, int size);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MemMove(IntPtr destination, IntPtr source, int size);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MemClear(IntPtr destination, int size);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int SizeOfStruct(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LogError(string msg, string filename, int linenumber);
    }

    // A container's safety handle: the version it was made with and where the current one
    // is kept; the low three bits of the version allow reading, allow writing and forbid
    // disposing.
    [StructLayout(LayoutKind.Sequential)]
    public struct AtomicSafetyHandle
    {
        internal IntPtr versionNode;
        internal int version;

        public static AtomicSafetyHandle Create() { AtomicSafetyHandle handle; Create_Injected(out handle); return handle; }
        public static void Release(AtomicSafetyHandle handle) { Release_Injected(ref handle); }
        public static void EnforceAllBufferJobsHaveCompletedAndRelease(AtomicSafetyHandle handle) { EnforceAllBufferJobsHaveCompletedAndRelease_Injected(ref handle); }
        public static void CheckReadAndThrow(AtomicSafetyHandle handle) { CheckReadAndThrowNoEarlyOut_Injected(ref handle); }
        public static void CheckWriteAndThrow(AtomicSafetyHandle handle) { CheckWriteAndThrowNoEarlyOut_Injected(ref handle); }
        public static void CheckWriteAndBumpSecondaryVersion(AtomicSafetyHandle handle) { CheckWriteAndBumpSecondaryVersion_Injected(ref handle); }
        public static void CheckDeallocateAndThrow(AtomicSafetyHandle handle) { CheckDeallocateAndThrow_Injected(ref handle); }
        public static void CheckGetSecondaryDataPointerAndThrow(AtomicSafetyHandle handle) { CheckGetSecondaryDataPointerAndThrow_Injected(ref handle); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void PrepareUndisposable(ref AtomicSafetyHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UseSecondaryVersion(ref AtomicSafetyHandle handle);

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Create_Injected(out AtomicSafetyHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Release_Injected(ref AtomicSafetyHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void EnforceAllBufferJobsHaveCompletedAndRelease_Injected(ref AtomicSafetyHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CheckReadAndThrowNoEarlyOut_Injected(ref AtomicSafetyHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CheckWriteAndThrowNoEarlyOut_Injected(ref AtomicSafetyHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CheckWriteAndBumpSecondaryVersion_Injected(ref AtomicSafetyHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CheckDeallocateAndThrow_Injected(ref AtomicSafetyHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CheckGetSecondaryDataPointerAndThrow_Injected(ref AtomicSafetyHandle handle);
    }

    public static class ScriptingRuntime
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string[] GetAllUserAssemblies();
    }
}
