#pragma once

#include <string>

// Where the picture code tells the user of a failure. The program installs
// one that shows a message box; tests install one that records. May be called
// from any thread: an implementation that shows windows must hand the call to
// the user-interface thread itself.
class ImageMessageReporter {
public:
    virtual ~ImageMessageReporter() = default;
    virtual void showError(const std::string& caption, const std::string& text) = 0;
};

// Installs the reporter (not owned; nullptr restores the default, which
// writes to standard error). Returns the one it replaces.
ImageMessageReporter* setImageMessageReporter(ImageMessageReporter* reporter);
void reportImageError(const std::string& caption, const std::string& text);

inline constexpr const char* kMemoryErrorCaption = "Photoloom Memory Error";
inline constexpr const char* kMemoryErrorText =
    "Photoloom was unable to obtain enough image memory to continue.\n"
    "You may need to try a smaller background image.\n\n"
    "You will need to save your project and exit to continue.";
