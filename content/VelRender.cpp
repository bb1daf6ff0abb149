/*
 * Holds one owned clone, attached to this object as its client, and an unowned pointer to the
 * layer's own client instance; dropInstance is the single place that detaches and destroys the
 * clone, reached from the destructor, move assignment and both setters.
 */
#include "VelRender.h"

#include <utility>

VelRender::VelRender(VELapi::ClientInstance* owner, VELapi::Instance* instance) {
    // The owner goes first because setOwner drops the instance when the owner changes; the other
    // order would destroy the new clone.
    setOwner(owner);
    setInstance(instance);
}

VelRender::~VelRender() {
    dropInstance();
    owner_ = nullptr;
}

VelRender& VelRender::operator=(VelRender&& other) noexcept {
    if (this == &other)
        return *this;
    dropInstance();
    instance_ = std::exchange(other.instance_, nullptr);
    owner_ = std::exchange(other.owner_, nullptr);
    // The clone was attached to other, so it is re-attached to this object after the move.
    if (instance_)
        instance_->attachClient(this);
    return *this;
}

void VelRender::dropInstance() {
    if (instance_) {
        instance_->attachClient(nullptr);
        instance_->destroy(VELapi::kDestroySingle);
        instance_ = nullptr;
    }
}

void VelRender::setOwner(VELapi::ClientInstance* owner) {
    if (owner != owner_)
        dropInstance();
    owner_ = owner;
}

bool VelRender::setInstance(VELapi::Instance* instance) {
    // Destroying the instance we hold and then attaching to it would use a
    // freed object.
    if (instance == instance_)
        return true;
    dropInstance();
    instance_ = instance;
    return instance_ ? instance_->attachClient(this) : true;
}

VELapi::TextEntry VelRender::getName() {
    // A static string keeps the returned pointer valid after the call.
    static const char empty[] = "";
    return {empty, 1};
}

int VelRender::getStepValue() {
    return owner_ ? owner_->getStepValue() : 0;
}
