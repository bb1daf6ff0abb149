/*
 * Turns an RGB picture into an 8-bit indexed one. A picture with at most 256 distinct colours
 * keeps them exactly. Any other picture goes through median cut over a 5-bit-per-sample histogram:
 * boxes of used bins are split until there are 256 or none can be split. Each palette entry is the
 * rounded mean of its box's pixels, and each pixel takes the entry nearest its bin's mean.
 * meanPaletteError scores the result against the source.
 */
#include "Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// Colours are counted at 5 bits a sample: 32768 bins hold any photograph's
// histogram in a few hundred kilobytes, and the palette entries are the
// exact means of the pixels behind them.
constexpr int kBits = 5;
constexpr int kBins = 1 << (3 * kBits);

// Keeps the top 5 bits of each sample, with red in bits 10–14, green in bits 5–9 and blue in bits
// 0–4; for example (255,128,0) gives 31<<10 | 16<<5 | 0 = 32256.
int binOf(const uchar* p) {
    return (p[0] >> (8 - kBits)) << (2 * kBits) | (p[1] >> (8 - kBits)) << kBits |
           p[2] >> (8 - kBits);
}

// Sums the full 8-bit samples, so means come from exact pixel values rather than the coarse bin
// coordinates.
struct Bin {
    uint64_t count = 0;
    uint64_t sum[3] = {0, 0, 0};
};

// A box of bins (by index into the list of used bins) and its pixel count.
struct Box {
    std::vector<int> bins;
    uint64_t count = 0;
    int longest = 0; // channel of the widest spread
    int spread = 0;
};

// Recomputes the pixel count and each channel's range of bin coordinates (0–31). Starting at -1
// lets a one-bin box still get spread 0 on channel 0, and the strict comparison gives ties to the
// earlier channel.
void measure(Box& box, const std::vector<Bin>& histogram) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    box.count = 0;
    for (int b : box.bins) {
        box.count += histogram[size_t(b)].count;
        for (int c = 0; c < 3; ++c) {
            const int v = (b >> ((2 - c) * kBits)) & ((1 << kBits) - 1);
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
    }
    box.spread = -1;
    for (int c = 0; c < 3; ++c)
        if (hi[c] - lo[c] > box.spread) {
            box.spread = hi[c] - lo[c];
            box.longest = c;
        }
}

// Every pixel colour must be among colours, as the caller's full scan ensures; an allocation
// failure returns the null image.
QImage exactPalette(const QImage& rgb, const std::vector<QRgb>& colours) {
    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    if (indexed.isNull())
        return indexed;
    indexed.setColorTable(QList<QRgb>(colours.begin(), colours.end()));
    std::unordered_map<QRgb, int> index;
    for (size_t i = 0; i < colours.size(); ++i)
        index[colours[i]] = int(i);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* in = rgb.constScanLine(y);
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x, in += 3)
            out[x] = uchar(index[qRgb(in[0], in[1], in[2])]);
    }
    return indexed;
}

} // namespace

