#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class LayerList;
class QAbstractButton;
class QListWidget;

// What the layer panel tells the window that owns it.
class LayerPanelNotifier {
public:
    virtual ~LayerPanelNotifier() = default;
    // The selected layer changed from the panel: redraw the view and refill
    // the panels that show the selected layer.
    virtual void layerSelectionChanged() = 0;
    // A row was dragged onto another: the stack's order changed by hand.
    virtual void layerOrderChanged() = 0;
};

// The layer panel at the left edge of the main window's work area: a narrow
// strip that collapses and expands it and, when expanded, the list of the
// composition's places ("Background", the stack bottom to top, then a blank
// row that stands for "on top"). Row numbers are the layer list's places.
// Selecting a row selects its layer; dragging a row onto another moves the
// layer there by hand. Keys other than the arrows and Space go to keyTarget,
// so the main window's keys work while the panel has the focus.
// Threads: user-interface thread only.
class LayerListDialog {
public:
    // parent: the area whose left edge the panel covers; keyTarget receives
    // forwarded keys (the main window); notifier may be null. The panel
    // starts collapsed.
    LayerListDialog(LayerList& list, QWidget* parent, QWidget* keyTarget,
                    LayerPanelNotifier* notifier);
    virtual ~LayerListDialog();
    LayerListDialog(const LayerListDialog&) = delete;
    LayerListDialog& operator=(const LayerListDialog&) = delete;

    // The strip's width; the image view is laid out beside it.
    virtual int getStripWidth() const;
    // Shows the layer list's selection in the rows, changing nothing in the list.
    virtual void syncSelection();
    // Rebuilds the rows from the layer list. With keepRefreshing clear the
    // window is not notified until the rebuild is over.
    virtual void refresh(bool keepRefreshing);
    virtual void show();
    virtual void hide();
    // Covers the parent's left edge from top to bottom: the strip alone when
    // collapsed, the list and the strip when expanded.
    virtual void layout();

    bool isExpanded() const { return expanded_; }
    // What a click on the strip does.
    void toggle();

    QWidget* widget() const { return panel_.data(); }
    QListWidget* listWidget() const;
    QAbstractButton* strip() const;

    // Control identifiers, kept as object names.
    static constexpr int kStripButton = 1000;
    static constexpr int kLayerRows = 1001;
    // The last row's text: the drop target for "on top".
    static const char* blankRowText();
    // Sizes in pixels (10 and 102 dialog units wide).
    static constexpr int kStripWidth = 15;
    static constexpr int kListWidth = 153;

private:
    class Rows;
    class Strip;
    friend class Rows;
    void selectionChanged();
    void dropRow(int dragged, int target);
    void notifySelection();

    LayerList& list_;
    QPointer<QWidget> keyTarget_;
    LayerPanelNotifier* notifier_;
    QPointer<QWidget> panel_;
    Rows* rows_ = nullptr;
    Strip* strip_ = nullptr;
    bool expanded_ = true;
    // A rebuild is in progress: the window is not notified meanwhile.
    bool refreshing_ = false;
    // The rows are being rebuilt or made to show the list's selection:
    // their selection changes are not the user's and change nothing.
    bool mirroring_ = false;
};
