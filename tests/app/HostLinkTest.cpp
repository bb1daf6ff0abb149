/*
 * Tests the link between the program and an external host: the byte framing of its messages, the
 * shared memory sections that carry pictures, the checks on image and layer packets, and HostLink
 * itself against a ScriptedHost. In the link tests the host script runs on its own thread while
 * HostLink runs on the test thread with its event loop. Each test starts the link, waits for the
 * script with finish, then checks what the host saw and what the window callbacks counted. Images
 * go from host to program and layers from program to host, each through a section named after the
 * link and announced by a frame.
 */
#include "HostLink.h"
#include "GuiApp.h"
#include "HostLinkSupport.h"
#include "HostPackets.h"
#include "TestSupport.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hostlink;
using namespace std::chrono_literals;

namespace {

// ---- frames ----

TEST(HostFrames, RoundTripInPiecesOfAnySize) {
    // One frame of each kind, with parameters that need the full 64 bits.
    const std::vector<Frame> frames = {{FrameKind::Posted, kRegister, 123, 0},
                                       {FrameKind::Sent, kLayer, 0, 0xFFFFFFFFFFull},
                                       {FrameKind::Acknowledgement, kReady, 0, ~0ull}};
    std::vector<uint8_t> stream;
    for (const Frame& f : frames) {
        const auto bytes = encodeFrame(f);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // Piece sizes from one byte up to the whole stream cut headers and names at different places.
    // Every size must yield the same three frames.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{24}, stream.size()}) {
        FrameReader reader;
        std::vector<Frame> got;
        for (size_t at = 0; at < stream.size(); at += piece) {
            reader.append(stream.data() + at, std::min(piece, stream.size() - at));
            // next returns nothing until a whole frame is buffered, so each append may release
            // zero, one or several frames.
            while (auto f = reader.next())
                got.push_back(*f);
        }
        ASSERT_EQ(got.size(), frames.size()) << "piece " << piece;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, frames[i].kind);
            EXPECT_EQ(got[i].name, frames[i].name);
            EXPECT_EQ(got[i].wParam, frames[i].wParam);
            EXPECT_EQ(got[i].lParam, frames[i].lParam);
        }
    }
}

TEST(HostFrames, HeaderIsLittleEndianNameSizeKindWParamLParam) {
    const auto bytes = encodeFrame({FrameKind::Sent, "ab", 0x0102030405060708ull, 9});
    // Name size 2 and kind 1 come first as four little-endian bytes each. wParam and lParam follow
    // as eight bytes each, then the name bytes with no terminator.
    const std::vector<uint8_t> expected = {2, 0, 0, 0, 1, 0, 0, 0, 8, 7, 6, 5,   4,
                                           3, 2, 1, 9, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'};
    EXPECT_EQ(bytes, expected);
}

TEST(HostFrames, AnOversizedNameOrUnknownKindBreaksTheStream) {
    struct Case {
        uint32_t nameSize;
        uint32_t kind;
    };
    // Each of these is refused from the header alone, before any name bytes arrive: a name one
    // byte over kMaxNameSize, a size of 0xFFFFFFFF, and kinds 3 and 0x80000000.
    for (const Case c :
         {Case{kMaxNameSize + 1, 0}, Case{0xFFFFFFFF, 0}, Case{4, 3}, Case{4, 0x80000000}}) {
        std::vector<uint8_t> header(kFrameHeaderSize, 0);
        std::memcpy(header.data(), &c.nameSize, 4);
        std::memcpy(header.data() + 4, &c.kind, 4);
        FrameReader reader;
        reader.append(header.data(), header.size());
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.failed()) << c.nameSize << " " << c.kind;
        // Once failed, the reader stays failed: a sound frame appended afterwards is not read.
        const auto good = encodeFrame({FrameKind::Posted, kReady, 0, 0});
        reader.append(good.data(), good.size());
        EXPECT_FALSE(reader.next()) << "nothing after a broken frame";
    }
}

// ---- shared sections ----

std::string devShmPath(const std::string& name) {
    // On Linux, POSIX shared memory objects appear as files under /dev/shm. The name already
    // starts with its slash.
    return "/dev/shm" + name;
}

