/*
 * Draws a settings page from its table and carries the values between the widgets and the stored
 * settings. The constructor builds the widgets once, without texts or values; load then reads the
 * settings into values_, and showValues sets the texts first and the contents after. Edited
 * contents stay in the widgets until gather copies them back, which leave does before it checks
 * and saves. While loading_ is set, changes made by the code do not count as the user's. Widgets
 * are found by control number, so a number may occur only once within a page.
 */
#include "config/ui/CfgPage.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "base/ProfileStore.h"
#include "config/Autostart.h"
#include "config/ConfigTexts.h"
#include "config/LookPage.h"
#include "config/RasPage.h"

namespace quibnet {
namespace {

using config::Field;
using config::FieldKind;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A new list kind has to be added here. A kind that neither these three tests nor the slider
// branch of buildField covers would leave registerControl with a null widget.
bool isList(FieldKind kind) {
    switch (kind) {
        case FieldKind::List:
        case FieldKind::Choice:
        case FieldKind::Bandwidth:
        case FieldKind::Language:
        case FieldKind::DialEntry:
        case FieldKind::Adapter:
            return true;
        default:
            return false;
    }
}

bool isLineEdit(FieldKind kind) {
    return kind == FieldKind::Text || kind == FieldKind::File || kind == FieldKind::Colour ||
           kind == FieldKind::Password;
}

// All three kinds keep a bool in values_.checks, but only Check is drawn as a check box; the other
// two are push buttons that stay down.
bool isCheck(FieldKind kind) {
    return kind == FieldKind::Check || kind == FieldKind::Toggle || kind == FieldKind::Autostart;
}

bool hasLabel(const Field& field) {
    return field.label.has_value() || !field.fixedLabel.empty();
}

// A list without a label of its own stands beside the field before it (the scheduled action's
// kind beside its delay, the low-traffic direction beside its check box).
bool sharesRow(const Field& field) {
    return isList(field.kind) && !hasLabel(field);
}

config::PageEnv envOf(const config::ConfigSheetSetup& setup) {
    config::PageEnv env;
    env.settingsIni = setup.settingsIni;
    env.secrets = setup.secrets;
    env.osFamily1 = setup.osFamily1;
    env.system = setup.system;
    // An empty path in the setup means the user's own autostart entry, located through the
    // environment.
    env.autostartFile = setup.autostartFile.empty() ? config::autostartEntryPathFromEnvironment() : setup.autostartFile;
    env.executable = setup.executable;
    return env;
}

}  // namespace

CCfgPage::CCfgPage(config::PageId id, const config::ConfigSheetSetup& setup, QWidget* parent)
    : QWizardPage(parent), env_(envOf(setup)), setup_(setup), table_(config::pageTable(id)) {
    setObjectName(QString::number(table_.dialog));
    // Building here lets a derived constructor use control() and rowOf() at once. The texts wait
    // for load, because setTexts calls the virtual retranslate, which would not reach the derived
    // class during base construction.
    build();
}

CCfgPage::~CCfgPage() = default;

void CCfgPage::build() {
    auto* outer = new QVBoxLayout(this);
    grid_ = new QGridLayout;
    grid_->setColumnStretch(1, 1);
    outer->addLayout(grid_);

    auto* title = new QLabel(this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    labels_[kTitleLabel] = title;
    addRowWidget(title);

    for (std::size_t i = 0; i < table_.fields.size(); ++i) {
        const Field& field = table_.fields[i];
        // The title goes in once, above the first router/LAN field; the count test stops the later
        // ones from adding it again. On the RAS page that places it above 1167.
        if (field.routerLan && labels_.count(kRouterLanTitleLabel) == 0 && table_.routerLanTitle) {
            auto* routerTitle = new QLabel(this);
            routerTitle->setFont(bold);
            labels_[kRouterLanTitleLabel] = routerTitle;
            addRowWidget(routerTitle);
        }
        // The following field is passed along because a check box is laid out differently when an
        // unlabelled list comes next.
        buildField(field, i + 1 < table_.fields.size() ? &table_.fields[i + 1] : nullptr);
    }

    outer->addStretch(1);
    auto* help = new QLabel(this);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    help->setFrameShape(QFrame::StyledPanel);
    help->setMargin(6);
    labels_[kHelpLabel] = help;
    outer->addWidget(help);
}

void CCfgPage::addRowWidget(QWidget* widget, Qt::Alignment alignment) {
    grid_->addWidget(widget, row_++, 0, 1, 2, alignment);
}

void CCfgPage::registerControl(int id, QWidget* widget) {
    // The number doubles as the object name, so the widget can also be found through Qt by its
    // control number.
    widget->setObjectName(QString::number(id));
    controls_[id] = widget;
}

void CCfgPage::buildField(const Field& field, const Field* next) {
    const int c = field.control;
    QWidget* widget = nullptr;
    if (isLineEdit(field.kind)) {
        auto* edit = new QLineEdit(this);
        edit->setMaxLength(static_cast<int>(profile::kMaxValueBytes));
        if (field.kind == FieldKind::Password) {
            edit->setEchoMode(QLineEdit::Password);
            // textEdited is sent for the user's typing and not for setText, so filling the field
            // with a loaded value does not mark the password as typed.
            connect(edit, &QLineEdit::textEdited, this, [this, c] {
                values_.passwordsTyped.insert(c);
                markChanged();
            });
        } else {
            connect(edit, &QLineEdit::textEdited, this, [this] { markChanged(); });
        }
        widget = edit;
    } else if (isList(field.kind)) {
        auto* list = new QComboBox(this);
        if (field.kind == FieldKind::DialEntry || field.kind == FieldKind::Adapter) {
            // Names of the system's own, of any length: the list takes the row's width.
            list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            list->setMinimumContentsLength(20);
        } else {
            list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        }
        // Unlike textEdited, this signal also fires when the code fills the list or sets its
        // index, hence the test of loading_.
        connect(list, &QComboBox::currentIndexChanged, this, [this] {
            if (!loading_) {
                markChanged();
            }
        });
        widget = list;
    } else if (field.kind == FieldKind::Check) {
        auto* check = new QCheckBox(this);
        connect(check, &QCheckBox::toggled, this, [this] {
            if (!loading_) {
                markChanged();
            }
        });
        widget = check;
    } else if (isCheck(field.kind)) {
        auto* toggle = new QPushButton(this);
        toggle->setCheckable(true);
        // Auto-default is off so that Enter elsewhere in the dialog does not press this button and
        // flip the setting.
        toggle->setAutoDefault(false);
        connect(toggle, &QPushButton::toggled, this, [this] {
            if (!loading_) {
                markChanged();
            }
        });
        widget = toggle;
    } else if (field.kind == FieldKind::Slider) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(config::kTransparencyMin, config::kTransparencyMax);
        slider->setSingleStep(1);
        slider->setPageStep(config::kTransparencyPageStep);
        // No signal is connected here: the page with a slider does that itself, as CCfgLook does
        // to update the label and the preview.
        widget = slider;
    }
    registerControl(c, widget);

    // Such a list gets no label and no grid row of its own. If it were the table's first field
    // there would be no row to join, and it would go on to be laid out like a labelled one.
    if (sharesRow(field) && lastRow_ != nullptr) {
        // Beside the field before it: after a check box in the control's column, else after it.
        lastRow_->addWidget(widget, lastRowIsCheck_ ? 1 : 0);
        // Both controls now share one layout, so rowOf gives the same row for either number.
        rows_[c] = lastRow_;
        return;
    }
    auto* row = new QHBoxLayout;
    rows_[c] = row;
    lastRow_ = row;
    lastRowIsCheck_ = isCheck(field.kind);
    if (isCheck(field.kind)) {
        // A check box takes the row, or its first column when a list stands beside it.
        if (next != nullptr && sharesRow(*next)) {
            // The check box goes straight into the first column and the still empty row into the
            // second, ready for the list that the next call adds. For 1165 that list is 1166.
            grid_->addWidget(widget, row_, 0);
            grid_->addLayout(row, row_++, 1);
        } else {
            row->addWidget(widget, field.kind == FieldKind::Check ? 1 : 0);
            if (field.kind != FieldKind::Check) {
                row->addStretch(1);  // a toggle is as wide as its text
            }
            grid_->addLayout(row, row_++, 0, 1, 2);
        }
        return;
    }
    auto* label = new QLabel(this);
    // The buddy link lets a shortcut letter in the label's text move the focus to the control.
    label->setBuddy(widget);
    labels_[c] = label;
    if (field.kind == FieldKind::Slider) {
        // The slider's label carries its value: a row of its own above the slider.
        grid_->addWidget(label, row_++, 0, 1, 2);
        row->addWidget(widget);
        grid_->addLayout(row, row_++, 0, 1, 2);
        return;
    }
    grid_->addWidget(label, row_, 0);
    if (isList(field.kind) && field.kind != FieldKind::DialEntry && field.kind != FieldKind::Adapter) {
        // A list of a few short entries is as wide as they are.
        row->addWidget(widget);
        row->addStretch(1);
    } else {
        row->addWidget(widget, 1);
    }
    if (field.browseButton != 0) {
        auto* button = new QPushButton(qs(config::kBrowseText), this);
        button->setAutoDefault(false);
        // The width is that of four dots plus 16 pixels, so it follows the font but not the
        // button's own size hint.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
        registerControl(field.browseButton, button);
        // Capturing the field by reference is sound because it lies in the constant page table,
        // which outlives the page.
        connect(button, &QPushButton::clicked, this, [this, &field] { browse(field); });
        row->addWidget(button);
    }
    grid_->addLayout(row, row_++, 1);
    if (field.kind == FieldKind::DialEntry) {
        // What the dial-up layer's listing is doing, under the list it fills.
        auto* status = new QLabel(this);
        status->setWordWrap(true);
        labels_[kEntriesStatusLabel] = status;
        grid_->addWidget(status, row_++, 1);
    } else if (field.kind == FieldKind::Adapter) {
        // The interfaces' speed and MTU, one line each: as many as the system has, scrolled.
        auto* details = new QPlainTextEdit(this);
        details->setReadOnly(true);
        details->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Room for four lines plus 12 pixels; further interfaces are reached by scrolling.
        details->setFixedHeight(details->fontMetrics().lineSpacing() * 4 + 12);
        details->setTabChangesFocus(true);
        registerControl(config::kAdapterDetails, details);
        grid_->addWidget(details, row_++, 0, 1, 2);
    }
}

QHBoxLayout* CCfgPage::rowOf(int control) const {
    const auto it = rows_.find(control);
    return it == rows_.end() ? nullptr : it->second;
}

// A field's number gives its control, because controls_ is searched first; its caption has the
// same number and is reached through labelOf. Numbers that belong only to a label, such as the
// title's, are found in the second search.
QWidget* CCfgPage::control(int id) const {
    if (const auto it = controls_.find(id); it != controls_.end()) {
        return it->second;
    }
    if (const auto it = labels_.find(id); it != labels_.end()) {
        return it->second;
    }
    return nullptr;
}

QLabel* CCfgPage::labelOf(int control) const {
    const auto it = labels_.find(control);
    return it == labels_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// Load, show, gather, leave

void CCfgPage::load() {
    // This replaces values_ as a whole, so edits that were not saved are dropped each time the
    // page is loaded.
    values_ = config::loadPage(table_, env_);
    loaded_ = true;
    showValues();
    // The page's own adjustments, such as switching the transparency slider off, come after the
    // values are in place. The changed mark is cleared last, so that nothing done while filling
    // counts as an edit.
    afterShow();
    setChanged(false);
}

void CCfgPage::setTexts() {
    const int language = values_.language;
    labels_.at(kTitleLabel)->setText(qs(quibnet::tr(table_.title, language)));
    labels_.at(kHelpLabel)->setText(qs(quibnet::tr(table_.help, language)));
    // build must already have made this label, since at() throws for a missing number.
    if (table_.routerLanTitle) {
        labels_.at(kRouterLanTitleLabel)->setText(qs(quibnet::tr(*table_.routerLanTitle, language)));
    }
    for (const Field& field : table_.fields) {
        QWidget* widget = controls_.at(field.control);
        const QString text = qs(config::labelText(field, language));
        if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            check->setText(text);
        } else if (auto* toggle = qobject_cast<QPushButton*>(widget); toggle != nullptr && isCheck(field.kind)) {
            // Check boxes and toggles carry their own text and have no caption beside them; the
            // other kinds take it on their label. The slider is left out because its label also
            // shows the value, which retranslate sets.
            toggle->setText(text);
        } else if (QLabel* label = labelOf(field.control); label != nullptr && field.kind != FieldKind::Slider) {
            label->setText(text);
        }
        // Entries can be translated too, so a change of language refills the lists and not just
        // the captions.
        if (isList(field.kind)) {
            fillList(field);
        }
    }
    retranslate();
}

void CCfgPage::fillList(const Field& field) {
    auto* list = static_cast<QComboBox*>(controls_.at(field.control));
    // The former state is restored, not simply cleared: within showValues loading_ is already set,
    // and clearing it here would make the check boxes filled afterwards look like the user's
    // changes.
    const bool wasLoading = loading_;
    loading_ = true;
    QStringList texts;
    for (const std::string& text : config::listTexts(field, values_, values_.language)) {
        texts << qs(text);
    }
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) {
        shown << list->itemText(i);
    }
    if (texts != shown) {  // a list whose entries stay (the languages' names) is left as it is
        list->clear();
        list->addItems(texts);
    }
    const auto it = values_.selections.find(field.control);
    // The selection comes from values_, not from the widget. A caller that sets the texts outside
    // a load must therefore gather first, as CCfgMisc::onLanguage does, or choices made since
    // would be lost. An absent selection, or -1, leaves the list showing no entry.
    list->setCurrentIndex(it == values_.selections.end() ? -1 : it->second);
    loading_ = wasLoading;
}

