// A project file as the program reads it: the file version, then the
// composition's record with its background, the setup block with the
// placement object, and content layers whose instances name content files. Nothing is rendered: the
// render service is replaced by one that forgets every request.
#include "FuzzTarget.h"

#include "CompositionHooks.h"
#include "ImageMessages.h"
#include "LayerList.h"
#include "PlacementInstall.h"
#include "PlacementSettings.h"
#include "ProjectFile.h"
#include "Setup.h"
#include "VelClient.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace {

class MemorySettings : public PlacementSettings {
public:
    std::string value(const std::string& section, const std::string& key) const override {
        const auto it = values_.find(section + "/" + key);
        return it == values_.end() ? std::string() : it->second;
    }
    void setValue(const std::string& section, const std::string& key,
                  const std::string& value) override {
        values_[section + "/" + key] = value;
    }

private:
    std::map<std::string, std::string> values_;
};

class NoRenders : public RenderRequests {
public:
    bool queueUpdate(Layer*, UpdateKind, ViewLevel, double) override { return true; }
    void updateNow(Layer*, UpdateKind, ViewLevel, double) override {}
    void forgetLayer(Layer*) override {}
};

class NoDialogs : public UserDialogs {
public:
    void showWarning(const std::string&, const std::string&) override {}
    std::optional<std::string> getOpenFileName(const std::vector<Filter>&) override {
        return std::nullopt;
    }
};

class QuietReporter : public ImageMessageReporter {
public:
    void showError(const std::string&, const std::string&) override {}
};

struct World {
    World() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz_project";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        const std::string program = std::filesystem::canonical("/proc/self/exe").parent_path();
        client = new velClient(velClient::Folders{program + "/", ""});
        setImageMessageReporter(&reporter);
        composition::setRenderRequests(&renders);
        composition::setUserDialogs(&dialogs);
        Setup& setup = Setup::instance();
        setup.setProgramFolder(program);
        setup.setSettings(&settings);
        installPlacement(list);
    }
    QApplication* app = nullptr;
    velClient* client = nullptr; // kept to the end of the process, as the program does
    MemorySettings settings;
    NoRenders renders;
    NoDialogs dialogs;
    QuietReporter reporter;
    LayerList list;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    QString error;
    const bool read =
        project::readBytes(world->list, std::string(reinterpret_cast<const char*>(data), size),
                           error) == project::ReadResult::Loaded;
    if (read)
        (void)project::toBytes(world->list);
    if (std::getenv("PHOTOLOOM_FUZZ_VERBOSE")) // to check that the seeds are read
        std::fprintf(stderr, "read %d, %d layers %s\n", int(read), world->list.getCount(),
                     qPrintable(error));
    return 0;
}
