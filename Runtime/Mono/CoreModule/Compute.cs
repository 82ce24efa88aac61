// Compute shaders and the buffers their kernels read and write. A ComputeBuffer owns
// its native buffer until Release (or Dispose) frees it; the device resource must go
// on the main thread, so a buffer that is never released stays until the end.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    [Flags]
    public enum ComputeBufferType
    {
        Default = 0,
        Raw = 1,
        Append = 2,
        Counter = 4,
        IndirectArguments = 256,
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class ComputeBuffer : IDisposable
    {
        internal IntPtr m_Ptr;

        public ComputeBuffer(int count, int stride) : this(count, stride, ComputeBufferType.Default) { }
        public ComputeBuffer(int count, int stride, ComputeBufferType type) { InitBuffer(this, count, stride, type); }

        public void Dispose() { DestroyBuffer(this); }
        public void Release() { DestroyBuffer(this); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void InitBuffer(ComputeBuffer buf, int count, int stride, ComputeBufferType type);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DestroyBuffer(ComputeBuffer buf);


        static int ElementSize(Array data) { return Marshal.SizeOf(data.GetType().GetElementType()); }

        public void SetData(Array data)
        {
            if (data == null)
                throw new ArgumentNullException("data");
            InternalSetData(data, 0, 0, data.Length, ElementSize(data));
        }
        public void SetData(Array data, int managedBufferStartIndex, int computeBufferStartIndex, int count)
        {
            if (data == null)
                throw new ArgumentNullException("data");
            InternalSetData(data, managedBufferStartIndex, computeBufferStartIndex, count, ElementSize(data));
        }
        public void GetData(Array data)
        {
            if (data == null)
                throw new ArgumentNullException("data");
            InternalGetData(data, 0, 0, data.Length, ElementSize(data));
        }
        public void GetData(Array data, int managedBufferStartIndex, int computeBufferStartIndex, int count)
        {
            if (data == null)
                throw new ArgumentNullException("data");
            InternalGetData(data, managedBufferStartIndex, computeBufferStartIndex, count, ElementSize(data));
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void InternalSetData(Array data, int managedBufferStartIndex, int computeBufferStartIndex, int count, int elemSize);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void InternalGetData(Array data, int managedBufferStartIndex, int computeBufferStartIndex, int count, int elemSize);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCounterValue(uint counterValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CopyCount(ComputeBuffer src, ComputeBuffer dst, int dstOffsetBytes);

        public IntPtr GetNativeBufferPtr()
        {
            IntPtr value;
            INTERNAL_CALL_GetNativeBufferPtr(this, out value);
            return value;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetNativeBufferPtr(ComputeBuffer self, out IntPtr value);
    }

    public sealed class ComputeShader : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int FindKernel(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasKernel(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetKernelThreadGroupSizes(int kernelIndex, out uint x, out uint y, out uint z);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFloat(int nameID, float val);
        public void SetFloat(string name, float val) { SetFloat(Shader.PropertyToID(name), val); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInt(int nameID, int val);
        public void SetInt(string name, int val) { SetInt(Shader.PropertyToID(name), val); }
        public void SetBool(string name, bool val) { SetInt(Shader.PropertyToID(name), val ? 1 : 0); }
        public void SetBool(int nameID, bool val) { SetInt(nameID, val ? 1 : 0); }
        public void SetVector(int nameID, Vector4 val) { INTERNAL_CALL_SetVector(this, nameID, ref val); }
        public void SetVector(string name, Vector4 val) { SetVector(Shader.PropertyToID(name), val); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetVector(ComputeShader self, int nameID, ref Vector4 val);
        public void SetMatrix(int nameID, Matrix4x4 val) { INTERNAL_CALL_SetMatrix(this, nameID, ref val); }
        public void SetMatrix(string name, Matrix4x4 val) { SetMatrix(Shader.PropertyToID(name), val); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetMatrix(ComputeShader self, int nameID, ref Matrix4x4 val);

        public void SetFloats(int nameID, params float[] values) { Internal_SetFloats(nameID, values); }
        public void SetFloats(string name, params float[] values) { Internal_SetFloats(Shader.PropertyToID(name), values); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetFloats(int nameID, float[] values);
        public void SetInts(int nameID, params int[] values) { Internal_SetInts(nameID, values); }
        public void SetInts(string name, params int[] values) { Internal_SetInts(Shader.PropertyToID(name), values); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetInts(int nameID, int[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetVectorArray(int nameID, Vector4[] values);
        public void SetVectorArray(string name, Vector4[] values) { SetVectorArray(Shader.PropertyToID(name), values); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMatrixArray(int nameID, Matrix4x4[] values);
        public void SetMatrixArray(string name, Matrix4x4[] values) { SetMatrixArray(Shader.PropertyToID(name), values); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTexture(int kernelIndex, int nameID, Texture texture);
        public void SetTexture(int kernelIndex, string name, Texture texture) { SetTexture(kernelIndex, Shader.PropertyToID(name), texture); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTextureFromGlobal(int kernelIndex, int nameID, int globalTextureNameID);
        public void SetTextureFromGlobal(int kernelIndex, string name, string globalTextureName)
        {
            SetTextureFromGlobal(kernelIndex, Shader.PropertyToID(name), Shader.PropertyToID(globalTextureName));
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBuffer(int kernelIndex, int nameID, ComputeBuffer buffer);
        public void SetBuffer(int kernelIndex, string name, ComputeBuffer buffer) { SetBuffer(kernelIndex, Shader.PropertyToID(name), buffer); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Dispatch(int kernelIndex, int threadGroupsX, int threadGroupsY, int threadGroupsZ);
        public void DispatchIndirect(int kernelIndex, ComputeBuffer argsBuffer, uint argsOffset = 0) { Internal_DispatchIndirect(kernelIndex, argsBuffer, argsOffset); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_DispatchIndirect(int kernelIndex, ComputeBuffer argsBuffer, uint argsOffset);
    }
}
