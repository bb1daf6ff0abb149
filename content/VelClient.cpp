/*
 * Loads the content library at construction, keeps its API object and publishes the client through
 * one atomic pointer that instance() and apiObject() read. The library's callbacks arrive here:
 * contentFolders hands out entries pointing into strings built once in the constructor, and notify
 * counts busy on/off pairs and passes messages to the installed UI. busyMutex_ guards the UI
 * pointer, the counters and both cursor flags. Every cursor change goes through setWaitCursor,
 * which runs on the user-interface thread at once or posts there, and messages are shown only
 * after the lock is released.
 */
#include "VelClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace {

std::atomic<velClient*> theClient{nullptr};

bool onUiThreadNow() {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no event loop to post to, so the caller counts as the
    // user-interface thread.
    return !app || QThread::currentThread() == app->thread();
}

// "/opt/app" becomes "/opt/app/"; an empty folder stays empty, so "no user folder" stays
// recognisable.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

velClient::Folders velClient::defaultFolders() {
    Folders folders;
    folders.program = withSlash(QCoreApplication::applicationDirPath().toStdString());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!data.isEmpty())
        folders.userContent = withSlash(QDir(data).filePath("VEL").toStdString());
    return folders;
}

velClient::velClient(Folders folders, const char* libraryName) : folders_(std::move(folders)) {
    folders_.program = withSlash(folders_.program);
    folders_.userContent = withSlash(folders_.userContent);
    folderTexts_.push_back(folders_.program + "VEL/");
    if (!folders_.userContent.empty())
        folderTexts_.push_back(folders_.userContent);
    // Entries are built only after every text is pushed, since growing folderTexts_ may move the
    // strings and leave the c_str pointers dangling; neither vector changes afterwards.
    for (const std::string& text : folderTexts_)
        folderEntries_.push_back({text.c_str(), 1});

    // Never unloaded: the library keeps process-wide state (its picture
    // stores' registry) that must outlive every object it handed out, and
    // unmapping it would turn that state into leaks.
    constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
    library_ = dlopen(libraryName, kOpenFlags);
    // A dlopen interposed by a sanitizer runtime searches with the runtime's
    // RUNPATH, not the program's: look beside the program by name too.
    if (!library_ && !std::strchr(libraryName, '/') && !folders_.program.empty())
        library_ = dlopen((folders_.program + libraryName).c_str(), kOpenFlags);
    if (!library_) {
        const char* why = dlerror();
        // dlerror is read right after the failed open, before another dl call could replace its
        // message.
        loadError_ =
            std::string("cannot open ") + libraryName + ": " + (why ? why : "unknown error");
    } else if (auto entry = reinterpret_cast<VELgetAPIFunction>(dlsym(library_, "VELgetAPI"));
               !entry) {
        loadError_ = std::string(libraryName) + " has no entry point VELgetAPI";
    } else if (!(api_ = entry(0))) {
        loadError_ = std::string(libraryName) + " gave no API object";
    } else {
        // Only a complete load registers this client; each failure leaves api_ null and a reason
        // in loadError_.
        api_->setClient(this);
    }
    // The client is published even without an API, so instance() is set and hasLibrary() tells the
    // two cases apart.
    theClient.store(this);
}

velClient::~velClient() {
    velClient* self = this;
    // Clears the shared pointer only while it still names this client, so tearing down an older
    // client does not unpublish a newer one.
    theClient.compare_exchange_strong(self, nullptr);
    if (api_) {
        // The library is detached from this client before its API object is deleted and the
        // library handle closed.
        api_->setClient(nullptr);
        delete api_;
        api_ = nullptr;
    }
    if (library_)
        dlclose(library_);
}

velClient* velClient::instance() {
    return theClient.load();
}

VELapi* velClient::apiObject() {
    velClient* client = instance();
    return client ? client->api_ : nullptr;
}

void velClient::setUi(ClientUi* ui) {
    std::lock_guard<std::mutex> guard(busyMutex_);
    ui_ = ui;
}

