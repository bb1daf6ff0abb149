#pragma once

#include <velapi/VELapi.h>

// The client instance attached to a content layer's rendering clone. It owns
// the clone, answers the library's callbacks with neutral values so that work
// on the clone never disturbs the layer, and forwards the one answer that must
// agree with the layer: the step value.
// Threads: used by whichever thread renders the layer; no lock of its own
// (the layer's render lock guards the hand-over of a new clone).
class VelRender : public VELapi::ClientInstance {
public:
    VelRender() = default;
    // owner: the layer's own client instance (not owned; may be null).
    // instance: the clone (owned from now on; may be null).
    VelRender(VELapi::ClientInstance* owner, VELapi::Instance* instance);
    ~VelRender() override;
    // A copy would share the instance and destroy it twice.
    VelRender(const VelRender&) = delete;
    VelRender& operator=(const VelRender&) = delete;
    // Takes the other's instance and owner; the other is left empty.
    VelRender& operator=(VelRender&& other) noexcept;

    // A new owner drops the instance held for the previous one.
    void setOwner(VELapi::ClientInstance* owner);
    VELapi::ClientInstance* owner() const { return owner_; }
    // Takes ownership of instance (destroying the previous one) and attaches
    // this object as its client; the instance already held changes nothing.
    // Returns what attaching returns (true for null).
    bool setInstance(VELapi::Instance* instance);

    // VELapi::ClientInstance
    VELapi::Instance* getInstance() override { return instance_; }
    VELapi::TextEntry getName() override;
    void viewChanged(double, double, double, double, double, double, double, double,
                     double) override {}
    int getStepValue() override;
    bool isCurrent() override { return false; }
    void parametersChanged(bool, VELapi::Param**, int) override {}
    void statusChanged(int) override {}

private:
    void dropInstance();

    VELapi::Instance* instance_ = nullptr;    // owned, destroyed with destroy(1)
    VELapi::ClientInstance* owner_ = nullptr; // not owned
};
