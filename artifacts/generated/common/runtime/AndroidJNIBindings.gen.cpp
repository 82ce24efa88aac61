// The Android Java bridge (QuarnEngine.AndroidJNI and QuarnEngine.AndroidJNIHelper).
// This Linux player has no Java virtual machine: every body answers a neutral value
// (0, false, null, 0.0), writes a null handle to its out argument, or does nothing.
// The registration function below is in no registration list and no module calls
// it, so a script that calls the bridge fails as an unresolved internal call.
// Handles (classes, objects, method and field ids, arrays) are IntPtr; call
// arguments come as one managed array; Java bytes are signed, chars 16-bit.
#include "Runtime/Mono/BindingSupport_local.h"

using namespace binding;

// Declared at file scope, outside the unnamed namespace that follows, so the function has external
// linkage while the bodies and the table stay private to this source file.
void RegisterAndroidJNIBindings();

namespace
{
// The answer is a constant and has no link to set_debug, which drops its argument: after setting
// true, a script still reads false.
bool AndroidJNIHelper_get_debug() { return false; }
// In JNI a status of 0 is JNI_OK, so a script that checks the result takes the thread as attached,
// though nothing was attached. A zero status here is no proof that a Java machine exists.
int32_t AndroidJNI_AttachCurrentThread() { return 0; }
int32_t AndroidJNI_DetachCurrentThread() { return 0; }
// Here 0 is not a success code. JNI versions are positive numbers, such as 0x00010006 (65542) for
// 1.6, so a script that compares against a minimum version finds this one too low.
int32_t AndroidJNI_GetVersion() { return 0; }
// Neither handle is looked at, so the answer is false even when the same class is passed twice.
bool AndroidJNI_IsAssignableFrom(void*, void*) { return false; }
// The zero status reads as "thrown", but no exception becomes pending: a following
// ExceptionOccurred still writes null.
int32_t AndroidJNI_Throw(void*) { return 0; }
int32_t AndroidJNI_ThrowNew(void*, ManagedStringPtr) { return 0; }
// Zero is the success status, yet no frame is opened and the capacity is ignored. The matching
// PopLocalFrame has nothing to release, so an unbalanced push or pop has no effect here.
int32_t AndroidJNI_PushLocalFrame(int32_t) { return 0; }
// The handles are not compared. Since the object-producing calls below write null, scripts will
// often pass two nulls, and those get false as well.
bool AndroidJNI_IsSameObject(void*, void*) { return false; }
// Reports success for whatever capacity is asked, including a negative one, because the number is
// never read.
int32_t AndroidJNI_EnsureLocalCapacity(int32_t) { return 0; }
bool AndroidJNI_IsInstanceOf(void*, void*) { return false; }
// Length 0 goes together with a null string from GetStringUTFChars, not with an empty one, so a
// script should test the string itself before using it.
int32_t AndroidJNI_GetStringUTFLength(void*) { return 0; }
ManagedStringPtr AndroidJNI_GetStringUTFChars(void*) { return nullptr; }
// The argument array is never opened, so its length and element types do not matter and it may be
// null. The managed caller receives a null string and must be ready for that.
ManagedStringPtr AndroidJNI_CallStringMethod(void*, void*, ManagedArrayPtr) { return nullptr; }
// A zero from here looks just like a Java method that returned zero; the number alone does not
// tell the script that no method ran.
int32_t AndroidJNI_CallIntMethod(void*, void*, ManagedArrayPtr) { return 0; }
bool AndroidJNI_CallBooleanMethod(void*, void*, ManagedArrayPtr) { return false; }
// The native return type has to stay the same width as the managed one, 16 bits for a short. The
// call goes through a bare function address, so a mismatch would show up as a wrong value and not
// as a build error.
int16_t AndroidJNI_CallShortMethod(void*, void*, ManagedArrayPtr) { return 0; }
int8_t AndroidJNI_CallByteMethod(void*, void*, ManagedArrayPtr) { return 0; }
// Unsigned, unlike the short version: the managed char is a 16-bit code unit, and the 0 returned
// is the character '\0', not the digit.
uint16_t AndroidJNI_CallCharMethod(void*, void*, ManagedArrayPtr) { return 0; }
int64_t AndroidJNI_CallLongMethod(void*, void*, ManagedArrayPtr) { return 0; }
// Field reads take two handles, the object and the field id. Both are ignored, so null ids from
// GetFieldID can be passed straight in.
ManagedStringPtr AndroidJNI_GetStringField(void*, void*) { return nullptr; }
bool AndroidJNI_GetBooleanField(void*, void*) { return false; }
int8_t AndroidJNI_GetByteField(void*, void*) { return 0; }
uint16_t AndroidJNI_GetCharField(void*, void*) { return 0; }
int16_t AndroidJNI_GetShortField(void*, void*) { return 0; }
int32_t AndroidJNI_GetIntField(void*, void*) { return 0; }
int64_t AndroidJNI_GetLongField(void*, void*) { return 0; }
// The static versions have the same parameter types as the instance ones, with a class handle in
// place of the object. Swapping the two kinds would therefore still compile, and only the names
// keep them apart.
ManagedStringPtr AndroidJNI_CallStaticStringMethod(void*, void*, ManagedArrayPtr) { return nullptr; }
int32_t AndroidJNI_CallStaticIntMethod(void*, void*, ManagedArrayPtr) { return 0; }
bool AndroidJNI_CallStaticBooleanMethod(void*, void*, ManagedArrayPtr) { return false; }
int16_t AndroidJNI_CallStaticShortMethod(void*, void*, ManagedArrayPtr) { return 0; }
int8_t AndroidJNI_CallStaticByteMethod(void*, void*, ManagedArrayPtr) { return 0; }
uint16_t AndroidJNI_CallStaticCharMethod(void*, void*, ManagedArrayPtr) { return 0; }
int64_t AndroidJNI_CallStaticLongMethod(void*, void*, ManagedArrayPtr) { return 0; }
// The static field reads do not depend on the static setters further down, since no field storage
// exists behind either group.
ManagedStringPtr AndroidJNI_GetStaticStringField(void*, void*) { return nullptr; }
bool AndroidJNI_GetStaticBooleanField(void*, void*) { return false; }
int8_t AndroidJNI_GetStaticByteField(void*, void*) { return 0; }
uint16_t AndroidJNI_GetStaticCharField(void*, void*) { return 0; }
int16_t AndroidJNI_GetStaticShortField(void*, void*) { return 0; }
int32_t AndroidJNI_GetStaticIntField(void*, void*) { return 0; }
int64_t AndroidJNI_GetStaticLongField(void*, void*) { return 0; }
// Null, not an empty array. A managed loop over the result, or a read of its Length, raises a
// NullReferenceException unless the script tests for null first.
ManagedArrayPtr AndroidJNI_FromBooleanArray(void*) { return nullptr; }
ManagedArrayPtr AndroidJNI_FromByteArray(void*) { return nullptr; }
ManagedArrayPtr AndroidJNI_FromCharArray(void*) { return nullptr; }
ManagedArrayPtr AndroidJNI_FromShortArray(void*) { return nullptr; }
ManagedArrayPtr AndroidJNI_FromIntArray(void*) { return nullptr; }
ManagedArrayPtr AndroidJNI_FromLongArray(void*) { return nullptr; }
ManagedArrayPtr AndroidJNI_FromFloatArray(void*) { return nullptr; }
ManagedArrayPtr AndroidJNI_FromDoubleArray(void*) { return nullptr; }
// The handles of an object array would come back as a managed array of IntPtr; here, as for the
// primitive types, there is no array at all.
ManagedArrayPtr AndroidJNI_FromObjectArray(void*) { return nullptr; }
int32_t AndroidJNI_GetArrayLength(void*) { return 0; }
// The index is not checked, because there is no array to check it against: -1 and 1000 both give
// false, and no out-of-range exception follows.
bool AndroidJNI_GetBooleanArrayElement(void*, int32_t) { return false; }
int8_t AndroidJNI_GetByteArrayElement(void*, int32_t) { return 0; }
uint16_t AndroidJNI_GetCharArrayElement(void*, int32_t) { return 0; }
int16_t AndroidJNI_GetShortArrayElement(void*, int32_t) { return 0; }
int32_t AndroidJNI_GetIntArrayElement(void*, int32_t) { return 0; }
// Full 64-bit return. Narrowing it to 32 bits would change what the managed side reads for a long.
int64_t AndroidJNI_GetLongArrayElement(void*, int32_t) { return 0; }
// The float and double versions need their own return types and cannot share an integer body:
// common calling conventions return floating-point values in a different register from integers.
float AndroidJNI_CallFloatMethod(void*, void*, ManagedArrayPtr) { return 0.0f; }
double AndroidJNI_CallDoubleMethod(void*, void*, ManagedArrayPtr) { return 0.0; }
float AndroidJNI_GetFloatField(void*, void*) { return 0.0f; }
double AndroidJNI_GetDoubleField(void*, void*) { return 0.0; }
float AndroidJNI_CallStaticFloatMethod(void*, void*, ManagedArrayPtr) { return 0.0f; }
double AndroidJNI_CallStaticDoubleMethod(void*, void*, ManagedArrayPtr) { return 0.0; }
float AndroidJNI_GetStaticFloatField(void*, void*) { return 0.0f; }
double AndroidJNI_GetStaticDoubleField(void*, void*) { return 0.0; }
// As with the integer elements, the index plays no part, and the 0.0f cannot be told from a stored
// zero.
float AndroidJNI_GetFloatArrayElement(void*, int32_t) { return 0.0f; }
double AndroidJNI_GetDoubleArrayElement(void*, int32_t) { return 0.0; }
// In this group the handle is returned through a last pointer argument and not as the return
// value. The write is unconditional, so the caller's variable ends as null and not as leftover
// data; the pointer is not tested and must refer to writable storage for one handle. Here the
// first argument is a managed object, not a Java handle.
void AndroidJNIHelper_INTERNAL_CALL_CreateJavaProxy(ManagedObjectPtr, void** result)
{
    *result = nullptr;
}
// The class name is not read, so every name gives null, which is how JNI reports a class it could
// not find. No exception accompanies it, so the null handle is the only sign a script has.
void AndroidJNI_INTERNAL_CALL_FindClass(ManagedStringPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_FromReflectedMethod(void*, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_FromReflectedField(void*, void** result)
{
    *result = nullptr;
}
// The unnamed bool still takes up the third argument position. Removing it because it is unused
// would shift result, and the body would then write through the wrong argument.
void AndroidJNI_INTERNAL_CALL_ToReflectedMethod(void*, void*, bool, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_ToReflectedField(void*, void*, bool, void** result)
{
    *result = nullptr;
}
// JNI also gives null for a class without a superclass, so a script that climbs the inheritance
// chain stops at its first step.
void AndroidJNI_INTERNAL_CALL_GetSuperclass(void*, void** result)
{
    *result = nullptr;
}
// The out pointer is the sole argument. Null means that no exception is pending, which fits with
// Throw and ThrowNew recording nothing and ExceptionClear having nothing to clear.
void AndroidJNI_INTERNAL_CALL_ExceptionOccurred(void** result)
{
    *result = nullptr;
}
// The handle passed in is not handed back as a reference in the outer frame: a script that pops a
// frame to keep one object ends up with null, whatever it passed.
void AndroidJNI_INTERNAL_CALL_PopLocalFrame(void*, void** result)
{
    *result = nullptr;
}
// No reference is counted or stored, so there is nothing to leak. A script that keeps the result
// for later keeps a null, which DeleteGlobalRef accepts because it ignores its argument.
void AndroidJNI_INTERNAL_CALL_NewGlobalRef(void*, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_NewLocalRef(void*, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_AllocObject(void*, void** result)
{
    *result = nullptr;
}
// Constructor arguments come in the managed array just before result. No constructor runs, so the
// array is left unread and unchanged.
void AndroidJNI_INTERNAL_CALL_NewObject(void*, void*, ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_GetObjectClass(void*, void** result)
{
    *result = nullptr;
}
// Neither the method name nor the signature string is parsed, so a malformed signature behaves
// like a correct one. The null id can go on to the Call...Method functions, which ignore it.
void AndroidJNI_INTERNAL_CALL_GetMethodID(void*, ManagedStringPtr, ManagedStringPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_GetFieldID(void*, ManagedStringPtr, ManagedStringPtr, void** result)
{
    *result = nullptr;
}
// Same argument layout as GetMethodID, so a lookup made through the wrong one of the two is not
// noticed in this player.
void AndroidJNI_INTERNAL_CALL_GetStaticMethodID(void*, ManagedStringPtr, ManagedStringPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_GetStaticFieldID(void*, ManagedStringPtr, ManagedStringPtr, void** result)
{
    *result = nullptr;
}
// The text is lost at this point. NewStringUTF("abc") writes a null handle, GetStringUTFLength on
// it gives 0 and not 3, and GetStringUTFChars gives a null string.
void AndroidJNI_INTERNAL_CALL_NewStringUTF(ManagedStringPtr, void** result)
{
    *result = nullptr;
}
// Object results use the out pointer, while string and number results of the sibling calls are
// returned directly, so the signature has four parameters where CallIntMethod has three.
void AndroidJNI_INTERNAL_CALL_CallObjectMethod(void*, void*, ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
// A chain of object reads, where one field's object is the source for the next, stays null all the
// way and does not crash in these bodies, since none of them dereferences the object.
void AndroidJNI_INTERNAL_CALL_GetObjectField(void*, void*, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_CallStaticObjectMethod(void*, void*, ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_GetStaticObjectField(void*, void*, void** result)
{
    *result = nullptr;
}
// The managed array is not copied. Converting an int[3] with ToIntArray gives a null handle,
// GetArrayLength then reports 0, and FromIntArray returns null, so the three elements do not
// survive the round trip.
void AndroidJNI_INTERNAL_CALL_ToBooleanArray(ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_ToByteArray(ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_ToCharArray(ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_ToShortArray(ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_ToIntArray(ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_ToLongArray(ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_ToFloatArray(ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_ToDoubleArray(ManagedArrayPtr, void** result)
{
    *result = nullptr;
}
// One parameter more than the primitive conversions: a further handle sits between the managed
// array and result, and its place must be kept for the out pointer to line up.
void AndroidJNI_INTERNAL_CALL_ToObjectArray(ManagedArrayPtr, void*, void** result)
{
    *result = nullptr;
}
// The size is ignored, so a negative length raises nothing, and a request for 16 elements also
// ends in a null handle whose reported length is 0.
void AndroidJNI_INTERNAL_CALL_NewBooleanArray(int32_t, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_NewByteArray(int32_t, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_NewCharArray(int32_t, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_NewShortArray(int32_t, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_NewIntArray(int32_t, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_NewLongArray(int32_t, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_NewFloatArray(int32_t, void** result)
{
    *result = nullptr;
}
void AndroidJNI_INTERNAL_CALL_NewDoubleArray(int32_t, void** result)
{
    *result = nullptr;
}
// The longest out-pointer form of the array group: the count, then two handles, then result. The
// count comes first here as in the primitive versions.
void AndroidJNI_INTERNAL_CALL_NewObjectArray(int32_t, void*, void*, void** result)
{
    *result = nullptr;
}
// Element reads for objects differ from the primitive ones in that the value leaves through
// result; the index is again not checked.
void AndroidJNI_INTERNAL_CALL_GetObjectArrayElement(void*, int32_t, void** result)
{
    *result = nullptr;
}
// The value is dropped and not stored, which is why get_debug can answer a constant.
void AndroidJNIHelper_set_debug(bool) {}
// Prints nothing, so a script that relies on this call to log a Java error leaves no trace in the
// output.
void AndroidJNI_ExceptionDescribe() {}
void AndroidJNI_ExceptionClear() {}
// In JNI this call ends the process and does not return. Here it returns at once and the message
// is lost, so script code placed after it does run.
void AndroidJNI_FatalError(ManagedStringPtr) {}
// Accepts every handle, null and already deleted ones included, because the argument is not used;
// deleting twice has no effect.
void AndroidJNI_DeleteGlobalRef(void*) {}
void AndroidJNI_DeleteLocalRef(void*) {}
// With no return value and no pending exception, the script gets no sign that the Java method was
// not run.
void AndroidJNI_CallVoidMethod(void*, void*, ManagedArrayPtr) {}
void AndroidJNI_CallStaticVoidMethod(void*, void*, ManagedArrayPtr) {}
// Writes are not remembered. SetIntField(obj, id, 7) followed by GetIntField(obj, id) gives 0, and
// a string written here reads back as null.
void AndroidJNI_SetStringField(void*, void*, ManagedStringPtr) {}
void AndroidJNI_SetObjectField(void*, void*, void*) {}
void AndroidJNI_SetBooleanField(void*, void*, bool) {}
// The value parameters keep the exact managed widths, 8, 16, 32 or 64 bits and float or double,
// even though the bodies ignore them, so that the native signatures agree with the managed
// declarations.
void AndroidJNI_SetByteField(void*, void*, int8_t) {}
void AndroidJNI_SetCharField(void*, void*, uint16_t) {}
void AndroidJNI_SetShortField(void*, void*, int16_t) {}
void AndroidJNI_SetIntField(void*, void*, int32_t) {}
void AndroidJNI_SetLongField(void*, void*, int64_t) {}
void AndroidJNI_SetFloatField(void*, void*, float) {}
void AndroidJNI_SetDoubleField(void*, void*, double) {}
// These take a class handle first, yet have the same parameter types as the instance setters, so
// the name in the table row is what decides which one a script reaches.
void AndroidJNI_SetStaticStringField(void*, void*, ManagedStringPtr) {}
void AndroidJNI_SetStaticObjectField(void*, void*, void*) {}
void AndroidJNI_SetStaticBooleanField(void*, void*, bool) {}
void AndroidJNI_SetStaticByteField(void*, void*, int8_t) {}
void AndroidJNI_SetStaticCharField(void*, void*, uint16_t) {}
void AndroidJNI_SetStaticShortField(void*, void*, int16_t) {}
void AndroidJNI_SetStaticIntField(void*, void*, int32_t) {}
void AndroidJNI_SetStaticLongField(void*, void*, int64_t) {}
void AndroidJNI_SetStaticFloatField(void*, void*, float) {}
void AndroidJNI_SetStaticDoubleField(void*, void*, double) {}
// Argument order is array, index, value. An index outside the array raises nothing, and a later
// element read still gives the type's zero.
void AndroidJNI_SetBooleanArrayElement(void*, int32_t, bool) {}
void AndroidJNI_SetByteArrayElement(void*, int32_t, int8_t) {}
void AndroidJNI_SetCharArrayElement(void*, int32_t, uint16_t) {}
void AndroidJNI_SetShortArrayElement(void*, int32_t, int16_t) {}
void AndroidJNI_SetIntArrayElement(void*, int32_t, int32_t) {}
void AndroidJNI_SetLongArrayElement(void*, int32_t, int64_t) {}
void AndroidJNI_SetFloatArrayElement(void*, int32_t, float) {}
void AndroidJNI_SetDoubleArrayElement(void*, int32_t, double) {}
// The element is passed as a handle, and the array takes no reference to it, so storing an object
// here does not keep it alive.
void AndroidJNI_SetObjectArrayElement(void*, int32_t, void*) {}

// Pairs each managed name with its body. The functions have many different signatures but share
// one entry type, so the compiler does not check a body against the managed declaration, and a row
// pointing at a neighbour would still build. The text must keep the INTERNAL_CALL_ prefix where
// the managed side declares it, and the two set_debug and get_debug rows belong to
// AndroidJNIHelper, not to AndroidJNI.
const InternalCallEntry kAndroidJNICalls[] = {
    {"QuarnEngine.AndroidJNIHelper::get_debug", Fn(AndroidJNIHelper_get_debug)},
    {"QuarnEngine.AndroidJNI::AttachCurrentThread", Fn(AndroidJNI_AttachCurrentThread)},
    {"QuarnEngine.AndroidJNI::DetachCurrentThread", Fn(AndroidJNI_DetachCurrentThread)},
    {"QuarnEngine.AndroidJNI::GetVersion", Fn(AndroidJNI_GetVersion)},
    {"QuarnEngine.AndroidJNI::IsAssignableFrom", Fn(AndroidJNI_IsAssignableFrom)},
    {"QuarnEngine.AndroidJNI::Throw", Fn(AndroidJNI_Throw)},
    {"QuarnEngine.AndroidJNI::ThrowNew", Fn(AndroidJNI_ThrowNew)},
    {"QuarnEngine.AndroidJNI::PushLocalFrame", Fn(AndroidJNI_PushLocalFrame)},
    {"QuarnEngine.AndroidJNI::IsSameObject", Fn(AndroidJNI_IsSameObject)},
    {"QuarnEngine.AndroidJNI::EnsureLocalCapacity", Fn(AndroidJNI_EnsureLocalCapacity)},
    {"QuarnEngine.AndroidJNI::IsInstanceOf", Fn(AndroidJNI_IsInstanceOf)},
    {"QuarnEngine.AndroidJNI::GetStringUTFLength", Fn(AndroidJNI_GetStringUTFLength)},
    {"QuarnEngine.AndroidJNI::GetStringUTFChars", Fn(AndroidJNI_GetStringUTFChars)},
    {"QuarnEngine.AndroidJNI::CallStringMethod", Fn(AndroidJNI_CallStringMethod)},
    {"QuarnEngine.AndroidJNI::CallIntMethod", Fn(AndroidJNI_CallIntMethod)},
    {"QuarnEngine.AndroidJNI::CallBooleanMethod", Fn(AndroidJNI_CallBooleanMethod)},
    {"QuarnEngine.AndroidJNI::CallShortMethod", Fn(AndroidJNI_CallShortMethod)},
    {"QuarnEngine.AndroidJNI::CallByteMethod", Fn(AndroidJNI_CallByteMethod)},
    {"QuarnEngine.AndroidJNI::CallCharMethod", Fn(AndroidJNI_CallCharMethod)},
    {"QuarnEngine.AndroidJNI::CallLongMethod", Fn(AndroidJNI_CallLongMethod)},
    {"QuarnEngine.AndroidJNI::GetStringField", Fn(AndroidJNI_GetStringField)},
    {"QuarnEngine.AndroidJNI::GetBooleanField", Fn(AndroidJNI_GetBooleanField)},
    {"QuarnEngine.AndroidJNI::GetByteField", Fn(AndroidJNI_GetByteField)},
    {"QuarnEngine.AndroidJNI::GetCharField", Fn(AndroidJNI_GetCharField)},
    {"QuarnEngine.AndroidJNI::GetShortField", Fn(AndroidJNI_GetShortField)},
    {"QuarnEngine.AndroidJNI::GetIntField", Fn(AndroidJNI_GetIntField)},
    {"QuarnEngine.AndroidJNI::GetLongField", Fn(AndroidJNI_GetLongField)},
    {"QuarnEngine.AndroidJNI::CallStaticStringMethod", Fn(AndroidJNI_CallStaticStringMethod)},
    {"QuarnEngine.AndroidJNI::CallStaticIntMethod", Fn(AndroidJNI_CallStaticIntMethod)},
    {"QuarnEngine.AndroidJNI::CallStaticBooleanMethod", Fn(AndroidJNI_CallStaticBooleanMethod)},
    {"QuarnEngine.AndroidJNI::CallStaticShortMethod", Fn(AndroidJNI_CallStaticShortMethod)},
    {"QuarnEngine.AndroidJNI::CallStaticByteMethod", Fn(AndroidJNI_CallStaticByteMethod)},
    {"QuarnEngine.AndroidJNI::CallStaticCharMethod", Fn(AndroidJNI_CallStaticCharMethod)},
    {"QuarnEngine.AndroidJNI::CallStaticLongMethod", Fn(AndroidJNI_CallStaticLongMethod)},
    {"QuarnEngine.AndroidJNI::GetStaticStringField", Fn(AndroidJNI_GetStaticStringField)},
    {"QuarnEngine.AndroidJNI::GetStaticBooleanField", Fn(AndroidJNI_GetStaticBooleanField)},
    {"QuarnEngine.AndroidJNI::GetStaticByteField", Fn(AndroidJNI_GetStaticByteField)},
    {"QuarnEngine.AndroidJNI::GetStaticCharField", Fn(AndroidJNI_GetStaticCharField)},
    {"QuarnEngine.AndroidJNI::GetStaticShortField", Fn(AndroidJNI_GetStaticShortField)},
    {"QuarnEngine.AndroidJNI::GetStaticIntField", Fn(AndroidJNI_GetStaticIntField)},
    {"QuarnEngine.AndroidJNI::GetStaticLongField", Fn(AndroidJNI_GetStaticLongField)},
    {"QuarnEngine.AndroidJNI::FromBooleanArray", Fn(AndroidJNI_FromBooleanArray)},
    {"QuarnEngine.AndroidJNI::FromByteArray", Fn(AndroidJNI_FromByteArray)},
    {"QuarnEngine.AndroidJNI::FromCharArray", Fn(AndroidJNI_FromCharArray)},
    {"QuarnEngine.AndroidJNI::FromShortArray", Fn(AndroidJNI_FromShortArray)},
    {"QuarnEngine.AndroidJNI::FromIntArray", Fn(AndroidJNI_FromIntArray)},
    {"QuarnEngine.AndroidJNI::FromLongArray", Fn(AndroidJNI_FromLongArray)},
    {"QuarnEngine.AndroidJNI::FromFloatArray", Fn(AndroidJNI_FromFloatArray)},
    {"QuarnEngine.AndroidJNI::FromDoubleArray", Fn(AndroidJNI_FromDoubleArray)},
    {"QuarnEngine.AndroidJNI::FromObjectArray", Fn(AndroidJNI_FromObjectArray)},
    {"QuarnEngine.AndroidJNI::GetArrayLength", Fn(AndroidJNI_GetArrayLength)},
    {"QuarnEngine.AndroidJNI::GetBooleanArrayElement", Fn(AndroidJNI_GetBooleanArrayElement)},
    {"QuarnEngine.AndroidJNI::GetByteArrayElement", Fn(AndroidJNI_GetByteArrayElement)},
    {"QuarnEngine.AndroidJNI::GetCharArrayElement", Fn(AndroidJNI_GetCharArrayElement)},
    {"QuarnEngine.AndroidJNI::GetShortArrayElement", Fn(AndroidJNI_GetShortArrayElement)},
    {"QuarnEngine.AndroidJNI::GetIntArrayElement", Fn(AndroidJNI_GetIntArrayElement)},
    {"QuarnEngine.AndroidJNI::GetLongArrayElement", Fn(AndroidJNI_GetLongArrayElement)},
    {"QuarnEngine.AndroidJNI::CallFloatMethod", Fn(AndroidJNI_CallFloatMethod)},
    {"QuarnEngine.AndroidJNI::CallDoubleMethod", Fn(AndroidJNI_CallDoubleMethod)},
    {"QuarnEngine.AndroidJNI::GetFloatField", Fn(AndroidJNI_GetFloatField)},
    {"QuarnEngine.AndroidJNI::GetDoubleField", Fn(AndroidJNI_GetDoubleField)},
    {"QuarnEngine.AndroidJNI::CallStaticFloatMethod", Fn(AndroidJNI_CallStaticFloatMethod)},
    {"QuarnEngine.AndroidJNI::CallStaticDoubleMethod", Fn(AndroidJNI_CallStaticDoubleMethod)},
    {"QuarnEngine.AndroidJNI::GetStaticFloatField", Fn(AndroidJNI_GetStaticFloatField)},
    {"QuarnEngine.AndroidJNI::GetStaticDoubleField", Fn(AndroidJNI_GetStaticDoubleField)},
    {"QuarnEngine.AndroidJNI::GetFloatArrayElement", Fn(AndroidJNI_GetFloatArrayElement)},
    {"QuarnEngine.AndroidJNI::GetDoubleArrayElement", Fn(AndroidJNI_GetDoubleArrayElement)},
    {"QuarnEngine.AndroidJNIHelper::INTERNAL_CALL_CreateJavaProxy", Fn(AndroidJNIHelper_INTERNAL_CALL_CreateJavaProxy)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_FindClass", Fn(AndroidJNI_INTERNAL_CALL_FindClass)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_FromReflectedMethod", Fn(AndroidJNI_INTERNAL_CALL_FromReflectedMethod)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_FromReflectedField", Fn(AndroidJNI_INTERNAL_CALL_FromReflectedField)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToReflectedMethod", Fn(AndroidJNI_INTERNAL_CALL_ToReflectedMethod)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToReflectedField", Fn(AndroidJNI_INTERNAL_CALL_ToReflectedField)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_GetSuperclass", Fn(AndroidJNI_INTERNAL_CALL_GetSuperclass)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ExceptionOccurred", Fn(AndroidJNI_INTERNAL_CALL_ExceptionOccurred)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_PopLocalFrame", Fn(AndroidJNI_INTERNAL_CALL_PopLocalFrame)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewGlobalRef", Fn(AndroidJNI_INTERNAL_CALL_NewGlobalRef)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewLocalRef", Fn(AndroidJNI_INTERNAL_CALL_NewLocalRef)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_AllocObject", Fn(AndroidJNI_INTERNAL_CALL_AllocObject)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewObject", Fn(AndroidJNI_INTERNAL_CALL_NewObject)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_GetObjectClass", Fn(AndroidJNI_INTERNAL_CALL_GetObjectClass)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_GetMethodID", Fn(AndroidJNI_INTERNAL_CALL_GetMethodID)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_GetFieldID", Fn(AndroidJNI_INTERNAL_CALL_GetFieldID)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_GetStaticMethodID", Fn(AndroidJNI_INTERNAL_CALL_GetStaticMethodID)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_GetStaticFieldID", Fn(AndroidJNI_INTERNAL_CALL_GetStaticFieldID)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewStringUTF", Fn(AndroidJNI_INTERNAL_CALL_NewStringUTF)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_CallObjectMethod", Fn(AndroidJNI_INTERNAL_CALL_CallObjectMethod)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_GetObjectField", Fn(AndroidJNI_INTERNAL_CALL_GetObjectField)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_CallStaticObjectMethod", Fn(AndroidJNI_INTERNAL_CALL_CallStaticObjectMethod)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_GetStaticObjectField", Fn(AndroidJNI_INTERNAL_CALL_GetStaticObjectField)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToBooleanArray", Fn(AndroidJNI_INTERNAL_CALL_ToBooleanArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToByteArray", Fn(AndroidJNI_INTERNAL_CALL_ToByteArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToCharArray", Fn(AndroidJNI_INTERNAL_CALL_ToCharArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToShortArray", Fn(AndroidJNI_INTERNAL_CALL_ToShortArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToIntArray", Fn(AndroidJNI_INTERNAL_CALL_ToIntArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToLongArray", Fn(AndroidJNI_INTERNAL_CALL_ToLongArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToFloatArray", Fn(AndroidJNI_INTERNAL_CALL_ToFloatArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToDoubleArray", Fn(AndroidJNI_INTERNAL_CALL_ToDoubleArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_ToObjectArray", Fn(AndroidJNI_INTERNAL_CALL_ToObjectArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewBooleanArray", Fn(AndroidJNI_INTERNAL_CALL_NewBooleanArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewByteArray", Fn(AndroidJNI_INTERNAL_CALL_NewByteArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewCharArray", Fn(AndroidJNI_INTERNAL_CALL_NewCharArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewShortArray", Fn(AndroidJNI_INTERNAL_CALL_NewShortArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewIntArray", Fn(AndroidJNI_INTERNAL_CALL_NewIntArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewLongArray", Fn(AndroidJNI_INTERNAL_CALL_NewLongArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewFloatArray", Fn(AndroidJNI_INTERNAL_CALL_NewFloatArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewDoubleArray", Fn(AndroidJNI_INTERNAL_CALL_NewDoubleArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_NewObjectArray", Fn(AndroidJNI_INTERNAL_CALL_NewObjectArray)},
    {"QuarnEngine.AndroidJNI::INTERNAL_CALL_GetObjectArrayElement", Fn(AndroidJNI_INTERNAL_CALL_GetObjectArrayElement)},
    {"QuarnEngine.AndroidJNIHelper::set_debug", Fn(AndroidJNIHelper_set_debug)},
    {"QuarnEngine.AndroidJNI::ExceptionDescribe", Fn(AndroidJNI_ExceptionDescribe)},
    {"QuarnEngine.AndroidJNI::ExceptionClear", Fn(AndroidJNI_ExceptionClear)},
    {"QuarnEngine.AndroidJNI::FatalError", Fn(AndroidJNI_FatalError)},
    {"QuarnEngine.AndroidJNI::DeleteGlobalRef", Fn(AndroidJNI_DeleteGlobalRef)},
    {"QuarnEngine.AndroidJNI::DeleteLocalRef", Fn(AndroidJNI_DeleteLocalRef)},
    {"QuarnEngine.AndroidJNI::CallVoidMethod", Fn(AndroidJNI_CallVoidMethod)},
    {"QuarnEngine.AndroidJNI::CallStaticVoidMethod", Fn(AndroidJNI_CallStaticVoidMethod)},
    {"QuarnEngine.AndroidJNI::SetStringField", Fn(AndroidJNI_SetStringField)},
    {"QuarnEngine.AndroidJNI::SetObjectField", Fn(AndroidJNI_SetObjectField)},
    {"QuarnEngine.AndroidJNI::SetBooleanField", Fn(AndroidJNI_SetBooleanField)},
    {"QuarnEngine.AndroidJNI::SetByteField", Fn(AndroidJNI_SetByteField)},
    {"QuarnEngine.AndroidJNI::SetCharField", Fn(AndroidJNI_SetCharField)},
    {"QuarnEngine.AndroidJNI::SetShortField", Fn(AndroidJNI_SetShortField)},
    {"QuarnEngine.AndroidJNI::SetIntField", Fn(AndroidJNI_SetIntField)},
    {"QuarnEngine.AndroidJNI::SetLongField", Fn(AndroidJNI_SetLongField)},
    {"QuarnEngine.AndroidJNI::SetFloatField", Fn(AndroidJNI_SetFloatField)},
    {"QuarnEngine.AndroidJNI::SetDoubleField", Fn(AndroidJNI_SetDoubleField)},
    {"QuarnEngine.AndroidJNI::SetStaticStringField", Fn(AndroidJNI_SetStaticStringField)},
    {"QuarnEngine.AndroidJNI::SetStaticObjectField", Fn(AndroidJNI_SetStaticObjectField)},
    {"QuarnEngine.AndroidJNI::SetStaticBooleanField", Fn(AndroidJNI_SetStaticBooleanField)},
    {"QuarnEngine.AndroidJNI::SetStaticByteField", Fn(AndroidJNI_SetStaticByteField)},
    {"QuarnEngine.AndroidJNI::SetStaticCharField", Fn(AndroidJNI_SetStaticCharField)},
    {"QuarnEngine.AndroidJNI::SetStaticShortField", Fn(AndroidJNI_SetStaticShortField)},
    {"QuarnEngine.AndroidJNI::SetStaticIntField", Fn(AndroidJNI_SetStaticIntField)},
    {"QuarnEngine.AndroidJNI::SetStaticLongField", Fn(AndroidJNI_SetStaticLongField)},
    {"QuarnEngine.AndroidJNI::SetStaticFloatField", Fn(AndroidJNI_SetStaticFloatField)},
    {"QuarnEngine.AndroidJNI::SetStaticDoubleField", Fn(AndroidJNI_SetStaticDoubleField)},
    {"QuarnEngine.AndroidJNI::SetBooleanArrayElement", Fn(AndroidJNI_SetBooleanArrayElement)},
    {"QuarnEngine.AndroidJNI::SetByteArrayElement", Fn(AndroidJNI_SetByteArrayElement)},
    {"QuarnEngine.AndroidJNI::SetCharArrayElement", Fn(AndroidJNI_SetCharArrayElement)},
    {"QuarnEngine.AndroidJNI::SetShortArrayElement", Fn(AndroidJNI_SetShortArrayElement)},
    {"QuarnEngine.AndroidJNI::SetIntArrayElement", Fn(AndroidJNI_SetIntArrayElement)},
    {"QuarnEngine.AndroidJNI::SetLongArrayElement", Fn(AndroidJNI_SetLongArrayElement)},
    {"QuarnEngine.AndroidJNI::SetFloatArrayElement", Fn(AndroidJNI_SetFloatArrayElement)},
    {"QuarnEngine.AndroidJNI::SetDoubleArrayElement", Fn(AndroidJNI_SetDoubleArrayElement)},
    {"QuarnEngine.AndroidJNI::SetObjectArrayElement", Fn(AndroidJNI_SetObjectArrayElement)},
};
} // namespace

void RegisterAndroidJNIBindings()
{
    // Hands over the whole table in one call, with its length left to the array type. Rows added
    // above are therefore included without a change to this line.
    RegisterTable(kAndroidJNICalls);
}
