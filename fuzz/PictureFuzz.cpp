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
        // Touch the picture's first and last byte of every row, so that a
        // picture shorter than its size shows under the sanitizer (every byte
        // would take seconds for the largest pictures the budget allows).
        const size_t row = size_t(image.getWidth()) * image.getChannels();
        volatile uint8_t sum = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            sum = sum + image.getData()[row * y] + image.getData()[row * y + row - 1];
    }
    return 0;
}
