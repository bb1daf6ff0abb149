#include "RawImage.h"

// Stand-ins used only while ImageFile.cpp has no file codecs: every load and
// save fails and the image is left as it was. The build drops this file as
// soon as ImageFile.cpp defines the real operations.

bool RawImage::loadResource(int) {
    return false;
}

bool RawImage::loadFile(const std::string&) {
    return false;
}

bool RawImage::saveFile(const std::string&, int) const {
    return false;
}