void CCfgPage::showValues() {
    loading_ = true;
    setTexts();
    for (const Field& field : table_.fields) {
        QWidget* widget = controls_.at(field.control);
        const int c = field.control;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // The index operator adds an empty text when the control has none, so the field is
            // emptied instead of keeping its former contents.
            edit->setText(qs(values_.texts[c]));
            if (field.kind == FieldKind::Password) {
                // Qt shows the placeholder only while the field is empty, so the user learns that
                // a password is stored until typing starts.
                edit->setPlaceholderText(values_.passwordsStored.count(c) != 0
                                             ? qs(quibnet::tr(str::kPasswordStored, values_.language))
                                             : QString());
            }
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            check->setChecked(values_.checks[c]);
        } else if (auto* toggle = qobject_cast<QPushButton*>(widget)) {
            toggle->setChecked(values_.checks[c]);
        } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
            slider->setValue(values_.sliders[c]);
        }
        // The lists were filled with their selection by setTexts.
    }
    loading_ = false;
}

// The counterpart of showValues: each widget's type decides which map receives its value. The
// language and the record of typed passwords are not read from widgets here and stay as they are.
void CCfgPage::gather() {
    for (const Field& field : table_.fields) {
        QWidget* widget = controls_.at(field.control);
        const int c = field.control;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            values_.texts[c] = edit->text().toStdString();
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            values_.selections[c] = list->currentIndex();
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            values_.checks[c] = check->isChecked();
        } else if (auto* toggle = qobject_cast<QPushButton*>(widget)) {
            values_.checks[c] = toggle->isChecked();
        } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
            values_.sliders[c] = slider->value();
        }
    }
}

