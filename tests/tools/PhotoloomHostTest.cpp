// The reference host against the real program, as an image editor would
// run it: photoloom-host starts "photoloom -a" (offscreen) and talks to it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct HostRun {
    int exitCode = -1;
    QString output;
    QJsonArray layers;
};

HostRun runHost(const QStringList& options, const QString& photo, const QString& out) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    host.setProcessEnvironment(env);
    host.start(PHOTOLOOM_HOST,
               options + QStringList{"--program", PHOTOLOOM, "--timeout", "60", photo, out});
    HostRun run;
    if (!host.waitForFinished(120000)) {
        host.kill();
        host.waitForFinished();
        return run;
    }
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -2;
    run.output = QString::fromLocal8Bit(host.readAllStandardOutput());
    QFile json(QDir(out).filePath("layers.json"));
    if (json.open(QIODevice::ReadOnly))
        run.layers = QJsonDocument::fromJson(json.readAll()).object()["layers"].toArray();
    return run;
}

struct Case {
    const char* what;
    QStringList options;
    int layers;           // layers written
    const char* expected; // a line of the host's output
};

class PhotoloomHost : public ::testing::TestWithParam<Case> {
protected:
    PhotoloomHost() {
        // A photograph with a gradient, so a shifted or scaled copy shows.
        QImage image(61, 37, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor(x * 4, y * 6, (x * y) % 256));
        photo = image;
        photoPath = dir.filePath("photo.png");
        image.save(photoPath);
    }
    QTemporaryDir dir;
    QImage photo;
    QString photoPath;
};

TEST_P(PhotoloomHost, TalksToTheRealProgram) {
    const QString out = dir.filePath("out");
    const HostRun run = runHost(GetParam().options, photoPath, out);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("photograph handed over")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(GetParam().expected)) << run.output.toStdString();
    ASSERT_EQ(run.layers.size(), GetParam().layers);
    if (run.layers.isEmpty())
        return;
    // Layer 0 is the photograph handed over, at its full size and place.
    const QJsonObject background = run.layers[0].toObject();
    EXPECT_EQ(background["index"].toInt(), 0);
    EXPECT_EQ(background["name"].toString(), "Background Layer");
    const QJsonObject picture = background["picture"].toObject();
    EXPECT_EQ(picture["x"].toInt(), 0);
    EXPECT_EQ(picture["y"].toInt(), 0);
    EXPECT_EQ(picture["width"].toInt(), photo.width());
    EXPECT_EQ(picture["height"].toInt(), photo.height());
    const QImage back = QImage(QDir(out).filePath(picture["file"].toString()))
                            .convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(back, photo);
    EXPECT_FALSE(background.contains("shadow"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhotoloomHost,
    ::testing::Values(
        // Asking past the last layer ends the program with "closed".
        Case{"every_layer", {"--request-layers", "0"}, 1, "1 layers written"},
        Case{"none_past_the_last", {"--request-layers", "1"}, 0, "0 layers written"},
        // After the cancel the program works on (and ends with the host).
        Case{"cancel",
             {"--request-layers", "0", "--cancel-after", "1"},
             1,
             "the program works on after the cancel"}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
