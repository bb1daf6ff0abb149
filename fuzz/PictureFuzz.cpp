// The picture loader as the program calls it: a file of any format, decided
// from its content, into a RawImage.
#include "FuzzTarget.h"

#include "ImageFile.h"
#include "ImageMessages.h"
#include "RawImage.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

class QuietReporter : public ImageMessageReporter {
public:
    void showError(const std::string&, const std::string&) override {}
};

const std::string& scratchPath() {
    static const std::string path = "/tmp/photoloom-fuzz-picture-" + std::to_string(::getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_picture";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv); // image plugins need it
    static QuietReporter reporter;
    static const bool installed = (setImageMessageReporter(&reporter), true);
    (void)app;
    (void)installed;

    FILE* file = std::fopen(scratchPath().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    RawImage image;
    if (loadImageFile(image, scratchPath()).ok) {
        // Touch every byte so that a short picture shows under the sanitizer.
        const size_t bytes = size_t(image.getWidth()) * image.getHeight() * image.getChannels();
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < bytes; ++i)
            sum = sum + image.getData()[i];
    }
    return 0;
}
