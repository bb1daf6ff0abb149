// photoloom-host: the reference host of the link. It starts "photoloom -a",
// hands it a photograph, takes every layer it is given and writes each as a
// PNG with a layers.json that says where it goes.
#include "HostPackets.h"
#include "HostTransport.h"
#include "SharedSection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <unistd.h>

using namespace hostlink;

namespace {

constexpr const char* kUsage =
    "usage: photoloom-host [options] PHOTO OUTDIR\n"
    "Starts photoloom -a, hands it PHOTO and writes the layers it sends back\n"
    "to OUTDIR as layer-K.png (and layer-K-shadow.png) with layers.json.\n"
    "  --program PATH     the program to start (default: photoloom beside this tool)\n"
    "  --request-layers K ask for layers from K on right after the photograph\n"
    "                     (otherwise the user chooses Render To Image Editor)\n"
    "  --wait-for-input   with --request-layers: ask once a line comes on standard\n"
    "                     input (when the composition is ready), not right away\n"
    "  --cancel-after N   send the cancel message after N layers\n"
    "  --timeout S        give up after S seconds without a message (default 600)\n";

struct Options {
    QString program;
    QString photo;
    QString outDir;
    long long requestFrom = -1;
    long long cancelAfter = -1;
    bool waitForInput = false;
    int timeoutMs = 600000;
};

void fail(const char* what) {
    std::fprintf(stderr, "photoloom-host: %s\n", what);
}

// Walks the arguments from index 1, skipping the tool's own name. An option that takes a value
// consumes the next argument through the value lambda, which advances i. Any other word starting
// with "--" fails. What is left must be exactly PHOTO and OUTDIR, and --wait-for-input without
// --request-layers also fails, so main prints the usage and exits with 2.
bool parse(const QStringList& args, Options& options) {
    QStringList rest;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Gives false when the option is the last argument and leaves out untouched.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString v;
        bool ok = true;
        if (a == "--program") {
            ok = value(options.program);
        } else if (a == "--request-layers") {
            ok = value(v);
            // toLongLong rewrites ok itself, so "--request-layers abc" fails here even though
            // value(v) succeeded.
            options.requestFrom = v.toLongLong(&ok);
        } else if (a == "--cancel-after") {
            ok = value(v);
            options.cancelAfter = v.toLongLong(&ok);
        } else if (a == "--wait-for-input") {
            options.waitForInput = true;
        } else if (a == "--timeout") {
            ok = value(v);
            // Seconds become milliseconds: "--timeout 30" gives 30000.
            options.timeoutMs = v.toInt(&ok) * 1000;
        } else if (a.startsWith("--")) {
            return false;
        } else {
            rest << a;
        }
        if (!ok)
            return false;
    }
    if (rest.size() != 2 || (options.waitForInput && options.requestFrom < 0))
        return false;
    options.photo = rest[0];
    options.outDir = rest[1];
    if (options.program.isEmpty())
        options.program = QDir(QCoreApplication::applicationDirPath()).filePath("photoloom");
    return true;
}