QImage adaptivePalettePicture(const QImage& source) {
    const QImage rgb = source.format() == QImage::Format_RGB888
                           ? source
                           : source.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return {};
    // At most 256 colours: keep them exactly.
    std::vector<QRgb> distinct;
    {
        std::unordered_map<QRgb, bool> seen;
        // Scanning stops at the 257th new colour, so a size above 256 sends the picture to median
        // cut without reading every pixel.
        for (int y = 0; y < rgb.height() && distinct.size() <= 256; ++y) {
            const uchar* p = rgb.constScanLine(y);
            for (int x = 0; x < rgb.width() && distinct.size() <= 256; ++x, p += 3)
                if (seen.emplace(qRgb(p[0], p[1], p[2]), true).second)
                    distinct.push_back(qRgb(p[0], p[1], p[2]));
        }
    }
    if (distinct.size() <= 256)
        return exactPalette(rgb, distinct);

    std::vector<Bin> histogram(kBins);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* p = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3) {
            Bin& bin = histogram[size_t(binOf(p))];
            ++bin.count;
            for (int c = 0; c < 3; ++c)
                bin.sum[c] += p[c];
        }
    }
    std::vector<Box> boxes(1);
    for (int b = 0; b < kBins; ++b)
        if (histogram[size_t(b)].count)
            boxes[0].bins.push_back(b);
    measure(boxes[0], histogram);
    // Split the box that holds the most pixels among those that can still
    // be split, at the pixel median of its widest channel.
    while (boxes.size() < 256) {
        Box* widest = nullptr;
        for (Box& box : boxes)
            if (box.bins.size() > 1 && box.spread > 0 &&
                (!widest ||
                 box.count * uint64_t(box.spread) > widest->count * uint64_t(widest->spread)))
                widest = &box;
        if (!widest)
            break;
        const int shift = (2 - widest->longest) * kBits;
        auto channel = [shift](int b) { return (b >> shift) & ((1 << kBits) - 1); };
        std::sort(widest->bins.begin(), widest->bins.end(),
                  [&](int a, int b) { return channel(a) < channel(b); });
        uint64_t half = 0;
        size_t cut = 0;
        // Adds bins in channel order until at least half the pixels lie below cut. With counts 60,
        // 30, 10, cut becomes 1, so {60} stays and {30, 10} moves up. The clamp keeps both halves
        // non-empty.
        while (cut + 1 < widest->bins.size() && half * 2 < widest->count)
            half += histogram[size_t(widest->bins[cut++])].count;
        cut = std::clamp<size_t>(cut, 1, widest->bins.size() - 1);
        Box upper;
        upper.bins.assign(widest->bins.begin() + std::ptrdiff_t(cut), widest->bins.end());
        // widest is measured before push_back because growing boxes may move its elements and
        // leave widest dangling.
        widest->bins.resize(cut);
        measure(*widest, histogram);
        measure(upper, histogram);
        boxes.push_back(std::move(upper));
    }
    std::vector<std::array<int, 3>> palette;
    for (const Box& box : boxes) {
        uint64_t sum[3] = {0, 0, 0};
        for (int b : box.bins)
            for (int c = 0; c < 3; ++c)
                sum[c] += histogram[size_t(b)].sum[c];
        // Adding half the count rounds to nearest: a sum of 301 over 2 pixels gives 151.
        palette.push_back({int((sum[0] + box.count / 2) / box.count),
                           int((sum[1] + box.count / 2) / box.count),
                           int((sum[2] + box.count / 2) / box.count)});
    }
    // Each used bin maps to the entry nearest its own mean colour.
    std::vector<uchar> entryOf(kBins, 0);
    // Uses the bin's truncated mean and squared distance, with ties going to the lower entry. A
    // bin may map to an entry outside its own box.
    for (int b = 0; b < kBins; ++b) {
        const Bin& bin = histogram[size_t(b)];
        if (!bin.count)
            continue;
        int mean[3];
        for (int c = 0; c < 3; ++c)
            mean[c] = int(bin.sum[c] / bin.count);
        int best = 0, bestDistance = INT32_MAX;
        for (size_t e = 0; e < palette.size(); ++e) {
            const int dr = mean[0] - palette[e][0], dg = mean[1] - palette[e][1],
                      db = mean[2] - palette[e][2];
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = int(e);
            }
        }
        entryOf[size_t(b)] = uchar(best);
    }
    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    if (indexed.isNull())
        return indexed;
    QList<QRgb> table;
    for (const auto& e : palette)
        table.push_back(qRgb(e[0], e[1], e[2]));
    indexed.setColorTable(table);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* in = rgb.constScanLine(y);
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x, in += 3)
            out[x] = entryOf[size_t(binOf(in))];
    }
    return indexed;
}

// Mean absolute difference per R, G, B sample, from 0 to 255, and 0 for an empty picture. An index
// beyond the colour table reads as black.
double meanPaletteError(const QImage& source, const QImage& indexed) {
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    const QList<QRgb> table = indexed.colorTable();
    uint64_t total = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* in = rgb.constScanLine(y);
        const uchar* index = indexed.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, in += 3) {
            const QRgb c = table.value(index[x]);
            total += uint64_t(std::abs(in[0] - qRed(c)) + std::abs(in[1] - qGreen(c)) +
                              std::abs(in[2] - qBlue(c)));
        }
    }
    const double samples = 3.0 * rgb.width() * rgb.height();
    return samples > 0 ? double(total) / samples : 0.0;
}
