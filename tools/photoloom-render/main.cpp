// photoloom-render: loads a project exactly as the program does (the same
// project reader, composition, content layers and render service), renders
// it final at full resolution and writes the image; no window is shown.
#include "BackgroundLayer.h"
#include "ClientUi.h"
#include "FinalOutput.h"
#include "HostPackets.h"
#include "ImageMessages.h"
#include "LayerList.h"
#include "LayeredFile.h"
#include "PlacementInstall.h"
#include "PlacementSettings.h"
#include "ProgramPaths.h"
#include "ProjectFile.h"
#include "Render.h"
#include "Settings.h"
#include "Setup.h"
#include "VelClient.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// Printed to standard output for --help. Errors on the command line print only a one-line reason.
constexpr const char* kUsage =
    "Usage: photoloom-render PROJECT.plp OUTPUT [--quality 1-8] [--layers DIR]\n"
    "                        [--layers-ora FILE]\n"
    "\n"
    "Renders a Photoloom project at the full resolution of its photograph and\n"
    "writes OUTPUT as bmp, gif, jpeg (.jpg, .jpeg), png or tiff (.tif, .tiff),\n"
    "as its extension names. Progress goes to standard error.\n"
    "\n"
    "  --quality N   antialiasing of the content items: N jittered passes for\n"
    "                1 to 6, eight passes for 7 or 8 (default: the program's\n"
    "                \"Quality\" setting, else 3)\n"
    "  --layers DIR  also writes every layer as its own PNG into DIR, with its\n"
    "                position in DIR/layers.txt (file, x, y per line)\n"
    "  --layers-ora FILE\n"
    "                also writes the layers as an OpenRaster file (.ora) that\n"
    "                image editors open: the photograph, every item and its\n"
    "                shadow as layers, the final image as the merged image\n"
    "  --help        shows this text\n"
    "\n"
    "Exit status 0 when OUTPUT was written, 1 on any failure, 2 for a wrong\n"
    "command line.\n";

void say(const QString& text) {
    std::fprintf(stderr, "photoloom-render: %s\n", qPrintable(text));
}

// Messages that would be boxes in the program go to standard error.
class StderrMessages : public ImageMessageReporter, public ClientUi, public UserDialogs {
public:
    void showError(const std::string& caption, const std::string& text) override {
        say(QString::fromStdString(caption) + ": " + QString::fromStdString(text));
    }
    // Every message is only printed and gets false as its answer, since no one is there to reply.
    bool showMessage(int, bool, const std::string& caption, const std::string& text) override {
        say(QString::fromStdString(caption) + ": " + QString::fromStdString(text));
        return false;
    }
    void setWaitCursor(bool) override {}
    void showWarning(const std::string& caption, const std::string& text) override {
        say(QString::fromStdString(caption) + ": " + QString::fromStdString(text));
    }
    std::optional<std::string> getOpenFileName(const std::vector<Filter>&) override {
        return std::nullopt; // nobody to ask
    }
};

// The program's settings, with the quality of this run in place of its own.
class RunSettings : public PlacementSettings {
public:
    RunSettings(Settings& file, std::string quality) : file_(file), quality_(std::move(quality)) {}
    // Only the Render/Quality key is replaced; every other key comes from the settings file.
    // setValue drops writes, so a run never changes the stored settings.
    std::string value(const std::string& section, const std::string& key) const override {
        if (section == "Render" && key == "Quality")
            return quality_;
        return file_.read(section, key);
    }
    void setValue(const std::string&, const std::string&, const std::string&) override {}

private:
    Settings& file_;
    std::string quality_;
};

// The status dialog's steps as lines on standard error.
class Progress : public CompositeReceiver {
public:
    explicit Progress(int layers) : total_(layers) {}
    // Counts calls. With total 3, calls 1 to 3 print "Layer k of 3", call 4 prints the saving
    // line, and call 5 or later prints nothing.
    void postProgress() override {
        ++current_;
        if (current_ <= total_)
            std::fprintf(stderr, "Rendering Layer %d of %d\n", current_, total_);
        else if (current_ == total_ + 1) // the last two steps both lead to saving
            std::fprintf(stderr, "Saving Image To Disk...\n");
    }
    void showResult(const RawImage&) override {}

private:
    int total_;
    int current_ = 0;
};

