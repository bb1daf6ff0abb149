#pragma once

#include <string>
#include <vector>

#include "velapi/VELapi.h"

namespace vel {

// New parameter panel (kind 14) and mass-edit (kind 16) objects.
[[nodiscard]] VELapi::InstanceInterface* makeInstanceInterface();
[[nodiscard]] VELapi::MassEditInterface* makeMassEditInterface();

// Lets the user pick one of paths (content files) in a modal list; true and
// the chosen path when one was picked.
[[nodiscard]] bool chooseFromList(QWidget* parent, const std::vector<std::string>& paths, std::string& chosen);

}  // namespace vel
