// Items placed by hand in the real program reach the reference host as
// layers. photoloom-host starts "photoloom -a" on the X display; the test
// works the program as a user would, with the pointer and keys (xdotool):
// turns shadows on, leaves Setup, picks items in the chooser, clicks on the
// ground, shows the final render (F5), and then lets the host ask for every
// layer. The layers laid over the photograph must give that final render.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// The photograph: sky above, ground below the middle (where the Setup step
// puts the horizon), in colours nothing else on the screen has.
constexpr QRgb kSky = 0xff6795d4;
constexpr QRgb kGround = 0xff5b7f3a;
constexpr int kPhotoWidth = 480;
constexpr int kPhotoHeight = 320;

// Generous: the program renders with llvmpipe on a loaded machine.
constexpr int kStepMs = 60000;

QString resultDir() {
    return QStringLiteral(PHOTOLOOM_RESULT_DIR);
}

// Polls until ready() holds or timeMs has passed.
bool waitFor(const std::function<bool()>& ready, int timeMs = kStepMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (ready())
            return true;
        if (clock.elapsed() > timeMs)
            return false;
        QThread::msleep(50);
    }
}

QImage grabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

bool xdotool(const QStringList& args) {
    QProcess tool;
    tool.start("xdotool", args);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

bool click(QPoint at, int button = 1) {
    return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                    "click", QString::number(button)});
}

// Where the photograph is on the screen: the box of its two colours.
QRect findPhotograph(const QImage& shot) {
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if (row[x] == kSky || row[x] == kGround)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// Pixels of the photograph's area that are not the photograph.
int coveredPixels(const QImage& shot, const QRect& photo) {
    int covered = 0;
    for (int y = 0; y < photo.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(photo.top() + y));
        const QRgb expected = y < kPhotoHeight / 2 ? kSky : kGround;
        for (int x = 0; x < photo.width(); ++x)
            covered += row[photo.left() + x] != expected;
    }
    return covered;
}

// The Place page's chooser: the long white box in the control panel at the
// right edge. Its first item sits in its top-left cell.
QRect findChooser(const QImage& shot) {
    const int column = shot.width() - 190;
    QRect best;
    int runStart = -1;
    for (int y = 0; y <= shot.height(); ++y) {
        const bool white = y < shot.height() && shot.pixel(column, y) == 0xffffffff;
        if (white && runStart < 0)
            runStart = y;
        if (!white && runStart >= 0) {
            if (y - runStart > best.height())
                best = QRect(column, runStart, 1, y - runStart);
            runStart = -1;
        }
    }
    if (best.height() < 100)
        return {};
    int left = column;
    while (left > 0 && shot.pixel(left - 1, best.top()) == 0xffffffff)
        --left;
    return QRect(left, best.top(), column - left + 1, best.height());
}

// Pixels of the photograph above a row that are not the photograph. An item
// stands on the ground and rises from its foot; the toolbar of the selected
// item hangs below the foot.
int coveredAbove(const QImage& shot, const QRect& photo, int row) {
    return coveredPixels(shot, QRect(photo.topLeft(), QSize(photo.width(), row)));
}

// The box of a picture's opaque pixels, in its own coordinates.
QRect opaqueBox(const QImage& picture, int* count) {
    const QImage pixels = picture.convertToFormat(QImage::Format_RGBA8888);
    QRect box;
    *count = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (pixels.constScanLine(y)[4 * x + 3] == 255) {
                box |= QRect(x, y, 1, 1);
                ++*count;
            }
    return box;
}

// The first visible window that xdotool finds by the criteria; 0 when there
// is none yet.
WId findWindow(const QStringList& criteria) {
    QProcess tool;
    tool.start("xdotool", QStringList{"search", "--onlyvisible", "--all"} + criteria);
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return 0;
    return tool.readAllStandardOutput().split('\n').front().trimmed().toULongLong();
}

