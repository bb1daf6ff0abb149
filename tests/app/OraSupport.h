#pragma once

// Reading an OpenRaster file back in tests: its entries and its stack, and
// flattening the stack as an image editor would.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <zip.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

// The archive's entries, in the order they are stored.
struct Archive {
    std::vector<std::string> names;
    std::map<std::string, QByteArray> bytes;
    std::map<std::string, uint16_t> method;
};

inline Archive readArchive(const std::string& path) {
    Archive archive;
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip)
        return archive;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        QByteArray data(static_cast<qsizetype>(stat.size), 0);
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        archive.names.push_back(stat.name);
        archive.bytes[stat.name] = data;
        archive.method[stat.name] = stat.comp_method;
    }
    zip_close(zip);
    return archive;
}

struct StackLayer {
    QString name, src;
    int x = 0, y = 0;
};

// Flattens the stack (top first in the file) bottom up with straight-alpha
// "over", on 8-bit samples as the composition blends (each step truncated)
// or on exact ones.
inline std::vector<double> flatten(const Archive& archive, const std::vector<StackLayer>& stack,
                                   int w, int h, bool eightBit) {
    std::vector<double> canvas(static_cast<size_t>(w) * h * 3, 0.0);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const QImage layer = QImage::fromData(archive.bytes.at(it->src.toStdString()))
                                 .convertToFormat(QImage::Format_RGBA8888);
        EXPECT_FALSE(layer.isNull()) << it->src.toStdString();
        EXPECT_GE(it->x, 0);
        EXPECT_GE(it->y, 0);
        EXPECT_LE(it->x + layer.width(), w) << "layers stay on the canvas";
        EXPECT_LE(it->y + layer.height(), h);
        for (int y = 0; y < layer.height(); ++y) {
            const uint8_t* row = layer.constScanLine(y);
            for (int x = 0; x < layer.width(); ++x) {
                const int cx = it->x + x, cy = it->y + y;
                if (cx < 0 || cy < 0 || cx >= w || cy >= h)
                    continue;
                const double a = row[4 * x + 3] / 255.0;
                double* d = &canvas[(static_cast<size_t>(cy) * w + cx) * 3];
                for (int c = 0; c < 3; ++c)
                    d[c] = eightBit ? std::trunc(row[4 * x + c] * a + d[c] * (1.0 - a))
                                    : row[4 * x + c] * a + d[c] * (1.0 - a);
            }
        }
    }
    return canvas;
}

// The stack of stack.xml, top first, with the canvas size.
inline std::vector<StackLayer> readStack(const Archive& archive, int& w, int& h) {
    std::vector<StackLayer> stack;
    QXmlStreamReader xml(archive.bytes.at("stack.xml"));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attrs = xml.attributes();
        if (xml.name() == u"image") {
            w = attrs.value("w").toInt();
            h = attrs.value("h").toInt();
        } else if (xml.name() == u"layer") {
            stack.push_back({attrs.value("name").toString(), attrs.value("src").toString(),
                             attrs.value("x").toInt(), attrs.value("y").toInt()});
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return stack;
}
