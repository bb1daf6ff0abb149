/*
 * Implements the VELapi entry object. It makes objects by kind code and keeps the client pointer,
 * registering it through registerClient. It lists the sorted absolute paths of every .vel file in
 * the client's content folders, and lets the user pick one of them from a list. The destructor
 * unregisters the object, and makeApi hands out new instances.
 */
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "InstanceImpl.h"
#include "Objects.h"
#include "Panels.h"
#include "Api.h"
#include "ContentFolders.h"
#include "velapi/VELapi.h"

namespace vel {

class Api final : public VELapi {
public:
    // Each call to a known kind yields a new object: InstanceImpl and VectorImpl are allocated
    // here, and the two interface kinds come from their make functions. Any other code yields
    // nullptr.
    [[nodiscard]] BaseObject* createObject(int kind) const override
    {
        switch (kind) {
        case kInstance:
            return new InstanceImpl;
        case kInstanceInterface:
            return makeInstanceInterface();
        case kMassEditInterface:
            return makeMassEditInterface();
        case kVector:
            return new VectorImpl;
        default:
            return nullptr;
        }
    }
    // Matches the registerClient call in setClient.
    ~Api() override { unregisterApi(this); }
    void setClient(Client* client) override
    {
        client_ = client;
        registerClient(this, client);
    }
    [[nodiscard]] Client* client() const override { return client_; }
    void projectPhase(int phase) override { phase_ = phase; }
    // Uses listItems twice, first to learn the count and then to fill the vector. Taking the
    // smaller of the two counts covers folders that change in between. The path is cleared first,
    // so a cancelled choice leaves it empty.
    [[nodiscard]] bool chooseItem(QWidget* parent, TString& path) override
    {
        path = TString();
        const int count = listItems(nullptr, 0);
        std::vector<TString> found(std::size_t(std::max(count, 0)));
        const int listed = listItems(found.data(), count);
        std::vector<std::string> paths;
        for (int i = 0; i < std::min(count, listed); ++i)
            paths.push_back(found[std::size_t(i)].str());
        std::string chosen;
        if (!chooseFromList(parent, paths, chosen))
            return false;
        path = chosen;
        return true;
    }
    // Returns the total number of files whatever the capacity, and copies at most capacity paths.
    // For example, with three files and capacity 2 the first two sorted paths are copied and 3 is
    // returned. With no client it returns 0.
    [[nodiscard]] int listItems(TString* paths, int capacity) const override
    {
        if (!client_)
            return 0;
        std::vector<std::string> found;
        for (const std::string& folder : contentFolders(client_)) {
            const QDir dir(QString::fromUtf8(folder.c_str()));
            for (const QFileInfo& info : dir.entryInfoList({"*.vel"}, QDir::Files, QDir::Name))
                found.push_back(info.absoluteFilePath().toStdString());
        }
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
