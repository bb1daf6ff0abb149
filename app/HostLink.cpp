/*
 * Runs the program's side of the exchange with an external host on top of HostConnection. start
 * connects and posts a register message carrying the process id, and onFrame dispatches the host's
 * frames. receiveImage turns an image packet in shared memory into the background layer. sendLayer
 * writes one layer into a shared section and sends its number, blocking for the host's
 * acknowledgement. Replies go through postToHost, which needs a registered host, and lose ends the
 * link at most once per start.
 */
#include "HostLink.h"

#include "BackgroundLayer.h"
#include "CompositionHooks.h"
#include "HostPackets.h"
#include "ImageFile.h"
#include "LayerList.h"
#include "RawImage.h"
#include "SharedSection.h"

#include <QFileInfo>

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace hostlink {

namespace {

// Builds the value byte by byte, little-endian, so an unaligned offset or the machine's byte order
// makes no difference.
uint32_t get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

} // namespace

// Each check can rely on the ones before it: the channels and dimensions come first, then their
// products, then dataSize and total. Products are taken in 64 bits. Width 2, height 3 and 3
// channels need a dataSize of 18 and a total of kHeaderSize + 18.
std::string checkImagePacket(const uint8_t* packet, size_t sectionSize) {
    if (!packet || sectionSize < ExternalImageData::kHeaderSize)
        return "shorter than its header";
    if (get32(packet) != ExternalImageData::kVersion)
        return "version " + std::to_string(get32(packet));
    const uint32_t total = get32(packet + 4);
    const uint32_t width = get32(packet + 8);
    const uint32_t height = get32(packet + 12);
    const uint32_t channels = get32(packet + 16);
    const uint32_t dataSize = get32(packet + 20);
    if (channels != 1 && channels != 3 && channels != 4)
        return "channels " + std::to_string(channels);
    // The INT_MAX bounds keep the later int conversions for RawImage in range.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
        return "size " + std::to_string(width) + " x " + std::to_string(height);
    // The same bound as for photographs loaded from files.
    if (static_cast<uint64_t>(width) * height > kMaxPicturePixels)
        return "picture of " + std::to_string(static_cast<uint64_t>(width) * height) + " pixels";
    if (static_cast<uint64_t>(width) * height * channels != dataSize)
        return "data size " + std::to_string(dataSize) + " for its picture";
    if (static_cast<uint64_t>(total) !=
        ExternalImageData::kHeaderSize + static_cast<uint64_t>(dataSize))
        return "total size " + std::to_string(total);
    // Checked last: a packet may be smaller than the section but never larger.
    if (total > sectionSize)
        return "total size " + std::to_string(total) + " beyond the shared section's " +
               std::to_string(sectionSize);
    return {};
}

// Each block is held to UINT32_MAX first, so the 64-bit sum of the header and three such blocks
// cannot wrap.
bool layerPacketFits(uint64_t nameSize, uint64_t pictureSize, uint64_t shadowSize) {
    const uint64_t limit = UINT32_MAX;
    if (nameSize > limit || pictureSize > limit || shadowSize > limit)
        return false;
    return LayerData::kHeaderSize + nameSize + pictureSize + shadowSize <= limit;
}

} // namespace hostlink

using namespace hostlink;

HostLink::HostLink(LayerList& layers, Window window) : layers_(layers), window_(std::move(window)) {
}

HostLink::~HostLink() = default;

uint64_t HostLink::ownHandle() {
    return static_cast<uint64_t>(getpid());
}

bool HostLink::start(const QString& name) {
    // active_ is set before connecting, so a failed connection still passes through lose and
    // raises linkLost and the warning.
    active_ = true;
    sectionName_ = sharedSectionName(name.toStdString());
    connection_ = std::make_unique<HostConnection>([this](const Frame& frame) { onFrame(frame); },
                                                   [this] { lose(true); });
    if (!connection_->connectTo(name)) {
        std::fprintf(stderr, "photoloom: no external application at %s\n", qPrintable(name));
        lose(true);
        return false;
    }
    connection_->post(kRegister, ownHandle(), 0);
    return true;
}

void HostLink::postToHost(const char* name, uint64_t lParam) {
    // Replies go to the registered host only, as to a window handle.
    if (hostHandle_ != 0 && connection_)
        connection_->post(name, 0, lParam);
}