bool velClient::reportMissingLibrary() {
    if (api_ || reported_)
        return false;
    // Set before the UI is checked, so a call made with no UI installed uses up the single report.
    reported_ = true;
    ClientUi* ui = nullptr;
    {
        std::lock_guard<std::mutex> guard(busyMutex_);
        // The pointer is copied under the lock and used outside it, so the modal box's event loop
        // runs without busyMutex_ held.
        ui = ui_;
    }
    if (!ui)
        return false;
    ui->showMessage(VELapi::kNotifyWarning, false, kNoLibraryCaption, kNoLibraryText);
    return true;
}

int velClient::busyCount() const {
    std::lock_guard<std::mutex> guard(busyMutex_);
    return busyCount_;
}

template <typename F> void velClient::onUiThread(F&& f) {
    if (onUiThreadNow())
        f();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f),
                                  Qt::QueuedConnection);
}

void velClient::setWaitCursor(bool on) {
    // Called with busyMutex_ held: only posts or calls the UI, which never
    // calls back into the client.
    if (ClientUi* ui = ui_)
        onUiThread([ui, on] { ui->setWaitCursor(on); });
}

VELapi::TString velClient::applicationDescription() {
    return VELapi::TString(kApplicationDescription);
}

const VELapi::TextEntry* velClient::contentFolders(bool showBusy, int& count) {
    std::lock_guard<std::mutex> guard(busyMutex_);
    // showBusy false ends the folder search: the cursor it raised goes back, null is returned and
    // count is left untouched.
    if (!showBusy) {
        if (folderCursorShown_) {
            folderCursorShown_ = false;
            setWaitCursor(false);
        }
        return nullptr;
    }
    // The folder cursor has its own flag, apart from the busy count's, so each source pushes at
    // most one override cursor and pops only its own.
    if (!folderCursorShown_) {
        folderCursorShown_ = true;
        setWaitCursor(true);
    }
    busy_ = 1;
    // The count is 1 or 2: the program's VEL folder and, when set, the user's folder.
    count = static_cast<int>(folderEntries_.size());
    return folderEntries_.data();
}

VELapi::TextEntry velClient::programFolder() {
    return {folders_.program.c_str(), 1};
}

void velClient::queryArea(int, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d) {
    // Every area is reported as zero, whatever kind is asked.
    a = b = c = d = 0;
}

bool velClient::notify(int kind, bool ask, const VELapi::TString& caption,
                       const VELapi::TString& text) {
    std::unique_lock<std::mutex> guard(busyMutex_);
    switch (kind) {
    // On, on, off leaves busyCount_ at 1 and the cursor up; the second off brings it to 0 and
    // restores the cursor; an off at 0 stays at 0.
    case VELapi::kNotifyBusyOn:
        if (!busyCursorShown_) {
            busyCursorShown_ = true;
            setWaitCursor(true);
        }
        ++busyCount_;
        return false;
    case VELapi::kNotifyBusyOff:
        busyCount_ = busyCount_ > 0 ? busyCount_ - 1 : 0;
        if (busyCount_ == 0 && busyCursorShown_) {
            busyCursorShown_ = false;
            setWaitCursor(false);
        }
        return false;
    case VELapi::kNotifyInformation:
    case VELapi::kNotifyWarning:
    case VELapi::kNotifyError:
    case VELapi::kNotifyFatal:
        break;
    // Unknown kinds are ignored and answer false.
    default:
        return false;
    }
    ClientUi* ui = ui_;
    guard.unlock();
    if (!ui)
        return false;
    // On the user-interface thread the box is modal and its answer comes back directly.
    if (onUiThreadNow())
        return ui->showMessage(kind, ask, caption.str(), text.str());
    // A worker may hold a lock the user-interface thread waits for: it never
    // waits for an answer. The message is shown; a question counts as No.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ui, kind, c = caption.str(), t = text.str()] { ui->showMessage(kind, false, c, t); },
        Qt::QueuedConnection);
    return false;
}

VELapi::BaseObject* velClient::createObject(int kind) {
    // Uses this client's own API object, not the program-wide one.
    return api_ ? api_->createObject(kind) : nullptr;
}
