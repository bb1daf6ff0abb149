#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "InstanceImpl.h"
#include "Objects.h"
#include "Api.h"
#include "velapi/VELapi.h"

namespace vel {
namespace {

// The parameter panel of one instance. Its widgets come with the user
// interface work; until then it keeps its settings and builds nothing.
class InstanceInterfaceImpl final : public Owned<VELapi::InstanceInterface> {
public:
    [[nodiscard]] int objectKind() const override { return VELapi::kInstanceInterface; }
    void setUnitLabel(int unit, const char* label, double factor) override
    {
        units_.push_back({unit, label ? label : "", factor});
    }
    void bindInstance(VELapi::Instance* instance) override { instance_ = instance; }
    [[nodiscard]] bool buildControls(QWidget*, int) override { return false; }
    void removeControls() override {}

private:
    struct UnitLabel {
        int unit;
        std::string label;
        double factor;
    };
    std::vector<UnitLabel> units_;
    VELapi::Instance* instance_ = nullptr;
};

// The mass-edit dialog. Collects its instances; the dialog itself comes with
// the user interface work and until then changes nothing.
class MassEditInterfaceImpl final : public Owned<VELapi::MassEditInterface> {
public:
    [[nodiscard]] int objectKind() const override { return VELapi::kMassEditInterface; }
    void addInstance(VELapi::Instance* instance) override
    {
        if (instance)
            instances_.push_back(instance);
    }
    void clearInstances() override { instances_.clear(); }
    [[nodiscard]] int instanceCount() const override { return int(instances_.size()); }
    int run(QWidget*, int) override { return 0; }

private:
    std::vector<VELapi::Instance*> instances_;
};

// The API object. createObject and listItems may be called from any thread;
// the client is set once at start-up on the user-interface thread.
}  // namespace

class Api final : public VELapi {
public:
    [[nodiscard]] BaseObject* createObject(int kind) const override
    {
        switch (kind) {
        case kInstance:
            return new InstanceImpl;
        case kInstanceInterface:
            return new InstanceInterfaceImpl;
        case kMassEditInterface:
            return new MassEditInterfaceImpl;
        case kVector:
            return new VectorImpl;
        default:
            return nullptr;
        }
    }
    void setClient(Client* client) override { client_ = client; }
    [[nodiscard]] Client* client() const override { return client_; }
    void projectPhase(int phase) override { phase_ = phase; }
    [[nodiscard]] bool chooseItem(QWidget*, TString& path) override
    {
        path = TString();
        return false;
    }
    [[nodiscard]] int listItems(TString* paths, int capacity) const override
    {
        if (!client_)
            return 0;
        int folderCount = 0;
        const TextEntry* folders = client_->contentFolders(true, folderCount);
        std::vector<std::string> found;
        for (int i = 0; folders && i < folderCount; ++i) {
            if (!folders[i].text)
                continue;
            const QDir dir(QString::fromUtf8(folders[i].text));
            for (const QFileInfo& info : dir.entryInfoList({"*.vel"}, QDir::Files, QDir::Name))
                found.push_back(info.absoluteFilePath().toStdString());
        }
        int ignored = 0;
        (void)client_->contentFolders(false, ignored);
        std::sort(found.begin(), found.end());
        for (int i = 0; paths && i < capacity && i < int(found.size()); ++i)
            paths[i] = found[std::size_t(i)];
        return int(found.size());
    }

private:
    Client* client_ = nullptr;
    int phase_ = 0;
};

VELapi* makeApi()
{
    return new Api;
}

}  // namespace vel
