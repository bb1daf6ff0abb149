#pragma once

#include "velapi/VELapi.h"

namespace vel {

// A new API object (what VELgetAPI hands out).
[[nodiscard]] VELapi* makeApi();

}  // namespace vel