TEST(SharedSectionTest, NameIsPerUserPerLinkWithOneLeadingSlash) {
    const std::string uid = std::to_string(geteuid());
    // The name joins a fixed prefix, the effective user id and the last component of the link
    // path.
    EXPECT_EQ(sharedSectionName("/run/user/1/photoloom-link"),
              "/Quorvane Photoloom File Mapping Name-" + uid + "-photoloom-link");
    // Empty, root, nested, very long and slash-ended paths must all give a name with one leading
    // slash, no other slash, and at most 255 characters.
    for (const std::string& link :
         std::vector<std::string>{"", "/", "a/b/c", std::string(400, 'x'), "/tmp/x/"}) {
        const std::string name = sharedSectionName(link);
        EXPECT_EQ(name.front(), '/');
        EXPECT_EQ(name.find('/', 1), std::string::npos) << link;
        EXPECT_LE(name.size(), 255u);
    }
}

TEST(SharedSectionTest, CreatedExclusivelyPrivateExactSizeAndRemovedAfterUse) {
    const std::string name = "/pl-section-test-" + std::to_string(getpid());
    // A stale object of another mode and size is replaced, not reused.
    const int stale = shm_open(name.c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(stale, 0);
    ASSERT_EQ(ftruncate(stale, 4096), 0);
    close(stale);
    {
        auto section = SharedSection::create(name, 100);
        ASSERT_TRUE(section);
        struct stat info {};
        ASSERT_EQ(stat(devShmPath(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 100);
        std::memset(section->data(), 0xAB, 100);
        auto reader = SharedSection::openRead(name);
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->size(), 100u);
        EXPECT_EQ(reader->data()[99], 0xAB);
        // A reader may take only the head of a large object.
        auto head = SharedSection::openRead(name, nullptr, 24);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->size(), 24u);
        EXPECT_EQ(head->objectSize(), 100u);
    }
    // The section is gone once its creator's scope ends.
    EXPECT_FALSE(SharedSection::openRead(name)) << "removed with its creator";
    EXPECT_FALSE(SharedSection::create(name, 0)) << "an empty section is refused";
}

TEST(SharedSectionTest, AMissingOrEmptyObjectIsNotRead) {
    const std::string name = "/pl-section-empty-" + std::to_string(getpid());
    std::string error;
    EXPECT_FALSE(SharedSection::openRead(name, &error));
    // A failed open fills in the error text.
    EXPECT_FALSE(error.empty());
    const int fd = shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    // A zero-sized object exists but is still refused.
    EXPECT_FALSE(SharedSection::openRead(name));
    // Removes the object made above.
    SharedSection::remove(name);
}

// ---- packets ----

std::vector<uint8_t> imagePacket(uint32_t w, uint32_t h, uint32_t c, uint8_t seed = 1) {
    // Builds a sound packet with dataSize = w * h * c, holding byte values seed + 7i wrapped to 8
    // bits.
    ExternalImageData image;
    image.width = w;
    image.height = h;
    image.channels = c;
    image.dataSize = w * h * c;
    for (uint32_t i = 0; i < image.dataSize; ++i)
        image.data.push_back(static_cast<uint8_t>(seed + i * 7));
    // write(nullptr) returns the size needed, and the second call fills a buffer of that size.
    std::vector<uint8_t> bytes(image.write(nullptr));
    image.write(bytes.data());
    return bytes;
}

void set32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    std::memcpy(p.data() + at, &v, 4);
}

// A hostile packet: a sound one changed by mutate, in a section of
// sectionSize bytes (0: the packet's own size; SIZE_MAX: no section at all).
struct HostileCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
    size_t sectionSize = 0;
};

