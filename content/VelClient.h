#pragma once

#include "ClientUi.h"

#include <velapi/VELapi.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The program's side of the content library's client contract: opens the
// library, owns its API object, answers its questions (which application,
// where the content folders are) and carries out its requests (messages, the
// busy cursor). Exactly one exists while the program runs; every other part
// reaches the API object through velClient::api().
//
// Threads: constructed and destroyed on the user-interface thread. The
// library may call notify and contentFolders from the updater thread too:
// cursor changes and messages are then posted to the user-interface thread,
// and a question from a worker is not asked (it answers No), because the
// worker may hold a lock that the user-interface thread is waiting for.
class velClient : public VELapi::Client {
public:
    // The folders the client names to the library, each ending with '/'.
    struct Folders {
        std::string program;     // the program folder
        std::string userContent; // the user's own content folder ("" for none)
    };
    // The program folder of the running executable and the user's content
    // folder (QStandardPaths::AppDataLocation + "/VEL/").
    static Folders defaultFolders();

    // The message shown once when there is no content library.
    static constexpr const char* kNoLibraryCaption = "Quorvane Photoloom Warning";
    static constexpr const char* kNoLibraryText =
        "The content library could not be loaded, so no content can be placed.\n"
        "Everything else works as usual.";
    // The application description the library asks for.
    static constexpr const char* kApplicationDescription = "Quorvane Photoloom Version 2005.3.0.0";

    // Opens libraryName (a plain file name is found through the program's
    // RUNPATH, i.e. beside the program), calls VELgetAPI(0) and registers
    // this client. Without a library, an entry point or an API object the
    // client simply has no API; loadError() says why. Sets the program-wide
    // client pointer.
    explicit velClient(Folders folders, const char* libraryName = "libvelapi.so");
    ~velClient() override;
    velClient(const velClient&) = delete;
    velClient& operator=(const velClient&) = delete;

    // The program-wide client, or null before start-up / after shutdown.
    static velClient* instance();
    // The API object of the program-wide client, or null (no client or no library).
    static VELapi* apiObject();
    // A new object of that kind from the program-wide client's library, held;
    // empty without a library or when the library makes an object of another
    // type (which is destroyed, not leaked).
    template <typename T> static VELapi::Held<T> create(int kind) {
        VELapi* api = apiObject();
        VELapi::BaseObject* object = api ? api->createObject(kind) : nullptr;
        auto* typed = dynamic_cast<T*>(object);
        if (!typed && object)
            object->destroy(VELapi::kDestroySingle);
        return VELapi::Held<T>(typed);
    }

    bool hasLibrary() const { return api_ != nullptr; }
    // Why there is no API object ("" when there is one).
    const std::string& loadError() const { return loadError_; }
    VELapi* velApi() const { return api_; }

    // Where messages and the cursor go (not owned; null: nothing is shown).
    void setUi(ClientUi* ui);
    // Without a library: tells the user once (through the installed UI) that
    // no content can be placed; later calls do nothing. True when it told.
    bool reportMissingLibrary();

    // Busy notifications counted so far (never below 0).
    int busyCount() const;

    // VELapi::Client
    VELapi::TString applicationDescription() override;
    const VELapi* api() override { return api_; }
    bool mayUseLibrary() override { return true; }
    const VELapi::TextEntry* contentFolders(bool showBusy, int& count) override;
    VELapi::TextEntry programFolder() override;
    void queryArea(int kind, std::int32_t& a, std::int32_t& b, std::int32_t& c,
                   std::int32_t& d) override;
    bool notify(int kind, bool ask, const VELapi::TString& caption,
                const VELapi::TString& text) override;
    VELapi::BaseObject* createObject(int kind) override;

private:
    // Runs f on the user-interface thread: at once when called there (or when
    // there is no application object), else posted.
    template <typename F> void onUiThread(F&& f);
    void setWaitCursor(bool on);

    void* library_ = nullptr;
    VELapi* api_ = nullptr; // owned
    std::string loadError_;
    Folders folders_;
    std::vector<std::string> folderTexts_;         // the content folders handed out
    std::vector<VELapi::TextEntry> folderEntries_; // pointing into folderTexts_
    ClientUi* ui_ = nullptr;
    bool reported_ = false;

    mutable std::mutex busyMutex_; // guards the counters below
    int busy_ = 0;                 // set to 1 when the content folders are first asked for
    int busyCount_ = 0;
    bool busyCursorShown_ = false;
    bool folderCursorShown_ = false;
};
