#include "Modules/cloth-vehicles/ClothModule.h"

#include "Modules/cloth-vehicles/Cloth.h"

void RegisterModule_Cloth()
{
    RegisterClothType();
}