const config::PageValues& CCfgPage::values() {
    gather();
    return values_;
}

// A page that was never loaded is left at once. Otherwise a problem found by the check keeps the
// user here with nothing written, whereas problems during saving are only reported and the page is
// still left.
bool CCfgPage::leave() {
    if (!loaded_) {
        return true;  // never shown: nothing of it to write
    }
    gather();
    if (const std::optional<config::FieldProblem> problem = config::checkPage(table_, values_)) {
        showProblem(*problem);
        return false;
    }
    const config::SaveReport report = config::savePage(table_, values_, env_);
    for (const std::string& problem : report.problems) {
        tell(problem);
    }
    return true;
}

void CCfgPage::showProblem(const config::FieldProblem& problem) {
    tell(problem.message);
    // The number may belong to no widget, in which case only the message is shown. In a text field
    // the whole content is selected, so typing replaces it.
    if (QWidget* widget = control(problem.control)) {
        widget->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->selectAll();
        }
    }
}

void CCfgPage::tell(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, qs(config::kSheetCaption), qs(text), QMessageBox::Ok, this);
    // exec returns only once the box is closed, so several problems are shown one after another.
    box.exec();
}

void CCfgPage::setChanged(bool on) {
    // The signal goes out only when the state flips; the second and later keystrokes send nothing.
    if (changed_ != on) {
        changed_ = on;
        Q_EMIT changedStateChanged();
    }
}

