/*
 * Carries named messages over a Qt local socket as little-endian frames: a header of name size,
 * kind, wParam and lParam (4, 4, 8 and 8 bytes), then the name. FrameReader rebuilds frames from
 * chunks of any size. HostConnection, the program's end, queues incoming frames and delivers them
 * from the event loop, while its send blocks for a matching acknowledgement. HostEndpoint, the
 * host's end, reads synchronously with timeouts. A Sent frame is answered with an Acknowledgement
 * that carries its name and lParam.
 */
#include "HostTransport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace hostlink {

namespace {

// The least significant byte is written first, so 0x01020304 becomes 04 03 02 01 on any machine.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Rebuilds the value from the last byte down: 04 03 02 01 gives 0x01020304.
uint64_t getLE(const uint8_t* at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | at[i];
    return v;
}

// PHOTOLOOM_LINK_TRACE=1 prints every frame of the program's end to stderr.
void trace(const char* direction, const Frame& frame) {
    // The variable is read once, on the first trace; later changes have no effect.
    static const bool on = !qEnvironmentVariableIsEmpty("PHOTOLOOM_LINK_TRACE");
    if (on)
        std::fprintf(stderr, "link %s %u \"%s\" %llu %llu\n", direction,
                     static_cast<unsigned>(frame.kind), frame.name.c_str(),
                     static_cast<unsigned long long>(frame.wParam),
                     static_cast<unsigned long long>(frame.lParam));
}

bool writeAll(QLocalSocket& socket, const Frame& frame) {
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;
    const std::vector<uint8_t> bytes = encodeFrame(frame);
    // A short write counts as a failure. flush pushes the bytes out now rather than leaving them
    // for the event loop.
    if (socket.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        return false;
    socket.flush();
    return true;
}

} // namespace

std::vector<uint8_t> encodeFrame(const Frame& frame) {
    std::vector<uint8_t> out;
    // Names longer than kMaxNameSize are cut to the same limit FrameReader enforces, so the
    // receiver sees the shortened name.
    const uint32_t nameSize =
        static_cast<uint32_t>(std::min<size_t>(frame.name.size(), kMaxNameSize));
    out.reserve(kFrameHeaderSize + nameSize);
    put32(out, nameSize);
    put32(out, static_cast<uint32_t>(frame.kind));
    put64(out, frame.wParam);
    put64(out, frame.lParam);
    out.insert(out.end(), frame.name.begin(), frame.name.begin() + nameSize);
    return out;
}

void FrameReader::append(const uint8_t* bytes, size_t count) {
    if (failed_)
        return;
    // Consumed bytes are dropped before the buffer grows.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 4096) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

std::optional<Frame> FrameReader::next() {
    // failed_ sticks: once it is set, append and next do nothing, and the callers treat the link
    // as lost.
    if (failed_ || buffer_.size() - start_ < kFrameHeaderSize)
        return std::nullopt;
    const uint8_t* at = buffer_.data() + start_;
    const auto nameSize = static_cast<uint32_t>(getLE(at, 4));
    const auto kind = static_cast<uint32_t>(getLE(at + 4, 4));
    // An oversized name or an unknown kind cannot be skipped over, because the stream has no
    // marker to find the next frame by.
    if (nameSize > kMaxNameSize || kind > static_cast<uint32_t>(FrameKind::Acknowledgement)) {
        failed_ = true;
        return std::nullopt;
    }
    // A partial frame leaves start_ where it is, so the same header is read again once more bytes
    // arrive.
    if (buffer_.size() - start_ < kFrameHeaderSize + nameSize)
        return std::nullopt;
    Frame frame;
    frame.kind = static_cast<FrameKind>(kind);
    frame.wParam = getLE(at + 8, 8);
    frame.lParam = getLE(at + 16, 8);
    frame.name.assign(reinterpret_cast<const char*>(at + kFrameHeaderSize), nameSize);
    start_ += kFrameHeaderSize + nameSize;
    return frame;
}

QString defaultLinkName() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QDir(QString::fromLocal8Bit(runtime)).filePath("photoloom-link");
    // Without a usable runtime directory, the effective user id goes into the name, so different
    // users get different sockets.
    return QDir(QDir::tempPath()).filePath(QString("photoloom-link-%1").arg(geteuid()));
}

QString linkName() {
    const QByteArray name = qgetenv(kLinkVariable);
    // A non-empty kLinkVariable replaces the default socket name.
    return name.isEmpty() ? defaultLinkName() : QString::fromLocal8Bit(name);
}

// ---- the program's end ----

HostConnection::HostConnection(FrameHandler onFrame, LostHandler onLost)
    : onFrame_(std::move(onFrame)), onLost_(std::move(onLost)) {
    QObject::connect(&socket_, &QLocalSocket::readyRead, [this] { readAvailable(); });
    // markLost runs later from the event loop rather than inside the socket's signal. The weak
    // copy of alive_ stops that deferred call if the connection is destroyed first.
    QObject::connect(&socket_, &QLocalSocket::disconnected, [this] {
        std::weak_ptr<bool> alive = alive_;
        QTimer::singleShot(0, [this, alive] {
            if (alive.lock())
                markLost();
        });
    });
}

HostConnection::~HostConnection() {
    *alive_ = false;
    alive_.reset();
    // The socket's signals are disconnected first, so abort cannot call back into a connection
    // that is being destroyed.
    QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
    // A last "closed" must reach the host before the program goes.
    if (socket_.state() == QLocalSocket::ConnectedState && socket_.bytesToWrite() > 0)
        socket_.waitForBytesWritten(1000);
    socket_.abort();
}

bool HostConnection::connectTo(const QString& name, int timeoutMs) {
    socket_.connectToServer(name);
    return socket_.waitForConnected(timeoutMs);
}

bool HostConnection::isConnected() const {
    return !lost_ && socket_.state() == QLocalSocket::ConnectedState;
}

bool HostConnection::post(const std::string& name, uint64_t wParam, uint64_t lParam) {
    // The frame is traced even when lost_ makes post drop it.
    trace("out", Frame{FrameKind::Posted, name, wParam, lParam});
    if (lost_)
        return false;
    return writeAll(socket_, Frame{FrameKind::Posted, name, wParam, lParam});
}

bool HostConnection::send(const std::string& name, uint64_t wParam, uint64_t lParam,
                          int timeoutMs) {
    trace("out", Frame{FrameKind::Sent, name, wParam, lParam});
    // A failure to write marks the link lost at once, as a missing acknowledgement does below.
    if (lost_ || !writeAll(socket_, Frame{FrameKind::Sent, name, wParam, lParam})) {
        markLost();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Frames other than the acknowledgement wait for the event loop. The
        // socket may also hand data to readAvailable while we wait, so the
        // acknowledgement is looked for among the pending frames.
        while (auto frame = reader_.next()) {
            trace("in", *frame);
            pending_.push_back(std::move(*frame));
        }
        // Matching on both name and lParam means an acknowledgement left over from an earlier send
        // with another lParam is not taken.
        const auto ack = std::find_if(pending_.begin(), pending_.end(), [&](const Frame& f) {
            return f.kind == FrameKind::Acknowledgement && f.name == name && f.lParam == lParam;
        });
        if (ack != pending_.end()) {
            pending_.erase(ack);
            // Frames that came in together with the acknowledgement are handed to the event loop
            // instead of being handled inside send.
            scheduleDelivery();
            return true;
        }
        if (reader_.failed() || deadline.hasExpired() ||
            socket_.state() != QLocalSocket::ConnectedState)
            break;
        // The wait is at least 1 ms. When it returns without data, the loop goes round to check
        // the deadline and the socket state again.
        if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(static_cast<int>(
                                                 std::max<qint64>(1, deadline.remainingTime()))))
            continue;
        const QByteArray bytes = socket_.readAll();
        reader_.append(reinterpret_cast<const uint8_t*>(bytes.constData()),
                       static_cast<size_t>(bytes.size()));
    }
    markLost();
    return false;
}

