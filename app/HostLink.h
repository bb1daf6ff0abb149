#pragma once

#include "HostTransport.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class LayerList;
class RawImage;

// The program's side of the link with an external host (an image editor
// that started it with "-a"): it announces itself, takes a photograph as the
// background and hands the layers back one by one. What crosses the link is
// written down in docs/host-link.md.
// Threads: the user-interface thread only (layers render on it, as the
// final render of one layer would).
class HostLink {
public:
    // What the link asks of the main window.
    struct Window {
        // A photograph became the background: the setup starts again and the
        // window goes to Setup mode.
        std::function<void()> photographArrived;
        // The link ended (cancelled or lost): external-host mode is off.
        std::function<void()> linkLost;
        // A warning box ("Quorvane Photoloom Warning").
        std::function<void(const QString&)> warn;
        // The last layer went over: the program ends without questions.
        std::function<void()> endProgram;
        // Shows "layer k of count" while layer k is rendered and handed
        // over; the status goes when the returned handle does.
        std::function<std::shared_ptr<void>(uint64_t k, int count)> layerStatus;
    };

    HostLink(LayerList& layers, Window window);
    ~HostLink();
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    // Connects to the host's socket and registers (the broadcast). False when
    // the host cannot be reached; the link then counts as lost.
    bool start(const QString& name = hostlink::linkName());
    // Hands layer k to the host; false when none was sent. Past the last
    // layer it says "closed" and ends the program.
    bool sendLayer(uint64_t k);
    // The window closes: the host is told.
    void notifyClosed();

    // How long a layer message waits for the host's answer.
    void setAckTimeout(int ms) { ackTimeoutMs_ = ms; }

    bool isActive() const { return active_; }
    bool hasHost() const { return hostHandle_ != 0; }
    // What this program registers with (its process id).
    static uint64_t ownHandle();

private:
    void onFrame(const hostlink::Frame& frame);
    void receiveImage(uint64_t sequence);
    void lose(bool warn);
    void postToHost(const char* name, uint64_t lParam);

    LayerList& layers_;
    Window window_;
    std::unique_ptr<hostlink::HostConnection> connection_;
    std::string sectionName_;
    uint64_t hostHandle_ = 0;
    bool active_ = false;
    bool warned_ = false;
    int ackTimeoutMs_ = hostlink::kAckTimeoutMs;
};

namespace hostlink {

// Why an image packet of sectionSize bytes is refused, or empty when it is a
// sound version-1 packet whose picture the program can hold.
std::string checkImagePacket(const uint8_t* packet, size_t sectionSize);
// Whether a layer packet with these blocks keeps its total size in 32 bits.
bool layerPacketFits(uint64_t nameSize, uint64_t pictureSize, uint64_t shadowSize);

inline constexpr const char* kLostText =
    "Connection with the external application has been lost.  You will not be able to render back "
    "to the external application.";
// Texts beyond the original program's.
inline constexpr const char* kLayerTooLargeText =
    "The layer \"%1\" is too large to be handed to the external application.";
inline constexpr const char* kSectionFailedText =
    "The layer could not be handed to the external application: %1";

} // namespace hostlink