const std::vector<HostileCase>& hostileCases() {
    // The offsets that set32 writes show the packet header: version at 0, total size at 4, width
    // at 8, height at 12, channels at 16 and data size at 20, with the data from byte 24. The
    // sound 4 x 3 x 3 packet is 24 + 36 = 60 bytes. Most cases adjust the other sizes to stay
    // consistent, so that only the named field is wrong.
    static const std::vector<HostileCase> cases = {
        {"version 0", [](auto& p) { set32(p, 0, 0); }},
        {"version 2", [](auto& p) { set32(p, 0, 2); }},
        {"channels 2",
         [](auto& p) {
             // Channels 2 with a data size of 4 * 3 * 2 = 24 and a total of 48 keeps the sizes
             // consistent, so only the channel count is at fault.
             set32(p, 16, 2);
             set32(p, 20, 4 * 3 * 2);
             set32(p, 4, 24 + 24);
         }},
        {"channels 0",
         [](auto& p) {
             set32(p, 16, 0);
             set32(p, 20, 0);
             set32(p, 4, 24);
         }},
        {"width 0",
         [](auto& p) {
             set32(p, 8, 0);
             set32(p, 20, 0);
             set32(p, 4, 24);
         }},
        {"height 0",
         [](auto& p) {
             set32(p, 12, 0);
             set32(p, 20, 0);
             set32(p, 4, 24);
         }},
        {"huge picture",
         [](auto& p) {
             // Width and height near 2^31 are paired with the old data size of 36, which their
             // product far exceeds.
             set32(p, 8, 0x7FFFFFFF);
             set32(p, 12, 0x7FFFFFFF);
         }},
        // Sizes that agree with each other but exceed what a picture may hold.
        {"beyond the picture limit",
         [](auto& p) {
             set32(p, 8, 16385);
             set32(p, 12, 16384);
             set32(p, 16, 1);
             set32(p, 20, 16385u * 16384u);
             set32(p, 4, 24 + 16385u * 16384u);
         }},
        // A header that claims more than the object holds, in a large object.
        {"sizes beyond a large object",
         [](auto& p) {
             set32(p, 8, 1000);
             set32(p, 12, 1000);
             set32(p, 16, 4);
             // The header claims 4,000,024 bytes, nearly four times the 1 << 20 byte section it
             // sits in.
             set32(p, 20, 4000000);
             set32(p, 4, 4000024);
         },
         1 << 20},
        {"width beyond int",
         [](auto& p) {
             // 0x80000000 is one more than the largest int, and the total 0x80000018 is that plus
             // the 24-byte header, so only the width's range is wrong.
             set32(p, 8, 0x80000000);
             set32(p, 12, 1);
             set32(p, 16, 1);
             set32(p, 20, 0x80000000);
             set32(p, 4, 0x80000018);
         }},
        {"data size short of the picture", [](auto& p) { set32(p, 20, 4 * 3 * 3 - 1); }},
        {"total size disagreeing", [](auto& p) { set32(p, 4, 24 + 36 + 1); }},
        {"total size wrapping",
         [](auto& p) {
             // 24 header bytes plus a data size of 0xFFFFFFFF - 23 come to 2^32, which wraps to 0
             // in 32 bits, while the total claims 0xFFFFFFFF.
             set32(p, 4, 0xFFFFFFFF);
             set32(p, 20, 0xFFFFFFFF - 23);
         }},
        {"sizes beyond the object", [](auto&) {}, 24 + 20},
        {"header cut short", [](auto&) {}, 10},
        {"no section", [](auto&) {}, SIZE_MAX},
    };
    return cases;
}

TEST(HostPacketChecks, ASoundPacketPassesAndEveryHostileOneIsRefused) {
    const auto sound = imagePacket(4, 3, 3);
    // An empty string means the packet passed; any text is the reason it was refused.
    EXPECT_EQ(checkImagePacket(sound.data(), sound.size()), "");
    EXPECT_EQ(checkImagePacket(sound.data(), sound.size() + 100), "") << "a larger object is fine";
    for (const auto& c : hostileCases()) {
        // Without a section there is no buffer to check, so that case is exercised only through
        // HostLink below.
        if (c.sectionSize == SIZE_MAX)
            continue;
        auto packet = imagePacket(4, 3, 3);
        c.mutate(packet);
        const size_t size = c.sectionSize ? c.sectionSize : packet.size();
        EXPECT_NE(checkImagePacket(packet.data(), size), "") << c.what;
    }
}

