#pragma once

#include <string>

// The settings the placement code reads and writes: "SetupVEL" in section
// "Setup" and "Quality" in section "Render". The program implements it on its
// settings file; tests use a map. Called on any thread (the quality is read by
// the final-render worker), so implementations must be thread-safe.
class PlacementSettings {
public:
    virtual ~PlacementSettings() = default;
    // "" when the key is missing.
    virtual std::string value(const std::string& section, const std::string& key) const = 0;
    virtual void setValue(const std::string& section, const std::string& key,
                          const std::string& value) = 0;
};
