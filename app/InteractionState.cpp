/*
 * Holds the main window's mode, tool and manipulation mode, and decides which tool each
 * combination accepts; out-of-range modes and manipulation values are dropped without any change.
 */
#include "InteractionState.h"

namespace {

bool isTransformTool(int code) {
    return code == kToolMove || code == kToolRotate || code == kToolScale;
}

} // namespace

int tabOfMode(int mode) {
    switch (mode) {
    case kModeEdit:
        return kTabEdit;
    case kModeSetup:
        return kTabSetup;
    default:
        return kTabPlace;
    }
}

void InteractionState::storeMode(int mode) {
    if (mode == kModePlace || mode == kModeEdit || mode == kModeSetup)
        mode_ = mode;
}

bool InteractionState::setTool(int code) {
    bool accepted = false;
    const bool onItem = manipulation_ == kManipulateItem;
    // Place accepts nothing under shadow manipulation, while Edit and Setup then take only Move;
    // kToolFlash fails every case, so it is never stored.
    switch (mode_) {
    case kModePlace:
        accepted = onItem && (isTransformTool(code) || code == kToolNone);
        break;
    case kModeEdit:
        accepted = onItem ? (isTransformTool(code) || code == kToolNone) : code == kToolMove;
        break;
    case kModeSetup:
        accepted = onItem ? isTransformTool(code) : code == kToolMove;
        break;
    }
    if (accepted)
        tool_ = code;
    return accepted;
}

void InteractionState::setManipulationMode(int value) {
    if (value != kManipulateItem && value != kManipulateShadow)
        return;
    // The move tool is checked under the previous manipulation mode, before the new value is
    // stored.
    if (value == kManipulateShadow)
        setTool(kToolMove);
    manipulation_ = value;
}
