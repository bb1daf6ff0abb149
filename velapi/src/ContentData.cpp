#include "ContentData.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>

#include "PictureStore.h"

namespace vel {

void addStandardParams(ContentData& data)
{
    auto add = [&](const char* name, bool isDouble, double value, double minimum, double maximum, int unit) {
        const bool present = std::any_of(data.params.begin(), data.params.end(),
                                         [&](const ParamSpec& p) { return p.name == name; });
        if (!present)
            data.params.push_back(ParamSpec{name, isDouble, value, minimum, maximum, unit});
    };
    add("Cast Shadows", false, 1, 0, 1, 0);
    add("Cast Only Shadows", false, 0, 0, 1, 0);
    add("Jitter", false, 0, 0, 1, 0);
    add("Eye Level Viewing", false, 0, 0, 1, 0);
    add("Height", true, data.realHeight, 0.01, 100000.0, 1);
}

void ContentData::finish()
{
    addStandardParams(*this);
    for (auto& p : params)
        p.value = std::clamp(p.value, p.minimum, p.maximum);
    frameCount = 1;
    for (const auto& v : views)
        frameCount = std::max(frameCount, v.frame + 1);
    for (auto& picture : pictures) {
        if (picture.width > 0 && picture.height > 0)
            continue;
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(picture.bytes.data()),
                                                   qsizetype(picture.bytes.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QSize size = QImageReader(&buffer).size();  // reads the header only
        picture.width = std::max(0, size.width());
        picture.height = std::max(0, size.height());
    }
    store = std::make_shared<PictureStore>(pictures);
}

}  // namespace vel
