/*
 * Keeps one process-wide API and client pair under a function-local mutex, and uses that client's
 * content-folder list to find a content file by its bare file name. registerClient sets or clears
 * the pair. findInContentFolders copies the folder list while holding the lock, then checks each
 * folder on disk after unlocking, in list order, and returns the first file that exists.
 */
#include "ContentFolders.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace vel {
namespace {

// A function-local static is built on first use, so it works whatever order static objects start
// in.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}

const VELapi* registeredApi = nullptr;      // guarded by mutex()
VELapi::Client* registeredClient = nullptr; // guarded by mutex()

} // namespace

void registerClient(const VELapi* api, VELapi::Client* client) {
    std::lock_guard lock(mutex());
    if (client) {
        registeredApi = api;
        registeredClient = client;
    } else if (registeredApi == api) {
        registeredApi = nullptr;
        registeredClient = nullptr;
    }
}

void unregisterApi(const VELapi* api) {
    registerClient(api, nullptr);
}

VELapi::Client* registeredClientNow() {
    std::lock_guard lock(mutex());
    return registeredClient;
}

std::vector<std::string> contentFolders(VELapi::Client* client) {
    std::vector<std::string> folders;
    if (!client)
        return folders;
    int count = 0;
    const VELapi::TextEntry* entries = client->contentFolders(true, count);
    for (int i = 0; entries && i < count; ++i)
        if (entries[i].text)
            folders.emplace_back(entries[i].text);
    int ignored = 0;
    (void)client->contentFolders(false, ignored); // puts the cursor back
    return folders;
}

std::string findInContentFolders(const std::string& path) {
    // Records may come from another machine: accept either separator.
    QString name = QString::fromUtf8(path.c_str());
    name.replace('\\', '/');
    // Only the last path part is kept: "C:\old\tree.vel" becomes "tree.vel" once the backslashes
    // are turned into slashes.
    name = QFileInfo(name).fileName();
    if (name.isEmpty())
        return {};
    std::vector<std::string> folders;
    {
        std::lock_guard lock(mutex());
        // The folders are fetched under the lock so the client cannot be cleared during the call;
        // the slower file checks run without it.
        folders = contentFolders(registeredClient);
    }
    for (const std::string& folder : folders) {
        const QFileInfo candidate(QDir(QString::fromUtf8(folder.c_str())).filePath(name));
        if (candidate.isFile())
            return candidate.absoluteFilePath().toStdString();
    }
    return {};
}

} // namespace vel
