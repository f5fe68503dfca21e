/*
 * Shows a modal form for a page's title and URL and closes as accepted only when both pass the
 * checks in onAdd. It writes no file itself: the caller runs it, then reads title() and url(),
 * which take their text from the live fields, so the dialog must still exist at that point.
 */
#include "web/ui/AddUrlDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/StringTable.h"
#include "web/TrackedPages.h"
#include "web/ui/WebTexts.h"

namespace quibnet {
namespace {

QString textOf(StringId id, int language) {
    return QString::fromStdString(tr(id, language));
}

}  // namespace

// Each widget gets the dialog as its parent, so Qt deletes them with it and the raw pointers need
// no cleanup.
CAddUrlDlg::CAddUrlDlg(int language, QWidget* parent)
    : QDialog(parent),
      language_(language),
      title_(new QLineEdit(this)),
      url_(new QLineEdit(QString::fromUtf8(kFirstUrl), this)),
      add_(new QPushButton(textOf(str::kAddUrl, language), this)),
      cancel_(new QPushButton(textOf(str::kCancel, language), this)) {
    setWindowTitle(QString::fromUtf8(ui::kAddUrlCaptionPrefix) + textOf(str::kAddUrl, language));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* titleLabel = new QLabel(textOf(str::kSitePrettyNameLabel, language), this);
    auto* urlLabel = new QLabel(textOf(str::kTrackedUrlLabel, language), this);
    // The control ids serve as object names in decimal text, so findChild can find a widget by its
    // number.
    titleLabel->setObjectName(QString::number(kTitleLabelId));
    urlLabel->setObjectName(QString::number(kUrlLabelId));
    titleLabel->setBuddy(title_);
    urlLabel->setBuddy(url_);
    title_->setObjectName(QString::number(kTitleId));
    url_->setObjectName(QString::number(kUrlId));
    url_->setMinimumWidth(320);
    add_->setObjectName(QString::number(kAddId));
    cancel_->setObjectName(QString::number(kCancelId));
    add_->setDefault(true);
    // Without this, Cancel would become the default button whenever it has the focus, and Enter
    // would then dismiss the form.
    cancel_->setAutoDefault(false);

    auto* fields = new QGridLayout;
    fields->addWidget(titleLabel, 0, 0);
    fields->addWidget(title_, 0, 1);
    fields->addWidget(urlLabel, 1, 0);
    fields->addWidget(url_, 1, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(add_);
    buttons->addWidget(cancel_);
    auto* page = new QVBoxLayout(this);
    page->addLayout(fields);
    page->addLayout(buttons);

    connect(add_, &QPushButton::clicked, this, [this] { onAdd(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    title_->setFocus();
}

std::string CAddUrlDlg::title() const {
    return trackTitleOf(title_->text().toStdString());
}

std::string CAddUrlDlg::url() const {
    return url_->text().toStdString();
}

// The URL is tested first, so with both fields empty the focus goes there. The title is tested as
// trackTitleOf returns it, so one made of blanks counts as empty.
void CAddUrlDlg::onAdd() {
    if (url().empty()) {
        url_->setFocus();
        return;
    }
    if (title().empty()) {
        title_->setFocus();
        return;
    }
    if (titleHasBracket(title())) {
        QMessageBox::warning(this, windowTitle(), textOf(str::kSiteNameHasBracket, language_));
        // Set after the message box, which blocks until it is dismissed, so the next typing lands
        // in the title.
        title_->setFocus();
        return;
    }
    accept();
}

}  // namespace quibnet
