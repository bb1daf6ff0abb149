#pragma once

// The three modes of the main window, tied to the control panel's pages.
inline constexpr int kModePlace = 1;
inline constexpr int kModeEdit = 2;
inline constexpr int kModeSetup = 3;

// Tool codes: what a drag in the image view does. kToolFlash is never
// stored; it asks for a brief highlight of the selected item.
inline constexpr int kToolNone = 1; // Place mode's default: a click places content
inline constexpr int kToolMove = 2;
inline constexpr int kToolRotate = 3;
inline constexpr int kToolScale = 4;
inline constexpr int kToolFlash = 5;

// Manipulation modes: whether moving acts on the item or on its shadow.
inline constexpr int kManipulateItem = 1;
inline constexpr int kManipulateShadow = 2;

// The control panel's tab of each mode.
inline constexpr int kTabPlace = 0;
inline constexpr int kTabEdit = 1;
inline constexpr int kTabSetup = 2;
int tabOfMode(int mode);

// Mode, tool and manipulation mode with the rules that say which tool each
// mode accepts. No side effects: the main window adds the refreshes.
// Threads: user-interface thread only.
class InteractionState {
public:
    int mode() const { return mode_; }
    int tool() const { return tool_; }
    int manipulationMode() const { return manipulation_; }

    // Stores the mode (1 to 3; other values are ignored).
    void storeMode(int mode);
    // Stores code when the current mode and manipulation mode allow it;
    // true when it was stored. kToolFlash is never stored.
    bool setTool(int code);
    // For kManipulateShadow first asks for the move tool, then stores the
    // value (1 or 2; other values are ignored).
    void setManipulationMode(int value);

private:
    int mode_ = kModePlace;
    int tool_ = kToolNone;
    int manipulation_ = kManipulateItem;
};
