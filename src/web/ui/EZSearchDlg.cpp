/*
 * Offers the engines of a file in a combo box and opens a result page for the phrase at the chosen
 * one or at all of them. LoadEngines fills entries_ and the combo box in the same order, and
 * Search passes the combo box's index on as an index into entries_, so the two must only change
 * together. searchLaunches builds the URLs, and launcher_ opens them. SetUpEngines merely opens
 * the file; edits to it show up after the next LoadEngines.
 */
#include "web/ui/EZSearchDlg.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

#include "base/StringTable.h"
#include "web/ui/WebTexts.h"

namespace quibnet {
namespace {

QString textOf(StringId id, int language) {
    return QString::fromStdString(tr(id, language));
}

// Auto-default is off so that a button with the focus does not take Enter from the search button.
// The caption stays empty until LoadEngines sets it.
QPushButton* namedButton(int id, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// The opener is kept by reference and also handed to launcher_, so it must outlive the window.
CEZSearchDlg::CEZSearchDlg(std::filesystem::path engineFile, int language, UrlOpener& opener, QWidget* parent)
    : QDialog(parent),
      file_(std::move(engineFile)),
      language_(language),
      opener_(opener),
      phraseLabel_(new QLabel(this)),
      phrase_(new QLineEdit(this)),
      enginesLabel_(new QLabel(this)),
      engines_(new QComboBox(this)),
      setUp_(namedButton(kSetUpId, this)),
      reload_(namedButton(kReloadId, this)),
      search_(namedButton(kSearchId, this)),
      close_(namedButton(kCloseId, this)),
      launcher_(opener) {
    setWindowTitle(QString::fromUtf8(ui::kEzSearchCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* banner = new QLabel(QString::fromUtf8(ui::kEzSearchBanner), this);
    banner->setObjectName(QString::number(kBannerId));
    QFont bannerFont = banner->font();
    bannerFont.setBold(true);
    bannerFont.setPointSizeF(bannerFont.pointSizeF() * 1.5);
    banner->setFont(bannerFont);
    phraseLabel_->setObjectName(QString::number(kPhraseLabelId));
    phrase_->setObjectName(QString::number(kPhraseId));
    phrase_->setMinimumWidth(320);
    enginesLabel_->setObjectName(QString::number(kEnginesLabelId));
    engines_->setObjectName(QString::number(kEnginesId));
    phraseLabel_->setBuddy(phrase_);
    enginesLabel_->setBuddy(engines_);
    // Enter searches: the search button is the default one, and searching never closes the window.
    search_->setDefault(true);

    auto* fields = new QGridLayout;
    fields->addWidget(phraseLabel_, 0, 0);
    fields->addWidget(phrase_, 0, 1);
    fields->addWidget(enginesLabel_, 1, 0);
    fields->addWidget(engines_, 1, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(setUp_);
    buttons->addWidget(reload_);
    buttons->addStretch(1);
    buttons->addWidget(search_);
    buttons->addWidget(close_);
    auto* page = new QVBoxLayout(this);
    page->addWidget(banner);
    page->addLayout(fields);
    page->addLayout(buttons);

    connect(search_, &QPushButton::clicked, this, [this] { Search(); });
    connect(reload_, &QPushButton::clicked, this, [this] { LoadEngines(); });
    connect(setUp_, &QPushButton::clicked, this, [this] { SetUpEngines(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    // Runs once all widgets exist, because it fills the list and sets the captions of the labels
    // and buttons.
    LoadEngines();
    phrase_->setFocus();
}

CEZSearchDlg::~CEZSearchDlg() = default;

// Looks an id up by the object name namedButton gave. Ids of other controls, such as kEnginesId,
// give nullptr.
QPushButton* CEZSearchDlg::button(int id) const {
    for (QPushButton* b : {setUp_, reload_, search_, close_}) {
        if (b->objectName() == QString::number(id)) {
            return b;
        }
    }
    return nullptr;
}

void CEZSearchDlg::LoadEngines() {
    entries_ = loadSearchEngines(file_, language_);
    // Qualified because a plain tr would find QObject::tr inside this class. The entry must come
    // last: with three engines they hold indices 0 to 2 and this one 3, and with no engines it is
    // the only entry, at 0.
    entries_.push_back(quibnet::tr(str::kAllSearchEngines, language_));
    // Without clearing, a reload would list the engines twice. It also drops the user's selection,
    // so the first entry is chosen anew below.
    engines_->clear();
    for (const std::string& entry : entries_) {
        engines_->addItem(QString::fromStdString(entry));
    }
    engines_->setCurrentIndex(0);

    phraseLabel_->setText(textOf(str::kSearchExpression, language_));
    enginesLabel_->setText(textOf(str::kSearchEngines, language_));
    setUp_->setText(textOf(str::kSetUpEngines, language_));
    reload_->setText(textOf(str::kReloadConfiguration, language_));
    search_->setText(textOf(str::kStartSearch, language_));
    close_->setText(textOf(str::kClose, language_));
}

void CEZSearchDlg::Search() {
    const int selected = engines_->currentIndex();
    // The combo box reports -1 when nothing is selected, which the cast to size_t below would turn
    // into a huge index.
    if (selected < 0) {
        return;
    }
    // Held in a local variable because the string_view passed below points into its bytes and does
    // not own them. The phrase goes on as UTF-8, exactly as typed.
    const QByteArray phrase = phrase_->text().toUtf8();
    // A non-const reference, so that each URL can be moved into the launcher instead of copied.
    for (SearchLaunch& launch : searchLaunches(file_, entries_, static_cast<std::size_t>(selected),
                                               std::string_view(phrase.data(), phrase.size()))) {
        launcher_.Launch(std::move(launch.url));
    }
}

void CEZSearchDlg::SetUpEngines() {
    opener_.open(QUrl::fromLocalFile(QString::fromStdString(file_.string())).toString().toStdString());
}

}  // namespace quibnet