// The photograph as an image packet (3 or 4 channels, RawImage layout).
std::vector<uint8_t> imagePacket(const QImage& photo) {
    // The two target formats hold one byte per channel in order. A QImage scanline may be padded,
    // so the loop copies row by row. For example, a 5-pixel-wide RGB photo has row = 15 bytes
    // while its scanline can be 16.
    const bool alpha = photo.hasAlphaChannel();
    const QImage pixels =
        photo.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    ExternalImageData packet;
    packet.width = static_cast<uint32_t>(pixels.width());
    packet.height = static_cast<uint32_t>(pixels.height());
    packet.channels = alpha ? 4 : 3;
    const size_t row = static_cast<size_t>(pixels.width()) * packet.channels;
    packet.data.resize(row * static_cast<size_t>(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(packet.data.data() + row * static_cast<size_t>(y), pixels.constScanLine(y),
                    row);
    packet.dataSize = static_cast<uint32_t>(packet.data.size());
    // The buffer is sized by a first write with no buffer, then filled by a second write into it.
    std::vector<uint8_t> bytes(packet.write(nullptr));
    packet.write(bytes.data());
    return bytes;
}

bool savePicture(const QString& path, uint32_t w, uint32_t h, uint32_t channels,
                 const std::vector<uint8_t>& pixels) {
    // The size is multiplied in 64 bits so that w * h * channels cannot wrap. A missing shadow
    // with zero width and an empty vector passes the size test (0 == 0) but is stopped by w == 0,
    // so no file and no JSON entry are made.
    if (static_cast<uint64_t>(w) * h * channels != pixels.size() || w == 0 || h == 0)
        return false;
    const QImage::Format format = channels == 4   ? QImage::Format_RGBA8888
                                  : channels == 3 ? QImage::Format_RGB888
                                  : channels == 1 ? QImage::Format_Grayscale8
                                                  : QImage::Format_Invalid;
    if (format == QImage::Format_Invalid)
        return false;
    // This QImage uses the caller's buffer without copying it, with rows exactly w * channels
    // bytes apart. The buffer outlives it because the image is saved before returning.
    QImage image(pixels.data(), static_cast<int>(w), static_cast<int>(h),
                 static_cast<qsizetype>(w) * channels, format);
    return image.save(path, "PNG");
}

// For example, x = 4294967286 arrives as -10. Width, height and channels go in as qint64 so that
// any uint32 value fits.
QJsonObject pictureEntry(const QString& file, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                         uint32_t channels) {
    // Positions travel as 32-bit two's complement: a picture may start left
    // of or above the photograph.
    return QJsonObject{{"file", file},
                       {"x", static_cast<int32_t>(x)},
                       {"y", static_cast<int32_t>(y)},
                       {"width", static_cast<qint64>(w)},
                       {"height", static_cast<qint64>(h)},
                       {"channels", static_cast<qint64>(channels)}};
}

// Takes layer k out of the shared section; null entry when unreadable.
QJsonObject takeLayer(const std::string& section, uint64_t k, const QDir& out) {
    std::string error;
    // The section is opened fresh for each layer under the shared name, and its bytes are parsed
    // as one LayerData. The entry always holds index and name; "picture" and "shadow" appear only
    // when their PNG was written. A file named layer-K.png is made for each readable layer.
    const auto shared = SharedSection::openRead(section, &error);
    LayerData layer;
    if (!shared || !layer.read(shared->data(), shared->size())) {
        std::fprintf(stderr, "photoloom-host: layer %llu unreadable %s\n",
                     static_cast<unsigned long long>(k), error.c_str());
        return {};
    }
    QJsonObject entry{{"index", static_cast<qint64>(k)},
                      {"name", QString::fromStdString(layer.nameText())}};
    const QString base = QString("layer-%1").arg(k);
    if (savePicture(out.filePath(base + ".png"), layer.pictureWidth, layer.pictureHeight,
                    layer.pictureChannels, layer.picture))
        entry["picture"] = pictureEntry(base + ".png", layer.pictureWidth, layer.pictureHeight,
                                        layer.pictureX, layer.pictureY, layer.pictureChannels);
    if (savePicture(out.filePath(base + "-shadow.png"), layer.shadowWidth, layer.shadowHeight,
                    layer.shadowChannels, layer.shadow))
        entry["shadow"] = pictureEntry(base + "-shadow.png", layer.shadowWidth, layer.shadowHeight,
                                       layer.shadowX, layer.shadowY, layer.shadowChannels);
    return entry;
}

// Standard input, read without blocking: tells when a whole line has come.
// After its end it never says so again.
class InputLines {
public:
    // poll with a zero timeout means this never blocks. Bytes are read one at a time while data is
    // waiting, and reading stops at the first '\n'. Bytes of an unfinished line are dropped, so a
    // line typed in pieces counts when its newline comes. A read that returns 0 at end of input,
    // or an error, sets closed_.
    bool lineArrived() {
        while (!closed_) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (poll(&in, 1, 0) <= 0)
                return false;
            char c = 0;
            if (read(STDIN_FILENO, &c, 1) != 1) {
                closed_ = true;
                return false;
            }
            if (c == '\n')
                return true;
        }
        return false;
    }

private:
    bool closed_ = false;
};

bool writeJson(const QDir& out, const QJsonArray& layers) {
    // QSaveFile writes to a temporary file and commit replaces layers.json in one step. Any
    // earlier write failure makes commit return false.
    QSaveFile file(out.filePath("layers.json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject{{"layers", layers}}).toJson());
    return file.commit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(QCoreApplication::arguments(), options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QImage photo(options.photo);
    if (photo.isNull()) {
        fail("cannot read the photograph");
        return 1;
    }
    const QDir out(options.outDir);
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(options.outDir)) {
        fail("cannot make the output folder");
        return 1;
    }

    // The process id makes the link path unique per run. The shared section name is derived from
    // that path, so the program can compute the same name.
    const QString link =
        QDir(QDir::tempPath()).filePath(QString("photoloom-host-%1").arg(getpid()));
    HostEndpoint host;
    if (!host.listen(link)) {
        fail("cannot listen on the link");
        return 1;
    }
    const std::string section = sharedSectionName(link.toStdString());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program learns the link path from this environment variable. ForwardedChannels sends its
    // output straight to this tool's standard output and error.
    env.insert(kLinkVariable, link);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(options.program, {"-a"});
    if (!program.waitForStarted(10000)) {
        fail("cannot start the program");
        return 1;
    }
    if (!host.waitForProgram(30000)) {
        fail("the program did not connect");
        program.kill();
        return 1;
    }

    // The pid is sent as this side's handle in every post.
    const uint64_t ownHandle = static_cast<uint64_t>(getpid());
    // The program replies to the image with ready and lParam imageSequence + 1, that is 2, which
    // tells this loop the photo has been read.
    const uint64_t imageSequence = 1;
    std::unique_ptr<SharedSection> imageSection;
    bool imageSent = false;
    long long layersTaken = 0;
    QJsonArray layers;
    int status = 0;
    // While the request waits for a line on standard input, the link is
    // watched in short slices so that the line is seen soon after it comes.
    constexpr int kInputSliceMs = 100;
    InputLines input;
    bool awaitingInput = false;
    QElapsedTimer quiet;
    quiet.start();
    // Order of the exchange: register is answered with register. The first ready with lParam 0
    // gets the photo through the shared section. Ready with lParam 2 frees the section and may ask
    // for layers from requestFrom. Each layer K is taken, acknowledged and followed by ready K+1.
    // Closed, a cancel or a failure ends the loop.
    for (;;) {
        // Counts down from the last message, because quiet restarts on every frame. For example, a
        // limit of 600000 with 599950 elapsed leaves 50 ms.
        const int remaining =
            static_cast<int>(std::max<qint64>(0, options.timeoutMs - quiet.elapsed()));
        const auto frame =
            host.next(awaitingInput ? std::min(remaining, kInputSliceMs) : remaining);
        if (!frame) {
            // An empty slice while waiting for input is not a failure unless the whole quiet time
            // is used up, the program is gone or the link is broken.
            if (awaitingInput && remaining > 0 && !host.programGone() && !host.broken()) {
                if (input.lineArrived()) {
                    awaitingInput = false;
                    host.post(kReady, ownHandle, static_cast<uint64_t>(options.requestFrom));
                }
                continue;
            }
            fail(host.programGone() ? "the program went without saying so" : "no message in time");
            status = 1;
            break;
        }
        quiet.restart();
        if (frame->name == kRegister) {
            host.post(kRegister, ownHandle, 0);
        } else if (frame->name == kReady && !imageSent && frame->lParam == 0) {
            const std::vector<uint8_t> packet = imagePacket(photo);
            std::string error;
            imageSection = SharedSection::create(section, packet.size(), &error);
            if (!imageSection) {
                fail(error.c_str());
                status = 1;
                break;
            }
            // The packet is complete in the section before kImage is posted, so the program never
            // sees a partly written photo.
            std::memcpy(imageSection->data(), packet.data(), packet.size());
            host.post(kImage, ownHandle, imageSequence);
            imageSent = true;
        } else if (frame->name == kReady && frame->lParam == imageSequence + 1) {
            imageSection.reset(); // the program has read it
            std::printf("photograph handed over\n");
            std::fflush(stdout);
            if (options.waitForInput)
                awaitingInput = true;
            else if (options.requestFrom >= 0)
                host.post(kReady, ownHandle, static_cast<uint64_t>(options.requestFrom));
        } else if (frame->name == kLayer) {
            // An unreadable layer is still acknowledged and counted, so the program's sequence
            // goes on and --cancel-after counts it too.
            const QJsonObject entry = takeLayer(section, frame->lParam, out);
            if (!entry.isEmpty())
                layers.append(entry);
            host.acknowledge(*frame);
            ++layersTaken;
            // For example, --cancel-after 2 posts the cancel right after the second layer and
            // never asks for a third.
            if (options.cancelAfter >= 0 && layersTaken >= options.cancelAfter) {
                host.post(kCancel, ownHandle, 0);
                break;
            }
            host.post(kReady, ownHandle, frame->lParam + 1);
        } else if (frame->name == kClosed) {
            break;
        }
    }
    // layers.json is written even after a timeout or failure, holding whatever layers were taken.
    if (!writeJson(out, layers)) {
        fail("cannot write layers.json");
        status = 1;
    }
    std::printf("%lld layers written\n", static_cast<long long>(layers.size()));
    // After a cancel the program goes on without us; it ends with this tool.
    if (options.cancelAfter >= 0) {
        if (!program.waitForFinished(1000))
            std::printf("the program works on after the cancel\n");
    } else if (!program.waitForFinished(30000)) {
        fail("the program did not end");
        program.kill();
        program.waitForFinished(5000);
        status = 1;
    }
    return status;
}
