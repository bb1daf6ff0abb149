#include "Api.h"

// Exported entry point; it serves only version 0 and returns null otherwise.
extern "C" VELapi* VELgetAPI(int version)
{
    if (version != 0)
        return nullptr;
    return vel::makeApi();
}
