#pragma once

#include <string>

// What the content client needs of the user interface: message boxes and the
// busy cursor. velClient calls it on the user-interface thread only (it posts
// there itself when the library calls from a worker). The program installs a
// Qt implementation (QtClientUi); tests install a scripted one.
class ClientUi {
public:
    virtual ~ClientUi() = default;
    // kind: VELapi::NotifyKind 1 to 4 (information, warning, error, fatal).
    // With ask, a Yes/No question; true only when the user chose Yes.
    virtual bool showMessage(int kind, bool ask, const std::string& caption,
                             const std::string& text) = 0;
    // Puts up the wait cursor (remembering the one it replaces) or puts the
    // remembered one back.
    virtual void setWaitCursor(bool on) = 0;
};

// Message boxes without an owner, application-modal, and Qt's override cursor.
class QtClientUi : public ClientUi {
public:
    bool showMessage(int kind, bool ask, const std::string& caption,
                     const std::string& text) override;
    void setWaitCursor(bool on) override;
};