TEST(HostPacketChecks, LayerPacketsMustKeepTheirTotalIn32Bits) {
    struct Case {
        uint64_t name, picture, shadow;
        bool fits;
    };
    // The first cases pin the limit: a name and picture adding up to UINT32_MAX - 64 still fit,
    // and one byte more does not. Any single size above 32 bits fails.
    const uint64_t max = UINT32_MAX;
    for (const Case c :
         {Case{8, 1000, 100, true}, Case{1, max - 65, 0, true}, Case{1, max - 64, 0, false},
          Case{1, max / 2, max / 2, false}, Case{0, 0, max + 1, false}, Case{max + 1, 0, 0, false}})
        EXPECT_EQ(layerPacketFits(c.name, c.picture, c.shadow), c.fits)
            << c.name << " " << c.picture << " " << c.shadow;
}

// ---- the program's side against a scripted host ----

class HostLinkTest : public ::testing::Test {
protected:
    // hooks is built from notifier and requests, which are declared before it and so already
    // exist.
    HostLinkTest() : hooks(&notifier, &requests) {
        // guiApp makes sure a QApplication exists before any Qt object below is made.
        guiApp();
        // This 400 x 300 background is what a host asking for layer 0 receives.
        auto bg = memoryBackground(400, 300);
        list.setBackground(bg.get());
        window.photographArrived = [this] { ++photographs; };
        window.linkLost = [this] { ++lost; };
        window.warn = [this](const QString& text) { warnings.push_back(text.toStdString()); };
        window.endProgram = [this] { ++ended; };
    }

    // Adds three 20 x 10 layers at x 100, 150 and 200, with y 160, 165 and 170.
    void addLayers() {
        int x = 100;
        for (const char* name : {"first", "second", "third"}) {
            auto layer = std::make_unique<TestLayer>(20, 10);
            layer->setView(&list);
            layer->setPosition(x, 150 + x / 10);
            layer->setName(name);
            list.addLayer(std::move(layer));
            x += 50;
        }
    }

    // Copies the background's source bytes, so later comparisons are against a snapshot.
    std::vector<uint8_t> backgroundBytes() const {
        const RawImage& image = list.getBackground()->getSourceImage();
        return {image.getData(), image.getData() + image.getSize()};
    }

    RecordingNotifier notifier;
    RecordingRequests requests;
    HookScope hooks;
    LayerList list;
    HostLink::Window window;
    int photographs = 0;
    int lost = 0;
    int ended = 0;
    std::vector<std::string> warnings;
};

struct RegistrationCase {
    const char* what;
    std::vector<uint64_t> handles; // 0 stands for the program's own
    std::vector<std::string> expected;
};

class HostRegistration : public HostLinkTest,
                         public ::testing::WithParamInterface<RegistrationCase> {};

// The host first takes the program's own registration, marking it "own" when its wParam equals
// ownHandle. It then posts each registration of the case and records frames until 700 ms pass
// without one.
TEST_P(HostRegistration, OnlyTheFirstForeignHostIsAnswered) {
    std::vector<std::string> seen;
    ScriptedHost host([&](HostEndpoint& h) {
        const auto hello = h.next(5000);
        if (!hello)
            return;
        seen.push_back(frameText(*hello) + (hello->wParam == HostLink::ownHandle() ? " own" : ""));
        for (uint64_t handle : GetParam().handles)
            h.post(kRegister, handle ? handle : HostLink::ownHandle(), 0);
        while (auto f = h.next(700))
            seen.push_back(frameText(*f));
    });
    HostLink link(list, window);
    ASSERT_TRUE(link.start(host.name()));
    ASSERT_TRUE(host.finish());
    EXPECT_EQ(seen, GetParam().expected);
    EXPECT_TRUE(link.isActive());
    EXPECT_TRUE(warnings.empty());
}

