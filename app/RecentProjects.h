#pragma once

#include "CommandIds.h"

#include <QString>

#include <array>
#include <functional>
#include <string>

class QMenu;
class Settings;

// The five most recently used projects, kept as "File1" to "File5" of the
// "LastUsed" section, most recent first; a missing key is a gap. Paths are
// compared in canonical form (symbolic links and "." resolved), letter case
// counting. Nothing is cached: every call reads the settings file.
class RecentProjects {
public:
    explicit RecentProjects(Settings& settings) : settings_(settings) {}

    // Entry i (0 to 4) is "File<i+1>"; empty for a missing key.
    std::array<std::string, kRecentCount> entries() const;
    // The entry behind a menu command (kCmdRecentFirst ...); empty when none.
    std::string entryOfCommand(int command) const;
    // Puts path first, dropping an equal entry and the empty ones; keeps
    // four of the others in their order.
    void add(const std::string& path);
    // Drops every entry equal to path; the others close up.
    void remove(const std::string& path);

    // Rebuilds the submenu: one enabled item per present key with the key's
    // command identifier and the path as written, or one greyed "None".
    // choose runs with the item's command identifier.
    void fillMenu(QMenu& menu, const std::function<void(int command)>& choose) const;

    // A path as a menu item's text: '&' shown as written, not as a mnemonic.
    static QString menuText(const std::string& path);
    // The form in which two paths are compared.
    static QString canonical(const std::string& path);

    static constexpr const char* kSection = "LastUsed";
    static std::string keyOf(int index) { return "File" + std::to_string(index + 1); }

private:
    void store(const std::array<std::string, kRecentCount>& entries);

    Settings& settings_;
};
