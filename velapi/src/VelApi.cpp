#include "velapi/VELapi.h"

// The content library's entry point; filled in with the library itself.
extern "C" VELapi* VELgetAPI(int)
{
    return nullptr;
}
