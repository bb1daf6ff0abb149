#include "LayerListDialog.h"

#include "LayerList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

// A copy of a key event for another receiver (the original is consumed by
// the widget that got it).
void forwardKey(QWidget* target, const QKeyEvent& event) {
    if (!target)
        return;
    QKeyEvent copy(event.type(), event.key(), event.modifiers(), event.text(), event.isAutoRepeat(),
                   static_cast<ushort>(event.count()));
    QCoreApplication::sendEvent(target, &copy);
}

// Lays the panel out again whenever the area it covers changes size.
class AreaWatcher : public QObject {
public:
    AreaWatcher(LayerListDialog& panel, QObject* parent) : QObject(parent), panel_(panel) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            panel_.layout();
        return false;
    }

private:
    LayerListDialog& panel_;
};

bool listKeepsKey(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right ||
           key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

// The rows: a one-column list whose own drag moves layers by hand.
class LayerListDialog::Rows : public QListWidget {
public:
    Rows(LayerListDialog& owner, QWidget* parent) : QListWidget(parent), owner_(owner) {
        setObjectName(QString::number(kLayerRows));
        setSelectionMode(QAbstractItemView::SingleSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::StrongFocus);
        setUniformItemSizes(true);
        // The selection stays visible when the list does not have the focus.
        QPalette colours = palette();
        colours.setColor(QPalette::Base, colours.color(QPalette::Button));
        colours.setColor(QPalette::Inactive, QPalette::Highlight,
                         colours.color(QPalette::Active, QPalette::Highlight));
        colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         colours.color(QPalette::Active, QPalette::HighlightedText));
        setPalette(colours);
        dragImage_ = new QLabel(viewport());
        dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
        dragImage_->hide();
    }

    bool dragging() const { return dragging_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space) {
            // Space selects the current row (Qt's own Space would also search
            // for a row starting with a space: the blank row).
            if (currentRow() >= 0)
                setCurrentRow(currentRow(), QItemSelectionModel::ClearAndSelect);
            event->accept();
            return;
        }
        if (listKeepsKey(event->key())) {
            QListWidget::keyPressEvent(event);
            return;
        }
        forwardKey(owner_.keyTarget_, *event);
        event->accept();
    }

    void mousePressEvent(QMouseEvent* event) override {
        pressRow_ = -1;
        if (event->button() == Qt::LeftButton) {
            pressPos_ = event->position().toPoint();
            pressRow_ = indexAt(pressPos_).row();
            if (pressRow_ < 0) {
                // Empty space below the rows: nothing stays selected.
                clearSelection();
                event->accept();
                return;
            }
        }
        QListWidget::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (pressRow_ < 0) {
            QListWidget::mouseMoveEvent(event);
            return;
        }
        const QPoint at = event->position().toPoint();
        if (!dragging_ && (at - pressPos_).manhattanLength() >= QApplication::startDragDistance())
            beginDrag();
        if (dragging_) {
            // Over a row the row's picture follows the mouse; elsewhere it
            // is out of sight.
            dragImage_->move(indexAt(at).isValid() ? at : QPoint(-500, -500));
        }
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!dragging_ || event->button() != Qt::LeftButton) {
            pressRow_ = -1;
            QListWidget::mouseReleaseEvent(event);
            return;
        }
        dragging_ = false;
        dragImage_->hide();
        const int dragged = pressRow_;
        pressRow_ = -1;
        const int target = indexAt(event->position().toPoint()).row();
        event->accept();
        if (target >= 0 && target != dragged)
            owner_.dropRow(dragged, target);
    }

private:
    void beginDrag() {
        dragging_ = true;
        const QRect rect = visualRect(model()->index(pressRow_, 0));
        dragImage_->setPixmap(viewport()->grab(rect));
        dragImage_->resize(rect.size());
        dragImage_->move(pressPos_);
        dragImage_->show();
        dragImage_->raise();
    }

    LayerListDialog& owner_;
    QLabel* dragImage_ = nullptr;
    QPoint pressPos_;
    int pressRow_ = -1;
    bool dragging_ = false;
};

// The strip: a tall button with a vertical label that toggles the list. It
// wants every key and hands them all to the key target.
class LayerListDialog::Strip : public QAbstractButton {
public:
    Strip(LayerListDialog& owner, QWidget* parent) : QAbstractButton(parent), owner_(owner) {
        setObjectName(QString::number(kStripButton));
        setFocusPolicy(Qt::StrongFocus);
        setText("Layer List");
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            forwardKey(owner_.keyTarget_, *static_cast<QKeyEvent*>(event));
            event->accept();
            return true;
        }
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& colours = palette();
        p.fillRect(rect(),
                   isDown() ? colours.color(QPalette::Mid) : colours.color(QPalette::Button));
        p.setPen(colours.color(QPalette::Dark));
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
        p.setPen(colours.color(QPalette::ButtonText));
        // An arrow that points the way the list will move, then the label
        // reading from top to bottom.
        QFont font = p.font();
        font.setPixelSize(11);
        p.setFont(font);
        const QFontMetrics metrics(font);
        p.drawText(QRect(0, 4, width(), metrics.height()), Qt::AlignHCenter,
                   owner_.isExpanded() ? QString("\u25C2") : QString("\u25B8"));
        p.save();
        p.translate((width() - metrics.ascent()) / 2.0 + metrics.descent() / 2.0,
                    8 + metrics.height());
        p.rotate(90);
        p.drawText(QPoint(0, 0), text());
        p.restore();
    }