void HostConnection::readAvailable() {
    const QByteArray bytes = socket_.readAll();
    reader_.append(reinterpret_cast<const uint8_t*>(bytes.constData()),
                   static_cast<size_t>(bytes.size()));
    while (auto frame = reader_.next()) {
        trace("in", *frame);
        pending_.push_back(std::move(*frame));
    }
    if (reader_.failed()) {
        // A stream we cannot follow any more is a lost link.
        socket_.abort();
        markLost();
        return;
    }
    scheduleDelivery();
}

void HostConnection::scheduleDelivery() {
    // At most one delivery is queued at a time. Frames arriving meanwhile join pending_ and go out
    // in the same run.
    if (deliveryScheduled_ || pending_.empty())
        return;
    deliveryScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, alive] {
        if (alive.lock())
            deliver();
    });
}

void HostConnection::deliver() {
    deliveryScheduled_ = false;
    std::weak_ptr<bool> alive = alive_;
    // alive is checked before every frame because onFrame_ may destroy the connection; once it
    // does, the loop stops without touching any member.
    while (alive.lock() && !pending_.empty()) {
        Frame frame = std::move(pending_.front());
        pending_.pop_front();
        // Stray acknowledgements (of a send that timed out) mean nothing now.
        if (frame.kind == FrameKind::Acknowledgement)
            continue;
        // A Sent frame is acknowledged before its handler runs, so the peer's blocking send
        // returns even if the handler takes long or destroys the connection.
        if (frame.kind == FrameKind::Sent)
            writeAll(socket_, Frame{FrameKind::Acknowledgement, frame.name, 0, frame.lParam});
        onFrame_(frame); // may destroy this connection
    }
}

