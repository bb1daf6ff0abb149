/*
 * Builds the Qt interfaces for VEL items: a parameter panel or item chooser for one instance, a
 * mass-edit dialog for many, and a plain list dialog for picking a path. Every editor comes from
 * makeEditor, which wraps a check box or makeNumberField and reports edits in the parameter's own
 * unit. The panels push each change through writeParam, which sets the value on a fresh handle and
 * then calls parameterChanged. The chooser fills its list from the registered client's items and
 * then, on a zero-interval timer, loads each file into a throwaway instance to give it a name and
 * thumbnail.
 */
#include "Panels.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ContentFolders.h"
#include "InstanceImpl.h"
#include "Objects.h"

#include <QImage>
#include <QTimer>

namespace vel {
namespace {

// Display text and multiplier for one unit code: shown value = stored value × factor, so a factor
// of 100 shows 1.5 as 150.
struct UnitLabel {
    std::string label;
    double factor = 1.0;
};
using UnitLabels = std::map<int, UnitLabel>;

// Handles are returned through destroy rather than delete, so a HeldParam frees its handle at the
// end of its scope.
struct ParamDeleter {
    void operator()(VELapi::Param* p) const {
        if (p)
            p->destroy(VELapi::kDestroySingle);
    }
};
using HeldParam = std::unique_ptr<VELapi::Param, ParamDeleter>;

// An int parameter whose range is exactly 0 to 1 is shown as a check box instead of a number
// field.
bool isSwitch(const VELapi::PrimP<int>& p) {
    return p.minimum() == 0 && p.maximum() == 1;
}

// A number in C notation with at most `decimals` places and no trailing zeros.
QString numberText(double value, int decimals) {
    // For example, 2.5 with 2 places gives "2.50", trimmed to "2.5"; -0.001 gives "-0.00", trimmed
    // to "-0", which is then shown as "0".
    QString text = QString::number(value, 'f', decimals);
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    return text == "-0" ? "0" : text;
}

// A plain number field: the user types freely; when editing ends a number is
// rounded to `decimals` places, clamped to [low, high] and written back, and
// anything else puts the current value back. onChange hears only real
// changes. The unit is shown beside the field, and also accepted when typed.
QWidget* makeNumberField(double value, double low, double high, int decimals, const QString& unit,
                         QWidget* parent, std::function<void(double)> onChange) {
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* field = new QLineEdit(numberText(value, decimals), line);
    layout->addWidget(field, 1);
    if (!unit.trimmed().isEmpty())
        layout->addWidget(new QLabel(unit.trimmed(), line));
    // Shared by the copies of the slot, so the last accepted value survives from one edit to the
    // next; it starts at the value shown.
    auto current = std::make_shared<double>(value);
    QObject::connect(field, &QLineEdit::editingFinished, field,
                     [field, current, low, high, decimals, unit, onChange] {
                         QString text = field->text().trimmed();
                         const QString shownUnit = unit.trimmed();
                         // With unit "cm", typing "12.5 cm" is read as 12.5. A unit typed anywhere
                         // but the end, or a different unit, leaves the text unreadable, and the
                         // current value is restored.
                         if (!shownUnit.isEmpty() && text.endsWith(shownUnit))
                             text = text.chopped(shownUnit.size()).trimmed();
                         // With 2 places the scale is 100, so 3.14159 rounds to 3.14; a current
                         // 3.14159 left as shown therefore counts as unchanged below.
                         const double scale = std::pow(10.0, decimals);
                         const auto rounded = [scale](double v) {
                             return std::round(v * scale) / scale;
                         };
                         bool ok = false;
                         const double typed = text.toDouble(&ok); // C notation in any locale
                         // Unreadable, infinite or NaN input keeps the current value, which is
                         // then written back into the field.
                         double next = *current;
                         // With 2 places and a range of 0..10, typing 12.345 rounds to 12.35 and
                         // is clamped to 10.
                         if (ok && std::isfinite(typed))
                             next = std::clamp(rounded(typed), low, high);
                         {
                             // The field's signals are blocked while its text is replaced, so the
                             // rewrite triggers none of them.
                             const QSignalBlocker quiet(field);
                             field->setText(numberText(next, decimals));
                         }
                         // The shown value standing for the current one is no change.
                         if (next == *current || next == rounded(*current))
                             return;
                         *current = next;
                         onChange(next);
                     });
    return line;
}

// An editor for one parameter; reports the edited value (in the parameter's
// own unit) through onChange. Number fields are named by the caller through
// their line edit: see nameEditor.
QWidget* makeEditor(VELapi::Param& param, const UnitLabels& units, QWidget* parent,
                    std::function<void(double)> onChange) {
    // Int parameters use whole numbers and show no unit; a switch reports 1 or 0 when toggled.
    if (auto* p = dynamic_cast<VELapi::PrimP<int>*>(&param)) {
        if (isSwitch(*p)) {
            auto* box = new QCheckBox(QString::fromUtf8(p->name()), parent);
            box->setChecked(p->value() != 0);
            QObject::connect(box, &QCheckBox::toggled, box,
                             [onChange](bool on) { onChange(on ? 1 : 0); });
            return box;
        }
        return makeNumberField(p->value(), p->minimum(), p->maximum(), 0, {}, parent,
                               std::move(onChange));
    }
    if (auto* p = dynamic_cast<VELapi::PrimP<double>*>(&param)) {
        UnitLabel unit;
        if (auto found = units.find(p->unit()); found != units.end())
            unit = found->second;
        // A unit with no registered label shows no text and uses factor 1, and a registered factor
        // of zero is taken as 1 so that the division back is defined. For example, with factor
        // 100, a stored 1.5 in range 0..2 shows as 150 in 0..200, and typing 175 reports 1.75.
        const double factor = unit.factor != 0 ? unit.factor : 1.0;
        return makeNumberField(p->value() * factor, p->minimum() * factor, p->maximum() * factor, 2,
                               QString::fromUtf8(unit.label.c_str()), parent,
                               [onChange, factor](double v) { onChange(v / factor); });
    }
    // Any other parameter type gets no editor, and every caller skips it.
    return nullptr;
}

// Names an editor after its parameter: the check box, or the line edit of a
// number field (its row keeps the name with " row").
void nameEditor(QWidget* editor, const std::string& name) {
    const QString objectName = QString::fromUtf8(name.c_str());
    // A number field is a row widget holding a line edit; a check box has none, so it takes the
    // name itself.
    if (auto* field = editor->findChild<QLineEdit*>()) {
        editor->setObjectName(objectName + " row");
        field->setObjectName(objectName);
    } else {
        editor->setObjectName(objectName);
    }
}

void writeParam(VELapi::Instance& instance, const char* name, double value) {
    // The parameter is looked up by name on every write, so no handle from building the panel
    // needs to stay alive. Int parameters get the value rounded half away from zero; an unknown
    // name or other type is dropped without telling the instance.
    HeldParam param(instance.getParam(name));
    if (auto* p = dynamic_cast<VELapi::PrimP<int>*>(param.get()))
        p->setValue(int(std::lround(value)));
    else if (auto* d = dynamic_cast<VELapi::PrimP<double>*>(param.get()))
        d->setValue(value);
    else
        return;
    // The instance hears of the change only after the new value is stored.
    instance.parameterChanged(name);
}

// The content's own picture seen from the front, fitted into size × size
// (straight alpha); null when the content has none.
QImage thumbnailOf(VELapi::Instance& instance, int size) {
    // A fixed view vector passed to viewImage for every item, so all thumbnails are asked for with
    // the same view.
    VectorImpl front(0.0, -30.0, 10.0);
    VELapi::Held<VELapi::Image> image(instance.viewImage(&front));
    if (!image)
        return {};
    unsigned char* colour = nullptr;
    unsigned char* alpha = nullptr;
    // Fetched larger than shown, so that the item itself (without the
    // empty margin around it) can fill the thumbnail.
    const int fetch = size * 4;
    // Each size is a maximum going in and the delivered size coming out; with size 56 the picture
    // is asked for at most 224 × 224.
    int cw = fetch, ch = fetch, aw = fetch, ah = fetch;
    if (!image->getImage(colour, 1, VELapi::kChannelColour, 1, cw, ch))
        return {};
    const bool hasAlpha = image->hasChannel(VELapi::kChannelAlpha) &&
                          image->getImage(alpha, 1, VELapi::kChannelAlpha, 1, aw, ah);
    // Colour is read as three bytes a pixel in rows of cw, and alpha as one byte a pixel in rows
    // of aw. Where alpha is missing or smaller than the colour plane, the pixel is opaque.
    QImage out(cw, ch, QImage::Format_ARGB32);
    for (int y = 0; y < ch; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < cw; ++x) {
            const unsigned char* c = colour + (std::size_t(y) * cw + x) * 3;
            const int a = hasAlpha && x < aw && y < ah ? alpha[std::size_t(y) * aw + x] : 255;
            row[x] = qRgba(c[0], c[1], c[2], a);
        }
    }
    VELapi::freeBlock(colour);
    VELapi::freeBlock(alpha);
    // The bounding box of the pixels with alpha above 16. Without an alpha plane every pixel is
    // opaque, so the whole picture is kept; a fully transparent picture gives no thumbnail.
    QRect used;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (qAlpha(out.pixel(x, y)) > 16)
                used |= QRect(x, y, 1, 1);
    if (used.isEmpty())
        return {};
    // KeepAspectRatio fits the crop inside size × size, so a 100 × 50 crop at size 56 becomes 56 ×
    // 28.
    return out.copy(used).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Declared here because buildControls uses it before its definition below.
QWidget* makeChooser(QWidget* container, VELapi::Instance* instance);

// The parameter panel of one instance. User-interface thread only.
class InstanceInterfaceImpl final : public Owned<VELapi::InstanceInterface> {
public:
    // panel_ turns null if the container deleted the panel first, so the panel is never deleted
    // twice.
    ~InstanceInterfaceImpl() override { removeControls(); }
    [[nodiscard]] int objectKind() const override { return VELapi::kInstanceInterface; }
    void setUnitLabel(int unit, const char* label, double factor) override {
        // A later call for the same unit replaces the earlier label and factor; a null label
        // becomes empty text.
        units_[unit] = UnitLabel{label ? label : "", factor};
    }
    // The instance is not owned here. It must outlive any panel built for it, because the editors'
    // callbacks write to it.
    void bindInstance(VELapi::Instance* instance) override { instance_ = instance; }
    [[nodiscard]] bool buildControls(QWidget* container, int mode) override {
        // Each interface keeps at most one panel: the previous one is deleted first, even when
        // building then fails.
        removeControls();
        if (!container || !instance_)
            return false;
        if (mode == kControlsChooser) {
            panel_ = makeChooser(container, instance_);
            return true;
        }
        panel_ = new QWidget(container);
        panel_->setObjectName("velParameterPanel");
        auto* form = new QFormLayout(panel_);
        form->setContentsMargins(4, 4, 4, 4);
        auto* title = new QLabel(QString::fromUtf8(instance_->description().c_str()), panel_);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        form->addRow(title);
        // The callbacks capture this pointer and a copy of the name rather than the handle, which
        // is released at the end of each pass.
        VELapi::Instance* instance = instance_;
        for (int i = 0; i < instance->parameterCount(); ++i) {
            HeldParam param(instance->parameterAt(i));
            if (!param)
                continue;
            const std::string name = param->name();
            QWidget* editor = makeEditor(*param, units_, panel_, [instance, name](double v) {
                writeParam(*instance, name.c_str(), v);
            });
            if (!editor)
                continue;
            nameEditor(editor, name);
            // A check box shows the name itself, so it spans the whole row; a number field gets
            // the name as its row label.
            if (qobject_cast<QCheckBox*>(editor))
                form->addRow(editor);
            else
                form->addRow(QString::fromUtf8(name.c_str()), editor);
        }
        panel_->adjustSize();
        panel_->show();
        return true;
    }
    void removeControls() override {
        // Deleting through a null QPointer does nothing, so repeated calls are allowed.
        delete panel_.data();
        panel_ = nullptr;
    }

private:
    UnitLabels units_;
    VELapi::Instance* instance_ = nullptr;
    QPointer<QWidget> panel_;
};

// The item chooser: every content file of the client's folders as a named
// thumbnail. Thumbnails are made one per event-loop turn so that a long
// list never holds up the interface.
QWidget* makeChooser(QWidget* container, VELapi::Instance* instance) {
    auto* list = new QListWidget(container);
    list->setObjectName("velItemChooser");
    list->setViewMode(QListView::IconMode);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setWordWrap(true);
    const int icon = 56;
    list->setIconSize(QSize(icon, icon));
    list->setGridSize(QSize(icon + 24, icon + 36));
    list->setTextElideMode(Qt::ElideRight);
    list->setSpacing(2);
    std::vector<std::string> paths;
    // Without a registered client or its api, the list stays empty.
    if (VELapi::Client* client = registeredClientNow()) {
        if (const VELapi* api = client->api()) {
            // The items are asked for twice: first for the count, then to fill that many slots.
            // Only the smaller of the two counts is read, so a list that shrinks between the calls
            // is not read past its end.
            const int count = api->listItems(nullptr, 0);
            std::vector<VELapi::TString> found(std::size_t(std::max(count, 0)));
            const int listed = api->listItems(found.data(), count);
            for (int i = 0; i < std::min(count, listed); ++i)
                paths.push_back(found[std::size_t(i)].str());
        }
    }
    const std::string current = instance->contentFile().str();
    for (const std::string& path : paths) {
        const QString file = QString::fromUtf8(path.c_str());
        auto* item = new QListWidgetItem(QFileInfo(file).completeBaseName(), list);
        item->setData(Qt::UserRole, file);
        item->setToolTip(file);
        // The item for the instance's current file starts out selected.
        if (path == current)
            list->setCurrentItem(item);
    }
    QObject::connect(list, &QListWidget::itemClicked, list, [instance](QListWidgetItem* item) {
        const std::string path = item->data(Qt::UserRole).toString().toStdString();
        // Clicking the item already loaded does nothing, and a failed load is ignored here.
        if (path != instance->contentFile().str())
            (void)instance->loadContent(path.c_str());
    });
    // Thumbnails and names from the content itself, one item per turn.
    auto* timer = new QTimer(list);
    // A zero interval fires once per event-loop turn, so each timeout handles one item and the
    // interface processes other events in between.
    timer->setInterval(0);
    // The index of the next item to probe, shared by the slot across calls.
    auto next = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, list, [list, timer, next, icon] {
        // The timer stops once every item has been probed; it is a child of the list and is
        // deleted with it.
        if (*next >= list->count()) {
            timer->stop();
            return;
        }
        QListWidgetItem* item = list->item((*next)++);
        // Each file is loaded into its own throwaway instance, so the bound instance is never
        // touched. A file that fails to load keeps its base name and gets no icon, because the
        // index has already moved on.
        InstanceImpl probe;
        if (!probe.loadContent(item->data(Qt::UserRole).toString().toUtf8().constData()))
            return;
        if (!probe.description().empty())
            item->setText(QString::fromUtf8(probe.description().c_str()));
        const QImage picture = thumbnailOf(probe, icon);
        if (!picture.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(picture)));
    });
    timer->start();
    list->resize(container->width(), container->height());
    list->show();
    return list;
}

