#include "Runtime/utilities/PathNameUtility.h"

#include "Runtime/utilities/EngineString.h"

void ConvertBackslashesToSlashes(EngineString& path)
{
    path.MakeOwned();
    for (char& c : path)
        if (c == '\\')
            c = '/';
}
