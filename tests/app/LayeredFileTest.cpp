/*
 * Checks the layered OpenRaster export against both the zip and XML layout and the program's own
 * final render. The fixture sets a 160×120 background, and add() puts flat-coloured 40×30 layers
 * on it, some with shadows. The first test exports four layers and reads the raw header bytes, the
 * archive entries and stack.xml. It then flattens the stack in 8-bit and in exact arithmetic and
 * compares both, and the stored merged image, with renderComposite's output. The second test
 * checks that failed exports report a reason and write no file.
 */
#include "LayeredFile.h"
#include "GuiApp.h"
#include "OraSupport.h"
#include "TestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <zip.h>

#include <cmath>
#include <fstream>
#include <map>

namespace {

class LayeredFileTest : public ::testing::Test {
protected:
    // hooks receives the addresses of notifier and requests, which are declared above it and so
    // are already constructed when its initializer runs.
    LayeredFileTest() : hooks(&notifier, &requests) {
        guiApp();
        auto bg = memoryBackground(160, 120, {30, 90, 150});
        list.setBackground(bg.get());
    }

    // A layer of one colour with the given alpha, anchored at (x, y), with a
    // half-transparent shadow when asked.
    Layer* add(const std::string& name, int x, int y, std::vector<uint8_t> rgba, int opacity,
               bool shadow) {
        // Every layer is 40×30 whatever its anchor, so the layers at (50, 60), (70, 70) and (90,
        // 80), 20 pixels apart, overlap one another.
        auto layer = std::make_unique<TestLayer>(40, 30, std::move(rgba));
        layer->setView(&list);
        layer->setPosition(x, y);
        layer->setName(name);
        layer->setOpacity(opacity);
        if (shadow) {
            // All shadow settings are applied before rebuildShadowDisplay, so the rebuilt shadow
            // uses the 50×12 source at opacity 60.
            layer->setShadowSource(solidImage(50, 12, 4, {0, 0, 0, 200}));
            layer->setShadowOpacity(60);
            layer->setShadowOn(true);
            layer->rebuildShadowDisplay();
        }
        layer->rebuildDisplay();
        // The list takes ownership of the moved unique_ptr, and the returned pointer refers to the
        // layer the list now holds.
        return list.addLayer(std::move(layer));
    }

    RecordingNotifier notifier;
    RecordingRequests requests;
    HookScope hooks;
    LayerList list;
    // QTemporaryDir removes its folder with the fixture, so each test writes its .ora file into a
    // fresh place.
    QTemporaryDir dir;
};

TEST_F(LayeredFileTest, FollowsTheFormatAndFlattensToTheFinalRender) {
    add("Opaque", 50, 60, {250, 20, 20, 255}, 100, true);
    add("Half", 70, 70, {20, 250, 20, 128}, 100, true);
    add("Faded", 90, 80, {240, 240, 10, 255}, 40, false);
    add("Past the edge", 10, 20, {200, 0, 200, 180}, 100,
        false); // reaches left of and above the photograph
    const std::string path = dir.filePath("layers.ora").toStdString();
    std::string error;
    ASSERT_TRUE(exportLayersOpenRaster(list, path, &error)) << error;

    // mimetype is the first entry, stored, and its name starts at byte 30 of
    // the file, where readers look for it.
    std::ifstream raw(path, std::ios::binary);
    // Reads 54 bytes: the 30-byte fixed part of a zip local file header, the 8-byte entry name,
    // then 16 bytes that are the contents only when the entry is stored and has no extra field.
    std::string head(30 + 8 + 16, '\0');
    raw.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head.substr(30, 8), "mimetype");
    EXPECT_EQ(head.substr(38, 16), "image/openraster");

    // readArchive gives the entry names in archive order plus each entry's compression method and
    // bytes, looked up by name.
    const Archive archive = readArchive(path);
    ASSERT_FALSE(archive.names.empty());
    EXPECT_EQ(archive.names.front(), "mimetype");
    EXPECT_EQ(archive.method.at("mimetype"), ZIP_CM_STORE);
    EXPECT_EQ(archive.bytes.at("mimetype"), "image/openraster");
    ASSERT_TRUE(archive.bytes.count("stack.xml"));
    ASSERT_TRUE(archive.bytes.count("mergedimage.png"));
    ASSERT_TRUE(archive.bytes.count("Thumbnails/thumbnail.png"));

