// vel-pack: makes content files from the user's own pictures and models.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "ContentFile.h"
#include "Packer.h"

namespace {

// Printed to stdout for --help; usageError points users to it after each command-line mistake.
const char* const kUsage =
    "Usage: vel-pack COMMAND [OPTIONS] INPUT OUTPUT.vel\n"
    "\n"
    "Makes a content file from your own pictures or 3D models.\n"
    "\n"
    "Commands:\n"
    "  picture INPUT       a cutout picture with transparency (PNG) -> 2D content\n"
    "  views FOLDER        pictures taken around an item -> 2.5D, 3D or 3.5D content;\n"
    "                      name them like az045_el00_f0.png (azimuth, elevation and\n"
    "                      frame; elevation and frame may be left out) or give --list\n"
    "  model INPUT         a 3D model (OBJ, glTF, FBX, DAE, 3DS, PLY, STL, ...)\n"
    "                      -> 3D+ content with its textures, standing on the ground\n"
    "\n"
    "Options:\n"
    "  --height INCHES     the item's real height in inches (required)\n"
    "  --name NAME         the item's name (default: the input's file name)\n"
    "  --kind KIND         views: 2.5d, 3d or 3.5d (default: from the pictures)\n"
    "  --list FILE         views: a text file of lines \"picture azimuth [elevation [frame]]\"\n"
    "  --up AXIS           model: the model's up axis, y (default), z or x, with an\n"
    "                      optional sign (-y, +z, ...)\n"
    "  --help              show this help\n"
    "\n"
    "The output file is written only when packing succeeds.\n";

// True while a progress line is on the screen without its line end.
bool progressOpen = false;

// Ends an unfinished progress line so the next message starts on a line of its own; it does
// nothing when no line is open.
void endProgressLine() {
    if (progressOpen)
        std::fputc('\n', stderr);
    progressOpen = false;
}

// Reports a packing or writing failure and returns code, 1 unless another is given, for main to
// return.
int fail(const std::string& message, int code = 1) {
    endProgressLine();
    std::fprintf(stderr, "vel-pack: error: %s\n", message.c_str());
    return code;
}

// Passed to packModel to report problems that do not stop packing; any open progress line is
// closed first.
void warn(const std::string& message) {
    endProgressLine();
    std::fprintf(stderr, "vel-pack: warning: %s\n", message.c_str());
}

// Damaged models can make the importer ask for ever more memory: past this
// much address space allocations fail and the model is refused as too large.
// Sanitizer builds reserve far more address space for themselves.
void limitMemory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // 4 shifted left by 30 bits is 4 GiB.
    constexpr rlim_t kAddressSpace = rlim_t(4) << 30;
    rlimit limit{};
    // Only the soft limit is lowered, and only when it is unlimited or above 4 GiB, so a tighter
    // limit already in place stays; the hard limit is kept and the result of setrlimit is not
    // checked.
    if (getrlimit(RLIMIT_AS, &limit) == 0 &&
        (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kAddressSpace)) {
        limit.rlim_cur = kAddressSpace;
        setrlimit(RLIMIT_AS, &limit);
    }
#endif
}

// Exit code 2 marks a command-line mistake, apart from the 1 used for packing errors. Every call
// comes before any progress is shown, so no progress line needs closing.
int usageError(const std::string& message) {
    std::fprintf(stderr, "vel-pack: error: %s\nTry 'vel-pack --help'.\n", message.c_str());
    return 2;
}

// The carriage return redraws one line per step, e.g. "reading pictures 3/12"; once done equals
// total the line is ended so later output starts on a new line.
void showProgress(const char* what, int done, int total) {
    std::fprintf(stderr, "\r%s %d/%d", what, done, total);
    progressOpen = true;
    if (done == total)
        endProgressLine();
    std::fflush(stderr);
}

// The option an argument names, as the user typed it ("--name", "-x").
std::string optionText(const QString& name) {
    // Single-letter names get one dash and longer ones two; e.g. "x" gives "-x" and "name" gives
    // "--name".
    return (name.size() == 1 ? "-" : "--") + name.toStdString();
}

// The whole text must be a number: strtod's end must reach the terminator, so "12in" and "" fail,
// and the value must pass validHeight, so "0" and "nan" fail.
bool parseHeight(const std::string& text, double& height) {
    char* end = nullptr;
    height = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && velpack::validHeight(height);
}

} // namespace

// Decoder chatter (libpng and friends) would add lines to the one error we print.
void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) {
}

