#pragma once

#include "LayerList.h"

#include <memory>

class Layer;
class LayerList;

// Makes content layers for the layer list (project records and new items).
class ContentLayerFactory : public LayerFactory {
public:
    std::unique_ptr<Layer> makeContentLayer() override;
    // A content layer with the item loaded; null when it cannot be loaded.
    std::unique_ptr<Layer> makeContentLayerFor(const std::string& contentPath) override;
};

// The setup block of the project record, staged: read into a scratch record,
// applied only when the whole composition record was read.
class SetupRecordIOImpl : public SetupRecordIO {
public:
    SetupRecordIOImpl();
    ~SetupRecordIOImpl() override;
    void writeRecord(std::ostream& out) override;
    [[nodiscard]] bool readRecord(std::istream& in) override;
    void commitRecord(bool recordWasRead) override;
    void discardRecord() override;

private:
    struct Staged;
    std::unique_ptr<Staged> staged_;
};

// Installs the factory and the setup record on the list and attaches the
// setup to it; the objects live as long as the process. User-interface thread.
void installPlacement(LayerList& list);