// Only the first foreign handle gets "ready 0". The program's own handle is never answered,
// whether it comes alone or before a host.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostRegistration,
    ::testing::Values(
        RegistrationCase{"first host", {111}, {"register 0 own", "ready 0"}},
        RegistrationCase{"second host ignored", {111, 222}, {"register 0 own", "ready 0"}},
        RegistrationCase{"own registration ignored", {0}, {"register 0 own"}},
        RegistrationCase{"own, then a host", {0, 111}, {"register 0 own", "ready 0"}}),
    [](const auto& info) {
        // Parameter names may hold only letters, digits and underscores, so every other character
        // becomes '_'.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(HostLinkTest, APhotographBecomesTheBackgroundAndIsAnswered) {
    const auto packet = imagePacket(5, 4, 3, 9);
    std::vector<std::string> seen;
    bool sectionStayedUntilAnswered = false;
    ScriptedHost host([&](HostEndpoint& h) {
        // The second next takes the program's ready frame before the image is offered.
        if (!registerWith(h) || !h.next(5000))
            return;
        // The section is named after the server name, which is where the program looks for it.
        std::string section = sharedSectionName(h.serverName().toStdString());
        auto shared = SharedSection::create(section, packet.size());
        std::memcpy(shared->data(), packet.data(), packet.size());
        // With wParam 1 and lParam 41, the program answers ready 42, one more than the lParam it
        // received.
        h.post(kImage, 1, 41);
        if (auto f = h.next(5000))
            seen.push_back(frameText(*f));
        // Checked after the answer: the program leaves the host's section in place, and the host
        // removes it when shared goes out of scope.
        sectionStayedUntilAnswered = SharedSection::openRead(section) != nullptr;
    });
    HostLink link(list, window);
    ASSERT_TRUE(link.start(host.name()));
    ASSERT_TRUE(host.finish());
    EXPECT_EQ(seen, std::vector<std::string>{"ready 42"});
    EXPECT_TRUE(sectionStayedUntilAnswered) << "the host removes its own section";
    EXPECT_EQ(photographs, 1);
    EXPECT_EQ(list.getBackground()->getImageOrigin(), 1);
    // The background holds the packet's data without its 24-byte header.
    EXPECT_EQ(backgroundBytes(), std::vector<uint8_t>(packet.begin() + 24, packet.end()));
}