private:
    LayerListDialog& owner_;
};

const char* LayerListDialog::blankRowText() {
    return "                              "; // 30 spaces
}

LayerListDialog::LayerListDialog(LayerList& list, QWidget* parent, QWidget* keyTarget,
                                 LayerPanelNotifier* notifier)
    : list_(list), keyTarget_(keyTarget), notifier_(notifier) {
    auto* panel = new QWidget(parent);
    panel->setObjectName("LayerListDialog");
    panel->setAutoFillBackground(true);
    panel_ = panel;
    rows_ = new Rows(*this, panel);
    rows_->resize(kListWidth, panel->height());
    strip_ = new Strip(*this, panel);
    strip_->resize(kStripWidth, panel->height());
    QObject::connect(strip_, &QAbstractButton::clicked, panel, [this] { toggle(); });
    QObject::connect(rows_->selectionModel(), &QItemSelectionModel::selectionChanged, panel,
                     [this] { selectionChanged(); });
    if (parent)
        parent->installEventFilter(new AreaWatcher(*this, panel));
    layout();
    // The panel starts collapsed.
    toggle();
}

LayerListDialog::~LayerListDialog() {
    delete panel_.data();
}

QListWidget* LayerListDialog::listWidget() const {
    return rows_;
}

QAbstractButton* LayerListDialog::strip() const {
    return strip_;
}

int LayerListDialog::getStripWidth() const {
    return strip_ ? strip_->width() : 0;
}

void LayerListDialog::toggle() {
    expanded_ = !expanded_;
    layout();
    if (strip_)
        strip_->update();
}

void LayerListDialog::layout() {
    QWidget* panel = panel_.data();
    if (!panel || !panel->parentWidget())
        return;
    const QRect area = panel->parentWidget()->rect();
    const int wb = strip_->width();
    const int wl = rows_->width();
    const int width = expanded_ ? wl + wb + 1 : wb;
    panel->setGeometry(area.left(), area.top(), width, area.height());
    rows_->setVisible(expanded_);
    rows_->setGeometry(0, 0, wl, area.height());
    strip_->setGeometry(expanded_ ? wl + 1 : 0, 0, wb, area.height());
    // The panel lies over the image view's left edge when expanded.
    panel->raise();
}

void LayerListDialog::show() {
    if (panel_) {
        panel_->show();
        panel_->raise();
    }
}

void LayerListDialog::hide() {
    if (panel_)
        panel_->hide();
}

void LayerListDialog::syncSelection() {
    const bool wasMirroring = mirroring_;
    mirroring_ = true;
    const int place = list_.getSelectedIndex();
    if (place >= 0 && place < rows_->count())
        rows_->setCurrentRow(place, QItemSelectionModel::ClearAndSelect);
    else
        rows_->clearSelection();
    mirroring_ = wasMirroring;
}

void LayerListDialog::refresh(bool keepRefreshing) {
    if (!keepRefreshing)
        refreshing_ = true;
    // Clearing and refilling the rows moves Qt's selection and current row
    // about; none of that is the user's choice, so the list is not told.
    mirroring_ = true;
    rows_->clear();
    for (int place = 0;; ++place) {
        const std::optional<std::string> name = list_.getNameAt(place);
        if (!name)
            break;
        rows_->addItem(QString::fromStdString(*name));
    }
    rows_->addItem(QString::fromLatin1(blankRowText()));
    mirroring_ = false;
    syncSelection();
    refreshing_ = false;
}

void LayerListDialog::notifySelection() {
    if (!refreshing_ && notifier_)
        notifier_->layerSelectionChanged();
}

void LayerListDialog::selectionChanged() {
    if (mirroring_)
        return;
    const QList<QListWidgetItem*> chosen = rows_->selectedItems();
    if (chosen.isEmpty()) {
        list_.selectAt(0);
        notifySelection();
        return;
    }
    const int row = rows_->row(chosen.front());
    list_.selectAt(row);
    notifySelection();
    // Neither the background nor the blank row is a layer that could stay
    // selected; clearing them reports "nothing selected" once more.
    if (row == 0 || row == rows_->count() - 1)
        rows_->clearSelection();
}

void LayerListDialog::dropRow(int dragged, int target) {
    // Only layers move; the background and the blank row stay where they are.
    if (dragged < 1 || dragged > list_.getCount())
        return;
    list_.moveLayer(dragged, target);
    refresh(true);
    if (!refreshing_ && notifier_)
        notifier_->layerOrderChanged();
}
