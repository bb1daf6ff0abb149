/*
 * Gives the layer list its content-layer factory and its setup-record handler, both tied to the
 * Setup singleton. The record handler parses a setup block into a staged copy. commitRecord
 * applies that copy when the whole record was read, or otherwise recalibrates from the current
 * state; discardRecord drops the copy.
 */
#include "PlacementInstall.h"

#include "Setup.h"
#include "VelLayer.h"

struct SetupRecordIOImpl::Staged {
    Setup::Block block;
};

std::unique_ptr<Layer> ContentLayerFactory::makeContentLayer() {
    return std::make_unique<VelLayer>();
}

std::unique_ptr<Layer> ContentLayerFactory::makeContentLayerFor(const std::string& contentPath) {
    auto layer = std::make_unique<VelLayer>();
    // A layer without an instance, or whose content fails to load, gives null instead of an empty
    // layer.
    if (!layer->instance() || !layer->loadContent(contentPath))
        return nullptr;
    return layer;
}

SetupRecordIOImpl::SetupRecordIOImpl() = default;
SetupRecordIOImpl::~SetupRecordIOImpl() = default;

void SetupRecordIOImpl::writeRecord(std::ostream& out) {
    Setup::instance().writeSetup(out);
}

bool SetupRecordIOImpl::readRecord(std::istream& in) {
    auto staged = std::make_unique<Staged>();
    if (!Setup::instance().parseSetup(in, staged->block))
        return false;
    // The staged copy is replaced only on success, so a failed parse leaves any earlier staged
    // block in place.
    staged_ = std::move(staged);
    return true;
}

void SetupRecordIOImpl::commitRecord(bool recordWasRead) {
    Setup& setup = Setup::instance();
    if (recordWasRead && staged_)
        setup.applySetup(staged_->block);
    else
        setup.recalibrate();
    // The staged copy is cleared on both paths, so a block is applied at most once.
    staged_.reset();
}

void SetupRecordIOImpl::discardRecord() {
    staged_.reset();
}

void installPlacement(LayerList& list) {
    // Function-local statics are made on the first call and shared by every later call.
    static ContentLayerFactory factory;
    static SetupRecordIOImpl setupRecord;
    list.setLayerFactory(&factory);
    list.setSetupRecordIO(&setupRecord);
    Setup::instance().attach(&list);
}