void HostConnection::markLost() {
    // onLost_ runs at most once, however many paths report the loss.
    if (lost_)
        return;
    lost_ = true;
    if (onLost_)
        onLost_();
}

// ---- the host's end ----

HostEndpoint::HostEndpoint() {
    // UserAccessOption limits access to the socket to the current user.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

HostEndpoint::~HostEndpoint() {
    drop();
    server_.close();
}

bool HostEndpoint::listen(const QString& name) {
    // A socket file left by an earlier server would make listen fail, so it is removed first.
    QLocalServer::removeServer(name);
    return server_.listen(name);
}

QString HostEndpoint::serverName() const {
    return server_.fullServerName();
}

bool HostEndpoint::waitForProgram(int timeoutMs) {
    if (socket_)
        return true;
    // Only one program connection is held at a time. Others stay pending until drop clears
    // socket_.
    if (!server_.hasPendingConnections() && !server_.waitForNewConnection(timeoutMs))
        return false;
    socket_ = server_.nextPendingConnection();
    return socket_ != nullptr;
}

std::optional<Frame> HostEndpoint::next(int timeoutMs) {
    if (!socket_)
        return std::nullopt;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (auto frame = reader_.next())
            return frame;
        if (reader_.failed() || deadline.hasExpired())
            return std::nullopt;
        // Nothing is returned only after the peer has disconnected and no bytes are left, so
        // frames sent just before a close are still read.
        if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(static_cast<int>(
                                                  std::max<qint64>(1, deadline.remainingTime())))) {
            if (socket_->state() != QLocalSocket::ConnectedState && socket_->bytesAvailable() == 0)
                return std::nullopt;
            continue;
        }
        const QByteArray bytes = socket_->readAll();
        reader_.append(reinterpret_cast<const uint8_t*>(bytes.constData()),
                       static_cast<size_t>(bytes.size()));
    }
}

bool HostEndpoint::write(const Frame& frame) {
    if (!socket_ || !writeAll(*socket_, frame))
        return false;
    // Waits up to a second for the bytes to leave, since this end works synchronously and does not
    // rely on an event loop.
    socket_->waitForBytesWritten(1000);
    return true;
}

bool HostEndpoint::post(const std::string& name, uint64_t wParam, uint64_t lParam) {
    return write(Frame{FrameKind::Posted, name, wParam, lParam});
}

bool HostEndpoint::acknowledge(const Frame& frame) {
    // The acknowledgement echoes the frame's name and lParam with wParam 0. That pair is what
    // HostConnection::send matches on.
    return write(Frame{FrameKind::Acknowledgement, frame.name, 0, frame.lParam});
}

bool HostEndpoint::programGone() const {
    return !socket_ || socket_->state() != QLocalSocket::ConnectedState;
}

void HostEndpoint::drop() {
    if (socket_) {
        socket_->abort();
        // The socket from nextPendingConnection is a child of the server. Deleting it here frees
        // it now rather than when the server goes.
        delete socket_;
        socket_ = nullptr;
    }
}

} // namespace hostlink