void CCfgPage::markChanged() {
    if (!loading_) {
        setChanged(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Wizard

void CCfgPage::initializePage() {
    load();
}

bool CCfgPage::validatePage() {
    // Returning false makes QWizard stay on this page.
    return leave();
}

// ---------------------------------------------------------------------------------------------
// Browse buttons

void CCfgPage::browse(const Field& field) {
    auto* edit = qobject_cast<QLineEdit*>(controls_.at(field.control));
    if (edit == nullptr) {
        return;
    }
    const QString title = qs(config::labelText(field, values_.language));
    if (field.kind == FieldKind::Colour) {
        // The chooser starts from black, whatever the field holds.
        const QColor chosen = QColorDialog::getColor(Qt::black, this, title, QColorDialog::DontUseNativeDialog);
        // A cancelled chooser returns an invalid colour, and the field then keeps its value.
        if (chosen.isValid()) {
            edit->setText(QString::number(config::colourValueOf(chosen.red(), chosen.green(), chosen.blue())));
            // setText does not send textEdited, so the change has to be marked by hand.
            markChanged();
        }
        return;
    }
    // The button's number, not the field's, selects the title's matching filter; a number without
    // a chooser does nothing.
    const std::optional<config::FileChooser> chooser = config::fileChooserFor(field.browseButton);
    if (!chooser) {
        return;
    }
    QFileDialog dialog(this, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(qs(chooser->filterName) + QStringLiteral(" (") + qs(chooser->patterns) + QStringLiteral(")"));
    if (chooser->executablesOnly) {
        // AllDirs keeps every folder visible for browsing, while Executable narrows the files
        // listed.
        dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    }
    const QFileInfo current(edit->text());
    // The dialog opens on the current file when its folder still exists; otherwise it keeps its
    // own starting folder.
    if (!edit->text().isEmpty() && current.absoluteDir().exists()) {
        dialog.setDirectory(current.absoluteDir());
        dialog.selectFile(current.fileName());
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        edit->setText(dialog.selectedFiles().first());
        markChanged();
    }
}

}  // namespace quibnet