class HostileImage : public HostLinkTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileImage, IsIgnoredTheBackgroundStaysAndTheAnswerStillComes) {
    // Taken before the hostile image, to show that the image changed nothing.
    const std::vector<uint8_t> before = backgroundBytes();
    std::vector<std::string> seen;
    ScriptedHost host([&](HostEndpoint& h) {
        if (!registerWith(h) || !h.next(5000))
            return;
        auto packet = imagePacket(4, 3, 3);
        GetParam().mutate(packet);
        std::unique_ptr<SharedSection> shared;
        if (GetParam().sectionSize != SIZE_MAX) {
            const size_t size = GetParam().sectionSize ? GetParam().sectionSize : packet.size();
            shared = SharedSection::create(sharedSectionName(h.serverName().toStdString()), size);
            // A section smaller than the packet receives only its first size bytes.
            std::memcpy(shared->data(), packet.data(), std::min(size, packet.size()));
        }
        // lParam 7 is answered with ready 8 even though the image is refused.
        h.post(kImage, 1, 7);
        if (auto f = h.next(5000))
            seen.push_back(frameText(*f));
    });
    HostLink link(list, window);
    ASSERT_TRUE(link.start(host.name()));
    ASSERT_TRUE(host.finish());
    EXPECT_EQ(seen, std::vector<std::string>{"ready 8"});
    EXPECT_EQ(photographs, 0);
    EXPECT_EQ(backgroundBytes(), before);
    // A refused image leaves the link running.
    EXPECT_TRUE(link.isActive());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileImage, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// What a host took out of one layer packet.
struct Taken {
    // Filled with the lParam of the layer frame.
    uint64_t k;
    std::string name;
    uint32_t width, height, channels;
    // Whether the section had disappeared within 3 seconds of the acknowledgement.
    bool removedAfterAnswer;
};

// A host that takes every layer it is given and asks for the next, until
// the program says "closed".
std::vector<Taken> takeLayers(HostEndpoint& h, std::vector<std::string>& seen,
                              uint64_t askFirst = ~0ull) {
    std::vector<Taken> taken;
    if (!registerWith(h) || !h.next(5000))
        return taken;
    // ~0 means the host waits for the program to offer a layer; any other value asks for that
    // layer directly.
    if (askFirst != ~0ull)
        h.post(kReady, 1, askFirst);
    const std::string section = sharedSectionName(h.serverName().toStdString());
    // Waits up to 10 seconds per frame, so the loop also ends if the program stops sending.
    while (auto f = h.next(10000)) {
        seen.push_back(frameText(*f));
        if (f->name == kClosed)
            break;
        if (f->name != kLayer)
            continue;
        LayerData layer;
        auto shared = SharedSection::openRead(section);
        if (shared && layer.read(shared->data(), shared->size()))
            taken.push_back({f->lParam, layer.nameText(), layer.pictureWidth, layer.pictureHeight,
                             layer.pictureChannels, false});
        // Layers arrive as Sent frames, which expect an acknowledgement.
        EXPECT_EQ(f->kind, FrameKind::Sent);
        h.acknowledge(*f);
        // Waiting up to 3 s after the acknowledgement tells a layer whose section was removed
        // apart from one whose section lingered.
        const bool removed = waitFor([&] { return !SharedSection::openRead(section); }, 3s);
        if (!taken.empty())
            taken.back().removedAfterAnswer = removed;
        // Asking for the number after the one received walks through the layers; past the last one
        // the program answers closed.
        h.post(kReady, 1, f->lParam + 1);
    }
    return taken;
}

TEST_F(HostLinkTest, LayersOneToNGoOverInOrderThenClosedEndsTheProgram) {
    addLayers();
    std::vector<std::string> seen;
    std::vector<Taken> taken;
    ScriptedHost host([&](HostEndpoint& h) { taken = takeLayers(h, seen); });
    std::vector<std::string> statuses;
    // Each status call records a show and returns a token whose deleter records the hide, so the
    // order shows when the program released each layer's status.
    window.layerStatus = [&](uint64_t k, int count) {
        statuses.push_back("show " + std::to_string(k) + " of " + std::to_string(count));
        return std::shared_ptr<void>(
            nullptr, [&statuses, k](void*) { statuses.push_back("hide " + std::to_string(k)); });
    };
    HostLink link(list, window);
    ASSERT_TRUE(link.start(host.name()));
    // Render To Image Editor starts with layer 1 once the host is there.
    ASSERT_TRUE(waitFor([&] { return link.hasHost(); }, 5s));
    EXPECT_TRUE(link.sendLayer(1));
    ASSERT_TRUE(host.finish());
    EXPECT_EQ(seen, (std::vector<std::string>{"layer 1", "layer 2", "layer 3", "closed 0"}));
    ASSERT_EQ(taken.size(), 3u);
    for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].k, i + 1);
        EXPECT_EQ(taken[i].name, *list.getNameAt(static_cast<int>(i + 1)));
        EXPECT_EQ(taken[i].width, 20u);
        EXPECT_EQ(taken[i].height, 10u);
        EXPECT_EQ(taken[i].channels, 4u);
        EXPECT_TRUE(taken[i].removedAfterAnswer) << "layer " << i + 1;
    }
    // closed ends the program exactly once, through endProgram.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(statuses, (std::vector<std::string>{"show 1 of 3", "hide 1", "show 2 of 3", "hide 2",
                                                  "show 3 of 3", "hide 3"}));
    // Each layer was rendered at full quality before it went over.
    int fullQuality = 0;
    for (const auto& e : requests.immediate)
        fullQuality += e.kind == UpdateKind::FullQuality && e.layer != list.getBackground();
    EXPECT_EQ(fullQuality, 3);
}

TEST_F(HostLinkTest, AHostAskingForLayerZeroGetsTheBackground) {
    std::vector<std::string> seen;
    std::vector<Taken> taken;
    ScriptedHost host([&](HostEndpoint& h) { taken = takeLayers(h, seen, 0); });
    HostLink link(list, window);
    ASSERT_TRUE(link.start(host.name()));
    ASSERT_TRUE(host.finish());
    // With no layers added, asking for 1 after the background gets closed.
    EXPECT_EQ(seen, (std::vector<std::string>{"layer 0", "closed 0"}));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].width, 400u);
    EXPECT_EQ(taken[0].height, 300u);
    EXPECT_EQ(taken[0].name, list.getBackground()->getName());
}

