/*
 * Builds the window shared by the line-by-line network tools and runs their jobs on a background
 * worker. start() gets a job from the derived window's makeJob(), and each line the job yields
 * goes through the worker's report to addLine(), which alone appends to the list. Starting again,
 * closing and destroying the window each stop the worker first, so an old run cannot write into a
 * list that was cleared or is going away.
 */
#include "tools/ui/LineToolDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/StringTable.h"
#include "tools/ui/WhoisDlg.h"

namespace quibnet {
namespace {

constexpr const char* kWhoisText = "WhoIs";
constexpr QSize kStartSize{520, 360};

}  // namespace

LineToolDlg::LineToolDlg(const ToolServices& services, int language, const char* startText, QWidget* parent)
    : QDialog(parent), services_(services), language_(language), worker_(services.mainThread) {
    fields_ = new QGridLayout;
    fields_->addWidget(new QLabel(QString::fromStdString(quibnet::tr(str::kHostToReach, language)), this), 0, 0);
    host_ = new QLineEdit(this);
    fields_->addWidget(host_, 0, 1);
    fields_->setColumnStretch(1, 1);

    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);

    start_ = new QPushButton(QString::fromLatin1(startText), this);
    whois_ = new QPushButton(QString::fromLatin1(kWhoisText), this);
    close_ = new QPushButton(QString::fromStdString(quibnet::tr(str::kClose, language)), this);
    // Enter anywhere in the window starts, as the default button; the others never take it.
    start_->setDefault(true);
    whois_->setAutoDefault(false);
    close_->setAutoDefault(false);
    // The buttons read the host field when clicked, not when connected, so a run or a query uses
    // what is typed at that moment.
    connect(start_, &QPushButton::clicked, this, [this] { start(); });
    connect(whois_, &QPushButton::clicked, this, [this] {
        const std::string query = host_->text().trimmed().toStdString();
        if (whoisOpener_) {
            whoisOpener_(query);
        } else {
            CWhoisDlg::open(services_, query, language_, this);
        }
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(whois_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields_);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    resize(kStartSize);
    host_->setFocus();
}

// The derived part is already gone here, so a job may hold copies of its fields but must not reach
// back into the derived object.
LineToolDlg::~LineToolDlg() {
    worker_.stop();
}

std::vector<std::string> LineToolDlg::lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < list_->count(); ++i) {
        out.push_back(list_->item(i)->text().toStdString());
    }
    return out;
}

// The order matters: the old run is stopped before the list is cleared, or a late line of it could
// land in the empty list. makeJob() is called here and not inside the worker's closure because it
// reads widgets.
void LineToolDlg::start() {
    worker_.stop();
    list_->clear();
    LineJob job = makeJob();
    worker_.start([this, job = std::move(job)](std::stop_token stop, const ToolWorker::Report& report) {
        // The inner closure owns a copy of the line, so it does not depend on the job's string
        // staying alive. What report returns is passed to the job, which learns from false that it
        // should give up.
        job(stop, [&](const std::string& line) { return report([this, line] { addLine(line); }); });
        report([this] { emit runEnded(); });
    });
}

void LineToolDlg::addLine(const std::string& line) {
    list_->addItem(QString::fromStdString(line));
    // The newest line selected, so always in view.
    list_->setCurrentRow(list_->count() - 1);
    emit lineAdded();
}

// QDialog ends through done() for the Close button, Escape and the close box alike, so stopping
// here covers them all.
void LineToolDlg::done(int result) {
    // A closed window shows nothing more: its run ends here.
    worker_.stop();
    QDialog::done(result);
}

}  // namespace quibnet