// Exports each place from 1 to getCount. A place that fails to export is skipped, but later files
// keep their place numbers. For each layer the shadow is saved before the picture. The first PNG
// that cannot be written stops the whole export.
bool writeLayers(LayerList& list, const QString& folder) {
    if (!QDir().mkpath(folder)) {
        say("cannot make the folder \"" + folder + "\"");
        return false;
    }
    QFile index(QDir(folder).filePath("layers.txt"));
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        say("cannot write \"" + index.fileName() + "\"");
        return false;
    }
    QTextStream lines(&index);
    auto save = [&](const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, uint32_t channels,
                    uint32_t x, uint32_t y, const QString& name) {
        // An empty picture or shadow, with zero width or height, counts as success and adds no
        // line to layers.txt.
        if (w == 0 || h == 0)
            return true;
        const RawImage picture(static_cast<int>(w), static_cast<int>(h), static_cast<int>(channels),
                               pixels.data());
        if (!picture.saveFile(QDir(folder).filePath(name).toStdString(), 4)) {
            say("cannot write \"" + QDir(folder).filePath(name) + "\"");
            return false;
        }
        lines << name << ' ' << static_cast<int32_t>(x) << ' ' << static_cast<int32_t>(y) << '\n';
        return true;
    };
    const int count = list.getCount();
    for (int place = 1; place <= count; ++place) {
        LayerData packet;
        if (!list.exportLayer(place, &packet))
            continue;
        // Place 7 gives "layer007", so the files sort in place order.
        const QString stem = QString::asprintf("layer%03d", place);
        if (!save(packet.shadow, packet.shadowWidth, packet.shadowHeight, packet.shadowChannels,
                  packet.shadowX, packet.shadowY, stem + "-shadow.png") ||
            !save(packet.picture, packet.pictureWidth, packet.pictureHeight, packet.pictureChannels,
                  packet.pictureX, packet.pictureY, stem + ".png"))
            return false;
    }
    return index.error() == QFileDevice::NoError;
}

struct Arguments {
    QString project;
    QString output;
    std::optional<int> quality;
    QString layers;
    QString layersOra;
};

// Returns nullopt and says why on a wrong command line; help sets showHelp.
std::optional<Arguments> parse(const QStringList& args, bool& showHelp) {
    Arguments parsed;
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--help" || a == "-h") {
            showHelp = true;
            return std::nullopt;
        }
        if (a == "--quality" || a == "--layers" || a == "--layers-ora") {
            if (i + 1 >= args.size()) {
                say(a + " needs a value");
                return std::nullopt;
            }
            const QString value = args[++i];
            if (a == "--layers") {
                parsed.layers = value;
                continue;
            }
            if (a == "--layers-ora") {
                parsed.layersOra = value;
                continue;
            }
            bool ok = false;
            const int q = value.toInt(&ok);
            // Values outside 1 to 8 and non-numbers fail here before anything is loaded.
            if (!ok || q < 1 || q > 8) {
                say("--quality must be a whole number from 1 to 8, not \"" + value + "\"");
                return std::nullopt;
            }
            parsed.quality = q;
            continue;
        }
        if (a.startsWith("--")) {
            say("unknown option \"" + a + "\"");
            return std::nullopt;
        }
        positional << a;
    }
    if (positional.size() != 2) {
        say("needs a project and an output file (see --help)");
        return std::nullopt;
    }
    parsed.project = positional[0];
    parsed.output = positional[1];
    return parsed;
}

bool writeLayersOra(LayerList& list, const QString& path) {
    std::string error;
    if (!exportLayersOpenRaster(list, path.toStdString(), &error)) {
        say("the layers could not be written to \"" + path +
            "\": " + QString::fromStdString(error));
        return false;
    }
    std::fprintf(stderr, "Wrote %s\n", qPrintable(path));
    return true;
}