// The processes a process started.
std::vector<qint64> childrenOf(qint64 pid) {
    std::vector<qint64> ids;
    QFile children(QString("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (const qint64 id = child.trimmed().toLongLong(); id > 0)
                ids.push_back(id);
    return ids;
}

struct Layer {
    QString name;
    QImage picture;
    QPoint pictureAt;
    QImage shadow;
    QPoint shadowAt;
};

QPoint positionOf(const QJsonObject& entry) {
    return {entry["x"].toInt(), entry["y"].toInt()};
}

// Straight-alpha "over" of a picture at a place on an opaque image.
void over(QImage& image, const QImage& picture, QPoint at) {
    const QImage source = picture.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < source.height(); ++y) {
        const int ty = at.y() + y;
        if (ty < 0 || ty >= image.height())
            continue;
        const uchar* in = source.constScanLine(y);
        uchar* out = image.scanLine(ty);
        for (int x = 0; x < source.width(); ++x) {
            const int tx = at.x() + x;
            if (tx < 0 || tx >= image.width())
                continue;
            const double a = in[4 * x + 3] / 255.0;
            for (int c = 0; c < 3; ++c) {
                uchar& d = out[3 * tx + c];
                d = static_cast<uchar>(std::lround(in[4 * x + c] * a + d * (1 - a)));
            }
        }
    }
}

class PlacedItemsToHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qgetenv("DISPLAY").size() > 0) << "needs an X display: run under xvfb-run";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty())
            << "xdotool is missing (scripts/install-deps)";
        QDir().mkpath(resultDir());
        photo_ = QImage(kPhotoWidth, kPhotoHeight, QImage::Format_RGB888);
        photo_.fill(QColor(kGround));
        for (int y = 0; y < kPhotoHeight / 2; ++y)
            for (int x = 0; x < kPhotoWidth; ++x)
                photo_.setPixel(x, y, kSky);
        photoPath_ = dir_.filePath("photo.png");
        ASSERT_TRUE(photo_.save(photoPath_));
        out_ = dir_.filePath("out");
    }

    void TearDown() override {
        if (host_.state() == QProcess::NotRunning)
            return;
        // A host killed outright leaves its program behind, and its socket.
        const qint64 pid = host_.processId();
        for (const qint64 id : childrenOf(pid))
            ::kill(static_cast<pid_t>(id), SIGKILL);
        host_.kill();
        host_.waitForFinished(10000);
        QFile::remove(QDir(QDir::tempPath()).filePath(QString("photoloom-host-%1").arg(pid)));
    }

    void saveShot(const QImage& shot, const QString& name) const {
        shot.save(QDir(resultDir()).filePath(name + ".png"));
    }

    bool waitForOutput(const QString& line) {
        return waitFor([&] {
                   host_.waitForReadyRead(50);
                   output_ += QString::fromLocal8Bit(host_.readAllStandardOutput());
                   return output_.contains(line) || host_.state() == QProcess::NotRunning;
               }) &&
               output_.contains(line);
    }

    QTemporaryDir dir_;
    QImage photo_;
    QString photoPath_;
    QString out_;
    QProcess host_;
    QString output_;
};