int main(int argc, char** argv) {
    // Discards every Qt log message for the rest of the run by routing it to quietMessages.
    qInstallMessageHandler(quietMessages);
    QCoreApplication app(argc, argv); // for the picture format plugins
    // Options may come before, between and after the command's arguments; a
    // value is taken as given, also when it starts with a dash (--up -y). The
    // help is kUsage, so the options carry no descriptions of their own.
    QCommandLineParser parser;
    const QCommandLineOption help({"h", "help"}, {});
    const QCommandLineOption nameOption("name", {}, "NAME");
    const QCommandLineOption kindOption("kind", {}, "KIND");
    const QCommandLineOption listOption("list", {}, "FILE");
    const QCommandLineOption heightOption("height", {}, "INCHES");
    // The default "y" means value(upOption) is never empty, so the --up check below always has
    // text to match.
    const QCommandLineOption upOption("up", {}, "AXIS", "y");
    const QList<QCommandLineOption> valueOptions = {nameOption, kindOption, listOption,
                                                    heightOption, upOption};
    parser.addOption(help);
    parser.addOptions(valueOptions);
    // On a parse error an unknown option is reported first; otherwise a value option given last
    // with nothing after it is reported as needing a value, and any other error uses the parser's
    // own text.
    if (!parser.parse(app.arguments())) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usageError("unknown option " + optionText(unknown.first()));
        const QString last = app.arguments().constLast();
        for (const QCommandLineOption& option : valueOptions)
            if (last == "--" + option.names().constFirst())
                return usageError(last.toStdString() + " needs a value");
        return usageError(parser.errorText().toStdString());
    }
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<std::string> positional;
    for (const QString& argument : parser.positionalArguments())
        positional.push_back(argument.toStdString());
    std::string name = parser.value(nameOption).toStdString();
    const std::string kindText = parser.value(kindOption).toStdString();
    const std::string listFile = parser.value(listOption).toStdString();
    const std::string heightText = parser.value(heightOption).toStdString();
    const std::string upText = parser.value(upOption).toStdString();
    if (positional.empty())
        return usageError("no command given");
    const std::string command = positional[0];
    if (command != "picture" && command != "views" && command != "model")
        return usageError("unknown command " + command);
    // views with --list takes only OUTPUT after the command, and every other case takes INPUT and
    // OUTPUT; e.g. "views --list l.txt out.vel" has 2 positional arguments and "picture a.png
    // out.vel" has 3.
    const std::size_t wanted = command == "views" && !listFile.empty() ? 2 : 3;
    if (positional.size() != wanted)
        return usageError(command == "views" && !listFile.empty()
                              ? "expected OUTPUT.vel after --list"
                              : "expected INPUT and OUTPUT.vel");
    double height = 0;
    if (heightText.empty())
        return usageError("--height INCHES is required");
    if (!parseHeight(heightText, height))
        return usageError("--height must be a positive number of inches, not " + heightText);
    const std::string output = positional.back();
    // With --list the list file stands in as the input, so the default name comes from it; e.g.
    // shots.txt names the item "shots".
    const std::string input = wanted == 3 ? positional[1] : listFile;
    if (name.empty())
        name = QFileInfo(QString::fromStdString(input)).completeBaseName().toStdString();

    vel::ContentData data;
    std::string error;
    bool ok = false;
    if (command == "picture") {
        ok = velpack::packPicture(input, name, height, data, error);
    } else if (command == "views") {
        // 0 leaves the kind for packViews to pick from the pictures.
        int kind = 0;
        if (kindText == "2.5d" || kindText == "2.5D")
            kind = 2;
        else if (kindText == "3d" || kindText == "3D")
            kind = 3;
        else if (kindText == "3.5d" || kindText == "3.5D")
            kind = 4;
        else if (!kindText.empty())
            return usageError("--kind must be 2.5d, 3d or 3.5d");
        std::vector<velpack::PictureInput> pictures;
        ok = listFile.empty() ? velpack::listFolder(input, pictures, error)
                              : velpack::readList(listFile, pictures, error);
        if (ok)
            ok = velpack::packViews(
                pictures, kind, name, height, data, error,
                [](int done, int total) { showProgress("reading pictures", done, total); });
    } else {
        // The axis text is only checked here and then passed to packModel unchanged.
        static const char* const kAxes[] = {"x", "y", "z", "+x", "+y", "+z", "-x", "-y", "-z"};
        if (std::none_of(std::begin(kAxes), std::end(kAxes),
                         [&](const char* a) { return upText == a; }))
            return usageError("--up must be x, y or z, optionally signed (-y, +z, ...)");
        // The address-space limit is set only for models, just before the import.
        limitMemory();
        ok = velpack::packModel(
            input, name, height, upText, data, error,
            [](int done, int total) { showProgress("reading meshes", done, total); }, warn);
    }
    // Both failures return before anything is written, and writeContentFile is reached only once
    // packing has succeeded.
    if (!ok)
        return fail(error);
    if (!vel::writeContentFile(data, output, error))
        return fail(error);
    // %.4g prints the height to four significant digits; e.g. 68.25 stays "68.25" and 12.3456
    // prints as "12.35".
    std::printf("wrote %s: \"%s\", %.4g inches, %zu picture(s)\n", output.c_str(),
                data.name.c_str(), data.realHeight, data.pictures.size());
    return 0;
}
