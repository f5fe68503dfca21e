/*
 * Builds the about box from an AboutBox and reports the pressed button to its owner. The
 * constructor makes all the widgets, sorts the buttons into a grid of links and a closing row, and
 * connects each to one handler. The handler finds the button's data by id in the dialog's own
 * copy, calls the callback if there is one, then accepts the dialog.
 */
#include "notify/ui/AboutDlg.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace quibnet {
namespace {

constexpr int kLinkColumns = 2;
// Wide enough for the longest caption on each side and for the notice in three or four lines.
constexpr int kNoticeWidthPx = 380;
constexpr int kIconSidePx = 32;
constexpr int kGroupSpacingPx = 6;  // between the texts, the links and OK

}  // namespace

CAboutDlg::CAboutDlg(const AboutBox& box, const QPixmap& icon, Pressed pressed, QWidget* parent)
    : QDialog(parent),
      box_(box),
      pressed_(std::move(pressed)),
      icon_(new QLabel(this)),
      version_(new QLabel(QString::fromStdString(box.versionLine), this)),
      notice_(new QLabel(QString::fromStdString(box.notice), this)) {
    setObjectName(QString::number(ids::kAboutDialog));
    setWindowTitle(QString::fromStdString(box.caption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    icon_->setPixmap(icon);
    icon_->setFixedSize(kIconSidePx, kIconSidePx);
    icon_->setScaledContents(true);
    QFont bold = version_->font();
    bold.setBold(true);
    version_->setFont(bold);
    notice_->setWordWrap(true);
    notice_->setMinimumWidth(kNoticeWidthPx);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version_);
    texts->addWidget(notice_);
    auto* head = new QHBoxLayout;
    head->addWidget(icon_, 0, Qt::AlignTop);
    head->addLayout(texts, 1);

    auto* links = new QGridLayout;
    auto* closing = new QHBoxLayout;
    closing->addStretch(1);
    int placed = 0;
    for (const AboutButton& b : box_.buttons) {
        auto* widget = new QPushButton(QString::fromStdString(b.caption), this);
        widget->setObjectName(QString::number(b.id));
        widget->setEnabled(b.enabled());
        // The id is captured by value because the handler runs long after the loop variable b is
        // gone.
        const int id = b.id;
        connect(widget, &QPushButton::clicked, this, [this, id] {
            if (const AboutButton* chosen = box_.button(id); chosen != nullptr && pressed_) {
                // Runs before accept(), so the box stays open until the callback returns.
                pressed_(*chosen);
            }
            accept();
        });
        buttons_[b.id] = widget;
        if (b.action == AboutAction::Close) {
            widget->setDefault(true);
            closing->addWidget(widget);
        } else {
            // Push buttons in a dialog are auto-default in Qt, and a focused link would otherwise
            // take Enter from the default button.
            widget->setAutoDefault(false);
            // Fills row by row: the fourth link has placed 3, which gives row 1, column 1.
            links->addWidget(widget, placed / kLinkColumns, placed % kLinkColumns);
            ++placed;
        }
    }

    auto* all = new QVBoxLayout(this);
    all->addLayout(head);
    all->addSpacing(kGroupSpacingPx);
    all->addLayout(links);
    all->addSpacing(kGroupSpacingPx);
    all->addLayout(closing);
    // Keeps the dialog at the layout's size hint, so the user cannot resize it.
    all->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* CAboutDlg::button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

}  // namespace quibnet
