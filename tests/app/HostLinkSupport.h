#pragma once

#include "HostTransport.h"
#include "SharedSection.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <unistd.h>

// A host played by a script on a thread of its own, so that the program's
// side runs on this thread with its event loop, as in the program.
class ScriptedHost {
public:
    using Script = std::function<void(hostlink::HostEndpoint&)>;

    explicit ScriptedHost(Script script) {
        static std::atomic<int> counter{0};
        name_ =
            QDir(QDir::tempPath())
                .filePath(QString("pl-link-test-%1-%2").arg(getpid()).arg(counter.fetch_add(1)));
        std::promise<bool> listening;
        std::future<bool> listened = listening.get_future();
        thread_ = QThread::create(
            [this, script = std::move(script), &listening, released = released_.get_future()] {
                hostlink::HostEndpoint host;
                const bool ok = host.listen(name_);
                listening.set_value(ok);
                if (ok && host.waitForProgram(10000))
                    script(host);
                // The host stays connected until the test has looked.
                scriptDone_ = true;
                released.wait();
            });
        thread_->start();
        listening_ = listened.get();
    }
    ~ScriptedHost() {
        (void)finish();
        released_.set_value();
        thread_->wait();
        delete thread_;
    }
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    const QString& name() const { return name_; }
    std::string section() const { return sharedSectionName(name_.toStdString()); }
    bool listening() const { return listening_; }
    // Runs this thread's events until the script has ended; the host stays
    // connected until the ScriptedHost goes.
    [[nodiscard]] bool finish(std::chrono::milliseconds limit = kWaitLimit) {
        return waitFor([this] { return scriptDone_.load(); }, limit);
    }

private:
    QString name_;
    QThread* thread_ = nullptr;
    bool listening_ = false;
    std::atomic<bool> scriptDone_{false};
    std::promise<void> released_; // set by the destructor
};

// The frame names a host saw, in order, for the checks.
inline std::string frameText(const hostlink::Frame& frame) {
    using namespace hostlink;
    std::string name = frame.name == kRegister ? "register"
                       : frame.name == kReady  ? "ready"
                       : frame.name == kLayer  ? "layer"
                       : frame.name == kClosed ? "closed"
                                               : frame.name;
    return name + " " + std::to_string(frame.lParam);
}

// Registers with the program; the program's own registration is taken first.
inline bool registerWith(hostlink::HostEndpoint& host, uint64_t handle = 4242) {
    const auto hello = host.next(5000);
    if (!hello || hello->name != hostlink::kRegister)
        return false;
    return host.post(hostlink::kRegister, handle, 0);
}