int run(const Arguments& args) {
    // The output format comes from the extension and is checked first, so a bad name costs no
    // loading. 0 means the extension is not recognized.
    const int format = formatOfExtension(args.output);
    if (format == 0) {
        say("cannot tell the format of \"" + args.output +
            "\": name it .bmp, .gif, .jpg, .jpeg, .png, .tif or .tiff");
        return 1;
    }
    const ProgramPaths paths = ProgramPaths::ofExecutable();
    Settings settingsFile(paths.settingsFile());
    // 7 is the renderer's eight passes.
    const std::string stored = settingsFile.read("Render", "Quality");
    // For example, --quality 8 gives "7". With no option and an empty stored setting the value is
    // "3". Otherwise the stored text is used as it is.
    const std::string quality = args.quality     ? std::to_string(std::min(*args.quality, 7))
                                : stored.empty() ? std::string(1, '3')
                                                 : stored;
    RunSettings settings(settingsFile, quality);

    StderrMessages messages;
    setImageMessageReporter(&messages);
    velClient content(velClient::defaultFolders());
    content.setUi(&messages);
    // A missing content library does not stop the run. The project still renders, without its
    // content items.
    if (!content.hasLibrary())
        say(QString::fromStdString(content.loadError()) + " (content items cannot be rendered)");

    // Stays 1 unless the composite and every optional layer export succeed.
    int status = 1;
    {
        // The program's own render service: the same threads and locks.
        Render render(nullptr);
        // These global hooks point at objects in this block. The teardown at the end of the block
        // clears them before those objects are destroyed.
        composition::setRenderRequests(&render);
        composition::setUserDialogs(&messages);
        LayerList list;
        installPlacement(list);
        Setup& setup = Setup::instance();
        setup.setSettings(&settings);
        setup.setProgramFolder(paths.programFolder().toStdString());
        // The lambda holds a reference to setup; it is cleared again before the block ends.
        list.setShadowsSetting([&setup] { return setup.castShadows(); });

        std::fprintf(stderr, "Loading %s\n", qPrintable(args.project));
        if (VELapi* api = velClient::apiObject())
            api->projectPhase(1);
        QString error;
        const project::ReadResult read = project::read(list, args.project, error);
        if (VELapi* api = velClient::apiObject())
            api->projectPhase(2);
        int w = 0, h = 0;
        // w and h stay 0 when there is no background, which is treated like a photo that cannot be
        // opened.
        if (BackgroundLayer* background = list.getBackground())
            background->getFullSize(w, h);
        if (read != project::ReadResult::Loaded) {
            say(error);
        } else if (w <= 0 || h <= 0) {
            say("the project has no photograph that can be opened");
        } else {
            render.waitUntilIdle();
            std::fprintf(stderr, "Rendering Background Layer (%d x %d)\n", w, h);
            Progress progress(list.getCount());
            const std::string output = args.output.toStdString();
            // The layer exports run only after the final image is saved. The chain stops at the
            // first failure, and each helper has already printed why.
            if (!list.renderComposite(&output, format, &progress)) {
                say("the final image could not be saved to \"" + args.output + "\"");
            } else if (!args.layers.isEmpty() && !writeLayers(list, args.layers)) {
                // said
            } else if (!args.layersOra.isEmpty() && !writeLayersOra(list, args.layersOra)) {
                // said
            } else {
                std::fprintf(stderr, "Wrote %s\n", qPrintable(args.output));
                status = 0;
            }
        }
        // Waits again so that no render work is still using the list when closeAll runs and the
        // globals are cleared.
        render.waitUntilIdle();
        list.closeAll();
        setup.destroySetup();
        setup.attach(nullptr);
        setup.setSettings(nullptr);
        list.setShadowsSetting({});
        composition::setUserDialogs(nullptr);
    }
    // Runs only after the render block is gone, so nothing can report through messages once it is
    // detached.
    content.setUi(nullptr);
    setImageMessageReporter(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // No window is ever shown; the content library's pieces still need a
    // widget application, which runs without a display here.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("PHOTOLOOM_GL"))
        qputenv("PHOTOLOOM_GL", "osmesa");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Photoloom");
    QApplication::setOrganizationName("Quorvane");
    bool showHelp = false;
    const std::optional<Arguments> args = parse(QCoreApplication::arguments(), showHelp);
    if (showHelp) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // parse has already printed the reason.
    if (!args)
        return 2;
    return run(*args);
}
