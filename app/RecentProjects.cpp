/*
 * Keeps a most-recent-first list of project paths in the settings, one key per slot, and builds
 * the recent-projects menu from it. add and remove read every slot, rebuild the list without empty
 * slots or other spellings of the given file, and write every slot back. Slots left empty have
 * their keys removed. Paths are compared in canonical form, so two spellings of one file count
 * once.
 */
#include "RecentProjects.h"

#include "Settings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <vector>

std::array<std::string, kRecentCount> RecentProjects::entries() const {
    std::array<std::string, kRecentCount> result;
    for (int i = 0; i < kRecentCount; ++i)
        result[i] = settings_.read(kSection, keyOf(i));
    return result;
}

std::string RecentProjects::entryOfCommand(int command) const {
    // A command outside the recent range gives an empty string.
    if (command < kCmdRecentFirst || command > kCmdRecentLast)
        return {};
    return settings_.read(kSection, keyOf(command - kCmdRecentFirst));
}

QString RecentProjects::canonical(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    const QString real = info.canonicalFilePath();
    // canonicalFilePath is empty for a missing file; the cleaned absolute path is then the key, so
    // a deleted project still matches.
    return real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real;
}

void RecentProjects::add(const std::string& path) {
    if (path.empty())
        return;
    const QString key = canonical(path);
    // The new path, as given, takes slot 0 and the older entries follow until the slots are full.
    // With four slots, adding C to [A, C, B, D] gives [C, A, B, D].
    std::array<std::string, kRecentCount> kept{path};
    int count = 1;
    for (const std::string& entry : entries()) {
        if (count == kRecentCount)
            break;
        if (!entry.empty() && canonical(entry) != key)
            kept[count++] = entry;
    }
    store(kept);
}

void RecentProjects::remove(const std::string& path) {
    const QString key = canonical(path);
    std::array<std::string, kRecentCount> kept;
    int count = 0;
    for (const std::string& entry : entries()) {
        if (!entry.empty() && canonical(entry) != key)
            kept[count++] = entry;
    }
    store(kept);
}

void RecentProjects::store(const std::array<std::string, kRecentCount>& entries) {
    for (int i = 0; i < kRecentCount; ++i)
        settings_.write(kSection, keyOf(i), entries[i].empty() ? nullptr : &entries[i]);
}

QString RecentProjects::menuText(const std::string& path) {
    // Qt menu text takes '&' as a shortcut marker, so each one is doubled to show literally.
    return QString::fromStdString(path).replace('&', "&&");
}

void RecentProjects::fillMenu(QMenu& menu, const std::function<void(int command)>& choose) const {
    menu.clear();
    const auto present = entries();
    bool any = false;
    for (int i = 0; i < kRecentCount; ++i) {
        if (present[i].empty())
            continue;
        any = true;
        const int command = kCmdRecentFirst + i;
        QAction* item = menu.addAction(menuText(present[i]));
        item->setData(command);
        QObject::connect(item, &QAction::triggered, &menu, [choose, command] {
            if (choose)
                choose(command);
        });
    }
    // An empty list shows a single disabled "None" item.
    if (!any) {
        QAction* none = menu.addAction("None");
        none->setData(kCmdRecentFirst);
        none->setEnabled(false);
    }
}
