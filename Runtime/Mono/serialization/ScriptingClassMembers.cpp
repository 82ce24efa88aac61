#include "Runtime/Mono/serialization/ScriptingClassMembers.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"

void scripting::GetClassMethods(ManagedClassPtr klass, dynamic_array<ManagedMethodPtr>& methods)
{
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
    {
        if (mono_method_signature(method) == nullptr)
        {
            LogException(mono_quarn_loader_get_last_error_and_error_prepare_exception(), 0);
            continue;
        }
        methods.push_back(method);
    }
}

void scripting::GetClassFields(ManagedClassPtr klass, dynamic_array<ManagedFieldPtr>& fields)
{
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
        fields.push_back(field);
}