void HostLink::onFrame(const Frame& frame) {
    if (frame.name == kRegister) {
        // Only the first register from another process is taken. A zero handle, or this program's
        // own pid (the echo of its own register), is ignored, and once a host is set, later
        // registers change nothing.
        if (!active_ || hostHandle_ != 0 || frame.wParam == 0 || frame.wParam == ownHandle())
            return;
        hostHandle_ = frame.wParam;
        postToHost(kReady, 0);
    } else if (frame.name == kReady) {
        // The host's ready carries in lParam the number of the layer it wants next.
        sendLayer(frame.lParam);
    } else if (frame.name == kImage) {
        receiveImage(frame.lParam);
    } else if (frame.name == kCancel) {
        lose(true);
    }
}

void HostLink::receiveImage(uint64_t sequence) {
    std::string error;
    // The header is judged against the object's real size before the
    // pixels are copied, so a hostile size claims no memory.
    std::unique_ptr<SharedSection> section =
        SharedSection::openRead(sectionName_, &error, ExternalImageData::kHeaderSize);
    std::string why;
    if (section) {
        // A mapping shorter than the header is judged at its own size and refused. Otherwise the
        // claimed sizes are judged against the object's full size before the second, larger open.
        why = checkImagePacket(section->data(), section->size() < ExternalImageData::kHeaderSize
                                                    ? section->size()
                                                    : static_cast<size_t>(section->objectSize()));
        if (why.empty())
            section = SharedSection::openRead(
                sectionName_, &error, ExternalImageData::kHeaderSize + get32(section->data() + 20));
    }
    if (!section) {
        std::fprintf(stderr, "photoloom: image from the external application ignored: %s\n",
                     error.c_str());
    } else if (!why.empty() ||
               !(why = checkImagePacket(section->data(), section->size())).empty()) {
        std::fprintf(stderr, "photoloom: image packet ignored (%s)\n", why.c_str());
    } else {
        ExternalImageData packet;
        if (packet.read(section->data(), section->size())) {
            RawImage picture(static_cast<int>(packet.width), static_cast<int>(packet.height),
                             static_cast<int>(packet.channels), packet.data.data());
            BackgroundLayer staged;
            staged.setPhoto(picture);
            layers_.setBackground(&staged);
            if (window_.photographArrived)
                window_.photographArrived();
        }
    }
    // Ready with sequence + 1 goes out whether or not the image was taken, so the host gets an
    // answer even for a refused packet.
    postToHost(kReady, sequence + 1);
}

bool HostLink::sendLayer(uint64_t k) {
    // A k above INT_MAX cannot name a layer, so it is handled like a number past the last layer.
    Layer* layer =
        k <= static_cast<uint64_t>(INT_MAX) ? layers_.getLayerAt(static_cast<int>(k)) : nullptr;
    // Painted before the render starts, which holds this thread.
    const std::shared_ptr<void> status =
        layer && window_.layerStatus ? window_.layerStatus(k, layers_.getCount()) : nullptr;
    LayerData packet;
    // No layer k, or a failed export, means the host asked past the end. The host is told closed,
    // and the program ends.
    if (!layer || !layers_.exportLayer(static_cast<int>(k), &packet)) {
        postToHost(kClosed, 0);
        if (window_.endProgram)
            window_.endProgram();
        return false;
    }
    // A layer that is too large is warned about and skipped. The link stays up, and the host gets
    // no layer message for it.
    if (!layerPacketFits(packet.name.size(), packet.picture.size(), packet.shadow.size())) {
        if (window_.warn)
            window_.warn(QString::fromUtf8(kLayerTooLargeText)
                             .arg(QString::fromStdString(packet.nameText())));
        return false;
    }
    size_t size = 0;
    const auto bytes = packet.write(size);
    std::string error;
    const auto section = SharedSection::create(sectionName_, size, &error);
    if (!section) {
        if (window_.warn)
            window_.warn(QString::fromUtf8(kSectionFailedText).arg(QString::fromStdString(error)));
        return false;
    }
    std::copy(bytes.get(), bytes.get() + size, section->data());
    // The section stays until the host has answered (or the wait ran out);
    // the object is removed when section goes out of scope.
    if (hostHandle_ != 0 && connection_)
        connection_->send(kLayer, 0, k, ackTimeoutMs_);
    return true;
}

void HostLink::notifyClosed() {
    postToHost(kClosed, 0);
}

void HostLink::lose(bool warn) {
    // Later calls find active_ false and return early, so linkLost fires once per start. warned_
    // limits the warning to one for the object's whole life.
    const bool wasActive = active_;
    active_ = false;
    hostHandle_ = 0;
    if (!wasActive)
        return;
    if (window_.linkLost)
        window_.linkLost();
    if (warn && !warned_ && window_.warn) {
        warned_ = true;
        window_.warn(QString::fromUtf8(kLostText));
    }
}