// Edits parameters of many instances at once: a row per parameter that all
// of them share, applied only where the user ticked "Change". UI thread only.
class MassEditInterfaceImpl final : public Owned<VELapi::MassEditInterface> {
public:
    [[nodiscard]] int objectKind() const override { return VELapi::kMassEditInterface; }
    void addInstance(VELapi::Instance* instance) override {
        if (instance)
            instances_.push_back(instance);
    }
    void clearInstances() override { instances_.clear(); }
    [[nodiscard]] int instanceCount() const override { return int(instances_.size()); }
    // Returns 1 when the dialog is accepted with at least one row ticked, and 0 otherwise,
    // including when there are no instances.
    int run(QWidget* parent, int) override {
        if (instances_.empty())
            return 0;
        QDialog dialog(parent);
        dialog.setObjectName("velMassEdit");
        dialog.setWindowTitle("VEL Mass Edit");
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(
            new QLabel(QString("Change parameters of %1 items.").arg(instances_.size()), &dialog));
        auto* form = new QFormLayout;
        layout->addLayout(form);

        struct Row {
            std::string name;
            QCheckBox* change = nullptr;
            double value = 0;
        };
        // Rows are held by unique_ptr so each Row keeps one address while the vector grows; the
        // editor callbacks hold raw pointers to them.
        std::vector<std::unique_ptr<Row>> rows;
        // Rows come from the first instance's parameters and start at its values. A parameter
        // missing from any other instance, or differing there in being int, gets no row.
        VELapi::Instance* first = instances_.front();
        for (int i = 0; i < first->parameterCount(); ++i) {
            HeldParam param(first->parameterAt(i));
            if (!param || !sharedByAll(*param))
                continue;
            auto row = std::make_unique<Row>();
            row->name = param->name();
            if (auto* p = dynamic_cast<VELapi::PrimP<int>*>(param.get()))
                row->value = p->value();
            else if (auto* d = dynamic_cast<VELapi::PrimP<double>*>(param.get()))
                row->value = d->value();
            Row* r = row.get();
            // No unit labels are passed here, so doubles show in their stored unit. An edit ticks
            // its row for change; r->change is set just below, before the dialog can deliver any
            // edit.
            QWidget* editor = makeEditor(*param, {}, &dialog, [r](double v) {
                r->value = v;
                r->change->setChecked(true);
            });
            if (!editor)
                continue;
            nameEditor(editor, row->name);
            row->change = new QCheckBox("Change", &dialog);
            row->change->setObjectName(QString::fromUtf8((row->name + " change").c_str()));
            auto* line = new QWidget(&dialog);
            auto* lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            lineLayout->addWidget(editor, 1);
            lineLayout->addWidget(row->change);
            form->addRow(QString::fromUtf8(row->name.c_str()), line);
            rows.push_back(std::move(row));
        }
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        // Cancel leaves every instance untouched.
        if (dialog.exec() != QDialog::Accepted)
            return 0;
        bool changed = false;
        for (const auto& row : rows) {
            if (!row->change->isChecked())
                continue;
            // Every instance gets the same value: the last one edited, or the first instance's
            // value when only the box was ticked.
            for (VELapi::Instance* instance : instances_)
                writeParam(*instance, row->name.c_str(), row->value);
            changed = true;
        }
        return changed ? 1 : 0;
    }

private:
    // Whether every instance has a parameter of this name and type.
    bool sharedByAll(const VELapi::Param& param) const {
        // Types are compared only as int versus not int, so two double parameters of one name
        // match whatever their ranges.
        const bool isInt = dynamic_cast<const VELapi::PrimP<int>*>(&param) != nullptr;
        for (VELapi::Instance* instance : instances_) {
            HeldParam other(instance->getParam(param.name()));
            if (!other || (dynamic_cast<VELapi::PrimP<int>*>(other.get()) != nullptr) != isInt)
                return false;
        }
        return true;
    }