TEST_F(HostLinkTest, CancelGreysTheLinkAndWarnsOnceAfterwardsRegistrationIsIgnored) {
    std::vector<std::string> seen;
    ScriptedHost host([&](HostEndpoint& h) {
        if (!registerWith(h) || !h.next(5000))
            return;
        // Two cancels and then a registration: the link must react to the first cancel only and
        // answer nothing afterwards.
        h.post(kCancel, 1, 0);
        h.post(kCancel, 1, 0);
        h.post(kRegister, 999, 0);
        while (auto f = h.next(700))
            seen.push_back(frameText(*f));
    });
    HostLink link(list, window);
    ASSERT_TRUE(link.start(host.name()));
    ASSERT_TRUE(host.finish());
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(link.isActive());
    EXPECT_FALSE(link.hasHost());
    EXPECT_EQ(lost, 1);
    // Only one warning and one lost count, despite the second cancel.
    EXPECT_EQ(warnings, std::vector<std::string>{kLostText});
}

struct SilentCase {
    const char* what;
    bool dropSocket; // the host dies instead of staying silent
};

class SilentHost : public HostLinkTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentHost, TheProgramWarnsAndWorksOn) {
    addLayers();
    // Tells the silent host when sendLayer has returned, so it stays silent for the whole wait.
    std::atomic<bool> gaveUp{false};
    ScriptedHost host([&](HostEndpoint& h) {
        if (!registerWith(h) || !h.next(5000))
            return;
        const auto layer = h.next(5000); // never acknowledged
        if (GetParam().dropSocket)
            h.drop();
        else // silent until the program has stopped waiting for the answer
            EXPECT_TRUE(waitFor([&] { return gaveUp.load(); }));
    });
    HostLink link(list, window);
    // 400 ms keeps the unanswered wait short, and the 5 s bound below shows the wait ended well
    // within it.
    link.setAckTimeout(400);
    ASSERT_TRUE(link.start(host.name()));
    ASSERT_TRUE(waitFor([&] { return link.hasHost(); }, 5s));
    QDeadlineTimer bound(5000);
    link.sendLayer(1);
    EXPECT_FALSE(bound.hasExpired()) << "the wait has its time limit";
    gaveUp = true;
    ASSERT_TRUE(host.finish());
    // Runs pending events on this thread, so any queued notification has arrived before the counts
    // are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(warnings, std::vector<std::string>{kLostText});
    EXPECT_FALSE(link.isActive());
    // The section made for the unanswered layer is removed when the wait ends.
    EXPECT_FALSE(SharedSection::openRead(host.section())) << "the section went with the wait";
    // A lost link does not end the program.
    EXPECT_EQ(ended, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentHost,
                         ::testing::Values(SilentCase{"silent", false}, SilentCase{"gone", true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(HostLinkTest, NoSectionMeansNoLayerMessageAndTheUserIsTold) {
    addLayers();
    std::vector<std::string> seen;
    std::string blocked;
    ScriptedHost host([&](HostEndpoint& h) {
        if (!registerWith(h) || !h.next(5000))
            return;
        while (auto f = h.next(1000))
            seen.push_back(frameText(*f));
    });
    // A folder under the section's name: it can neither be removed nor made.
    blocked = "/dev/shm" + host.section();
    // Made before start, so the program meets the folder on its first attempt.
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    HostLink link(list, window);
    ASSERT_TRUE(link.start(host.name()));
    EXPECT_TRUE(waitFor([&] { return link.hasHost(); }, 5s));
    // sendLayer fails before any frame goes out, as the empty seen list confirms.
    EXPECT_FALSE(link.sendLayer(1));
    ASSERT_TRUE(host.finish());
    // Removed here because nothing else cleans up a folder in /dev/shm.
    rmdir(blocked.c_str());
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("The layer could not be handed to the external application: ", 0),
              0u)
        << warnings[0];
    // The failure concerns one layer only, so the link stays active.
    EXPECT_TRUE(link.isActive());
}

TEST_F(HostLinkTest, NoHostAtStartIsALostLink) {
    HostLink link(list, window);
    // Nothing listens at this path, so start fails and warns as for a lost link.
    EXPECT_FALSE(link.start(QDir(QDir::tempPath()).filePath("pl-nobody-listens")));
    EXPECT_FALSE(link.isActive());
    EXPECT_EQ(warnings, std::vector<std::string>{kLostText});
    link.notifyClosed(); // nowhere to go, and no harm
}

} // namespace