    QXmlStreamReader xml(archive.bytes.at("stack.xml"));
    int w = 0, h = 0;
    std::vector<StackLayer> stack;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attrs = xml.attributes();
        // Only start elements are examined: image gives the canvas size, and each layer element
        // becomes one StackLayer in document order whose src must name an archive entry.
        if (xml.name() == u"image") {
            w = attrs.value("w").toInt();
            h = attrs.value("h").toInt();
        } else if (xml.name() == u"layer") {
            stack.push_back({attrs.value("name").toString(), attrs.value("src").toString(),
                             attrs.value("x").toInt(), attrs.value("y").toInt()});
            EXPECT_TRUE(archive.bytes.count(stack.back().src.toStdString()))
                << stack.back().src.toStdString();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    std::vector<QString> names;
    for (const auto& layer : stack)
        names.push_back(layer.name);
    // Top first: each item above its own shadow, the photograph at the bottom.
    const std::vector<QString> expected = {"Faded",           "Half",          "Half Shadow",
                                           "Opaque",          "Opaque Shadow", "Past the edge",
                                           "Background Layer"};
    // The expected order follows the layers' y anchors from 80 down to 20 rather than the order
    // add() was called, so Past the edge, added last, sits lowest; Faded and Past the edge have no
    // Shadow entries because they were added without shadows.
    EXPECT_EQ(names, expected);

    // The thumbnail fits 256 × 256; the merged image is the final render.
    const QImage thumbnail = QImage::fromData(archive.bytes.at("Thumbnails/thumbnail.png"));
    EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 256);
    // Converted to RGB888 so each pixel is three bytes, the same layout as the final render's
    // data.
    const QImage merged = QImage::fromData(archive.bytes.at("mergedimage.png"))
                              .convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(merged.size(), QSize(160, 120));

    // A local receiver keeps the image passed to showResult and ignores progress reports.
    class Receiver : public CompositeReceiver {
    public:
        void postProgress() override {}
        void showResult(const RawImage& image) override { picture = image; }
        RawImage picture;
    } receiver;
    ASSERT_TRUE(list.renderComposite(nullptr, 0, &receiver));
    const RawImage& final = receiver.picture;
    // The flat index (y * w + x) * 3 + c used below assumes a 160-wide, three-byte-per-pixel
    // image; for example, the green byte of pixel (2, 1) is (1 * 160 + 2) * 3 + 1 = 487.
    ASSERT_EQ(final.getWidth(), 160);

    // Within 1 of the final render when flattened as the composition blends;
    // exact arithmetic differs by at most the truncation of each translucent
    // step (three overlap here).
    for (const bool eightBit : {true, false}) {
        // flatten receives the parsed stack and canvas size, and eightBit selects the arithmetic;
        // each resulting value is compared with the byte at the same index of the final render.
        const std::vector<double> flat = flatten(archive, stack, w, h, eightBit);
        int worst = 0;
        for (size_t i = 0; i < flat.size(); ++i)
            worst = std::max(worst,
                             static_cast<int>(std::lround(std::abs(flat[i] - final.getData()[i]))));
        EXPECT_LE(worst, eightBit ? 1 : 3) << (eightBit ? "8-bit" : "exact") << " flattening";
    }
    int mergedWorst = 0;
    // The merged image is read one scan line at a time because QImage rows may be padded, so it is
    // not indexed as one flat buffer.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                mergedWorst =
                    std::max(mergedWorst,
                             std::abs(merged.constScanLine(y)[3 * x + c] -
                                      final.getData()[(static_cast<size_t>(y) * w + x) * 3 + c]));
    // mergedimage.png must match the final render byte for byte, unlike the rebuilt flattenings
    // above, which may differ slightly.
    EXPECT_EQ(mergedWorst, 0);
}

TEST_F(LayeredFileTest, AFileThatCannotBeWrittenFailsWithItsReasonAndLeavesNothing) {
    add("One", 50, 60, {250, 20, 20, 255}, 100, false);
    std::string error;
    // The parent folders do not exist, so the export cannot create the file and must explain why
    // in error.
    EXPECT_FALSE(
        exportLayersOpenRaster(list, dir.filePath("no/such/folder/x.ora").toStdString(), &error));
    EXPECT_FALSE(error.empty());
    LayerList empty;
    EXPECT_FALSE(exportLayersOpenRaster(empty, dir.filePath("y.ora").toStdString(), &error));
    // error still holds the text from the first failure, so matching this exact text shows the
    // second call overwrote it.
    EXPECT_EQ(error, "there is no photograph");
    // The refused export must not leave any file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("y.ora")));
}

} // namespace
