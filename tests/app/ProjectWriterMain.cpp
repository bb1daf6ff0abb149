// Writes a project of about 2 MB to a path, once or over and over until it
// is killed (the atomic-save test kills it at random moments).
#include "ProjectFile.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const bool b = std::strcmp(argv[2], "b") == 0;
    LayerList list;
    for (int i = 0; i < 4; ++i) {
        auto layer = std::make_unique<TestLayer>(2, 2);
        layer->setName(std::string(500000, b ? 'b' : 'a') + std::to_string(i));
        layer->setScale(b ? 2.0 : 1.0);
        list.addLayer(std::move(layer));
    }
    const bool loop = std::strcmp(argv[3], "loop") == 0;
    do {
        QString error;
        if (!project::write(list, QString::fromLocal8Bit(argv[1]), error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    } while (loop);
    return 0;
}