TEST_F(PlacedItemsToHost, ItemsPlacedByHandComeBackAsLayers) {
    host_.setProcessChannelMode(QProcess::SeparateChannels);
    host_.setReadChannel(QProcess::StandardOutput);
    host_.start(PHOTOLOOM_HOST, {"--program", PHOTOLOOM, "--request-layers", "0",
                                 "--wait-for-input", "--timeout", "300", photoPath_, out_});
    ASSERT_TRUE(host_.waitForStarted(30000));
    ASSERT_TRUE(waitForOutput("photograph handed over")) << output_.toStdString();

    // The program shows the photograph at its own size (it fits the view).
    QRect photo;
    QImage shot;
    ASSERT_TRUE(waitFor([&] {
        shot = grabScreen();
        photo = findPhotograph(shot);
        return photo.size() == photo_.size();
    })) << "photograph not shown: "
        << photo.width() << "x" << photo.height();
    saveShot(shot, "setup");

    // Shadows on, by the key of the Setup page's "Cast Shadows": every item
    // then comes with a shadow layer.
    const std::vector<qint64> program = childrenOf(host_.processId());
    ASSERT_EQ(program.size(), 1u);
    const WId main = findWindow({"--pid", QString::number(program.front())});
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(main)}));
    ASSERT_TRUE(xdotool({"key", "alt+c"}));

    // A right-click on the photograph leaves Setup for Place: the horizon
    // line and the placement object go from the view.
    ASSERT_TRUE(click(photo.topLeft() + QPoint(kPhotoWidth / 2, kPhotoHeight * 3 / 4), 3));
    ASSERT_TRUE(waitFor([&] {
        shot = grabScreen();
        return coveredPixels(shot, photo) == 0;
    })) << "still in Setup";
    saveShot(shot, "place");

    QRect chooser;
    ASSERT_TRUE(waitFor([&] {
        chooser = findChooser(grabScreen());
        return !chooser.isEmpty();
    })) << "no item chooser on the Place page";

    // The chooser's first item, then its second, each placed on the ground
    // by a click, well apart and a little below the horizon.
    const std::vector<QPoint> feet{{kPhotoWidth / 4, kPhotoHeight * 62 / 100},
                                   {kPhotoWidth * 3 / 4, kPhotoHeight * 62 / 100}};
    for (size_t i = 0; i < feet.size(); ++i) {
        ASSERT_TRUE(click(chooser.topLeft() + QPoint(42 + 84 * static_cast<int>(i), 30)));
        const int before = coveredAbove(grabScreen(), photo, feet[i].y());
        ASSERT_TRUE(click(photo.topLeft() + feet[i]));
        const bool placed = waitFor([&] {
            shot = grabScreen();
            return coveredAbove(shot, photo, feet[i].y()) > before + 100;
        });
        saveShot(shot, QString("placed-%1").arg(i + 1));
        ASSERT_TRUE(placed) << "item " << i + 1 << " not placed";
    }

    // F5 renders the composition as Render Final does and shows it at its
    // own size in a window of its own.
    ASSERT_TRUE(xdotool({"key", "F5"}));
    WId finalWindow = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            return (finalWindow = findWindow({"--name", "^Final Render$"})) != 0;
        },
        300000))
        << "no final render shown";
    QImage rendered;
    ASSERT_TRUE(waitFor([&] {
        rendered = QGuiApplication::primaryScreen()->grabWindow(finalWindow).toImage();
        return rendered.size() == photo_.size() &&
               findPhotograph(rendered.convertToFormat(QImage::Format_RGB32)) ==
                   QRect(QPoint(0, 0), photo_.size());
    })) << "final render window "
        << rendered.width() << "x" << rendered.height();
    rendered = rendered.convertToFormat(QImage::Format_RGB888);
    rendered.save(QDir(resultDir()).filePath("final-render.png"));

    // The host asks for every layer; the program hands them over and ends.
    host_.write("\n");
    ASSERT_TRUE(host_.waitForBytesWritten(10000));
    ASSERT_TRUE(
        waitFor([&] { return host_.state() == QProcess::NotRunning || host_.waitForFinished(100); },
                300000));
    output_ += QString::fromLocal8Bit(host_.readAllStandardOutput());
    EXPECT_EQ(host_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host_.exitCode(), 0) << output_.toStdString();
    EXPECT_TRUE(output_.contains("3 layers written")) << output_.toStdString();

    QFile json(QDir(out_).filePath("layers.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(json.readAll()).object()["layers"].toArray();
    ASSERT_EQ(entries.size(), 1 + static_cast<qsizetype>(feet.size()));
    std::vector<Layer> layers;
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const QJsonObject entry = entries[k].toObject();
        EXPECT_EQ(entry["index"].toInt(), k);
        Layer layer;
        layer.name = entry["name"].toString();
        const QJsonObject picture = entry["picture"].toObject();
        layer.picture = QImage(QDir(out_).filePath(picture["file"].toString()));
        layer.pictureAt = positionOf(picture);
        ASSERT_FALSE(layer.picture.isNull()) << "layer " << k << " has no picture";
        EXPECT_EQ(layer.picture.size(), QSize(picture["width"].toInt(), picture["height"].toInt()));
        EXPECT_EQ(entry.contains("shadow"), k > 0) << "layer " << k;
        if (entry.contains("shadow")) {
            const QJsonObject shadow = entry["shadow"].toObject();
            layer.shadow = QImage(QDir(out_).filePath(shadow["file"].toString()));
            layer.shadowAt = positionOf(shadow);
            EXPECT_FALSE(layer.shadow.isNull()) << "layer " << k;
        }
        layers.push_back(layer);
    }

    // Layer 0 is the photograph, as it was handed over.
    EXPECT_EQ(layers[0].name, "Background Layer");
    EXPECT_EQ(layers[0].pictureAt, QPoint(0, 0));
    EXPECT_EQ(layers[0].picture.convertToFormat(QImage::Format_RGB888), photo_);

    // Then the items, bottom first: each stands where it was placed, is
    // smaller than the photograph and has opaque pixels.
    for (size_t i = 0; i < feet.size(); ++i) {
        const Layer& layer = layers[i + 1];
        SCOPED_TRACE(testing::Message() << "item " << i + 1 << " " << layer.name.toStdString());
        EXPECT_FALSE(layer.name.isEmpty());
        EXPECT_TRUE(layer.picture.hasAlphaChannel());
        EXPECT_LT(layer.picture.width(), kPhotoWidth / 2);
        EXPECT_LT(layer.picture.height(), kPhotoHeight / 2);
        int opaque = 0;
        const QRect solid = opaqueBox(layer.picture, &opaque).translated(layer.pictureAt);
        EXPECT_GT(opaque, 200);
        EXPECT_TRUE(QRect(QPoint(0, 0), photo_.size()).contains(solid));
        EXPECT_GE(feet[i].x(), solid.left());
        EXPECT_LE(feet[i].x(), solid.right());
        EXPECT_NEAR(solid.bottom(), feet[i].y(), 6);
    }
    EXPECT_NE(layers[1].name, layers[2].name);

    // Laid over one another in order (straight-alpha "over"), the layers
    // give the final render.
    QImage composite = layers[0].picture.convertToFormat(QImage::Format_RGB888);
    for (size_t k = 1; k < layers.size(); ++k) {
        if (!layers[k].shadow.isNull())
            over(composite, layers[k].shadow, layers[k].shadowAt);
        over(composite, layers[k].picture, layers[k].pictureAt);
    }
    composite.save(QDir(resultDir()).filePath("layers-composited.png"));
    ASSERT_EQ(rendered.size(), composite.size());
    int largest = 0;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < 3 * rendered.width(); ++x)
            largest = std::max(
                largest, std::abs(rendered.constScanLine(y)[x] - composite.constScanLine(y)[x]));
    EXPECT_LE(largest, 1);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (qgetenv("DISPLAY").isEmpty())
        return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
