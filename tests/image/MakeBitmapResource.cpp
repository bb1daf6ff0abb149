// Writes the small picture that the tests load as bitmap resource 7:
// 3 × 2 pixels, top row red, green, blue; bottom row white, black, grey 128.
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bitmap_resource OUTPUT.png\n");
        return 2;
    }
    QImage picture(3, 2, QImage::Format_RGB888);
    const QRgb colours[] = {qRgb(255, 0, 0),     qRgb(0, 255, 0), qRgb(0, 0, 255),
                            qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(128, 128, 128)};
    for (int i = 0; i < 6; ++i)
        picture.setPixel(i % 3, i / 3, colours[i]);
    return picture.save(QString::fromLocal8Bit(argv[1]), "png") ? 0 : 1;
}
