/*
 * Builds a modal list with one button and reports the chosen position. The button's handler stores
 * the position in result_ and accepts the dialog; run() clears result_, waits, and returns it only
 * after an acceptance.
 */
#include "app/ui/LanguageDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/ui/UiTexts.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

constexpr const char* kGoText = "Go !!!";

}  // namespace

CLanguageDlg::CLanguageDlg(QWidget* parent)
    : QDialog(parent), list_(new QComboBox(this)), go_(new QPushButton(QString::fromUtf8(kGoText), this)) {
    setWindowTitle(QString::fromUtf8(ui::kProgramCaption));
    // The chooser comes during start-up, maybe while the splash is shown on top of everything.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Items are added in table order, which makes a position in the list the language index.
    for (const std::string_view name : kLanguageNames) {
        list_->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    list_->setCurrentIndex(0);
    list_->setObjectName(QString::number(kListId));

    go_->setDefault(true);
    go_->setAutoDefault(true);
    go_->setObjectName(QString::number(kGoButtonId));

    auto* row = new QHBoxLayout(this);
    row->addWidget(list_, 1);
    row->addWidget(go_);
    list_->setFocus();

    connect(go_, &QPushButton::clicked, this, [this] {
        // Stored before accept(), so result_ is already set when exec() returns.
        result_ = list_->currentIndex();
        accept();
    });
}

std::optional<int> CLanguageDlg::run() {
    // Clears an earlier choice, so closing a second run does not leave the old one in result().
    result_.reset();
    const int code = exec();
    if (code != QDialog::Accepted) {
        return std::nullopt;
    }
    return result_;
}

}  // namespace quibnet