    std::vector<VELapi::Instance*> instances_;
};

} // namespace

bool chooseFromList(QWidget* parent, const std::vector<std::string>& paths, std::string& chosen) {
    // Cleared first, so chosen is empty whenever false is returned.
    chosen.clear();
    QDialog dialog(parent);
    dialog.setObjectName("velItemChooser");
    dialog.setWindowTitle("Choose a VEL item");
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName("items");
    for (const auto& path : paths) {
        auto* item = new QListWidgetItem(
            QFileInfo(QString::fromUtf8(path.c_str())).completeBaseName(), list);
        item->setData(Qt::UserRole, QString::fromUtf8(path.c_str()));
        item->setToolTip(QString::fromUtf8(path.c_str()));
    }
    // The first entry starts selected, so pressing OK alone picks it; an empty list can only
    // return false.
    if (list->count() > 0)
        list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double-click accepts the dialog with the clicked item current.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return false;
    chosen = list->currentItem()->data(Qt::UserRole).toString().toStdString();
    return true;
}

// The caller owns the result and releases it with destroy.
VELapi::InstanceInterface* makeInstanceInterface() {
    return new InstanceInterfaceImpl;
}

VELapi::MassEditInterface* makeMassEditInterface() {
    return new MassEditInterfaceImpl;
}

} // namespace vel
