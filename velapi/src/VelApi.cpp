#include "velapi/VELapi.h"

class VELapi {};

extern "C" __attribute__((visibility("default"))) VELapi* VELgetAPI()
{
    static VELapi api;
    return &api;
}
