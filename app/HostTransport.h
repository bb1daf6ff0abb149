#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The host link's messages and their transport: frames over a local socket
// that the host listens on. Layout and order are written down in
// docs/host-link.md.
namespace hostlink {

// The registered message names, exactly as both sides register them.
inline constexpr const char* kRegister = "Register this window handle as the target for messages";
inline constexpr const char* kReady = "Sender is ready to receive data";
inline constexpr const char* kImage = "The lParam of this message is an ExternalImage data packet";
inline constexpr const char* kLayer = "The lParam of this message is an VelLayer data packet";
inline constexpr const char* kCancel = "Cancel the connection with Quorvane Photoloom.";
inline constexpr const char* kClosed =
    "Quorvane Photoloom is now closed. All data has been transfered.";

// The environment variable that names the host's socket.
inline constexpr const char* kLinkVariable = "PHOTOLOOM_LINK";

// How long a synchronous send waits for its acknowledgement, and how long
// the program waits to reach the host at start.
inline constexpr int kAckTimeoutMs = 30000;
inline constexpr int kConnectTimeoutMs = 5000;

enum class FrameKind : uint32_t {
    Posted = 0, // no answer expected
    Sent = 1,   // the receiver answers with an Acknowledgement once done with it
    Acknowledgement = 2,
};

struct Frame {
    FrameKind kind = FrameKind::Posted;
    std::string name;
    uint64_t wParam = 0;
    uint64_t lParam = 0;
};

inline constexpr size_t kFrameHeaderSize = 24;
inline constexpr uint32_t kMaxNameSize = 1024;

std::vector<uint8_t> encodeFrame(const Frame& frame);

// Cuts a byte stream into frames. A frame with an unknown kind or a name
// longer than kMaxNameSize breaks the stream for good (failed()).
class FrameReader {
public:
    void append(const uint8_t* bytes, size_t count);
    std::optional<Frame> next();
    bool failed() const { return failed_; }

private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    bool failed_ = false;
};

// The socket name the program connects to: $PHOTOLOOM_LINK, else the
// per-user default (in $XDG_RUNTIME_DIR, else the temporary folder with the
// user id in the name).
QString linkName();
QString defaultLinkName();

// The program's end of the link. Frames arrive through the handler from the
// event loop (never inside another handler's send); the lost handler runs
// once when the host goes away or stops answering.
// Threads: the user-interface thread only.
class HostConnection {
public:
    using FrameHandler = std::function<void(const Frame&)>;
    using LostHandler = std::function<void()>;
    HostConnection(FrameHandler onFrame, LostHandler onLost);
    ~HostConnection();
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    [[nodiscard]] bool connectTo(const QString& name, int timeoutMs = kConnectTimeoutMs);
    bool isConnected() const;
    // Queues a posted frame; false when the link is down.
    bool post(const std::string& name, uint64_t wParam, uint64_t lParam);
    // Sends and waits up to timeoutMs for the acknowledgement. False when it
    // did not come: the link then counts as lost.
    bool send(const std::string& name, uint64_t wParam, uint64_t lParam,
              int timeoutMs = kAckTimeoutMs);

private:
    void readAvailable();
    void scheduleDelivery();
    void deliver();
    void markLost();

    QLocalSocket socket_;
    FrameReader reader_;
    std::deque<Frame> pending_;
    FrameHandler onFrame_;
    LostHandler onLost_;
    bool deliveryScheduled_ = false;
    bool lost_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The host's end: a blocking server for one program, used by the reference
// host and the tests. Lives on the thread that made it; needs no event loop.
class HostEndpoint {
public:
    HostEndpoint();
    ~HostEndpoint();
    HostEndpoint(const HostEndpoint&) = delete;
    HostEndpoint& operator=(const HostEndpoint&) = delete;

    // Listens on name (accessible to this user only), replacing a stale socket.
    [[nodiscard]] bool listen(const QString& name);
    QString serverName() const;
    [[nodiscard]] bool waitForProgram(int timeoutMs);
    // The next frame, or nothing when none came in time or the program went.
    std::optional<Frame> next(int timeoutMs);
    bool post(const std::string& name, uint64_t wParam, uint64_t lParam);
    bool acknowledge(const Frame& frame);
    bool programGone() const;
    // A frame the program sent could not be read: the stream is over.
    bool broken() const { return reader_.failed(); }
    // Drops the connection without a word (a host that dies).
    void drop();

private:
    bool write(const Frame& frame);

    QLocalServer server_;
    QLocalSocket* socket_ = nullptr;
    FrameReader reader_;
};

} // namespace hostlink
