/*
 * Builds a page for one meeting: a row of three toggle buttons, a card for each room and a bottom
 * panel with a button. showWithMeeting creates the page and pushes it when given a navigation
 * stack. The constructor copies the room names into a string list model, whose rows
 * AIMMeetingControlDelegate draws. A toggle click flips a member flag first and then has
 * _changeButton restyle the button from it, so the look follows the flag.
 */
#include "booking-screens/AIMMeetingControlVC.h"

#include "booking-screens/AIMNavigation.h"
#include "shell/UICommon.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QSize AIMMeetingControlDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width(), kRowHeight };
}

void AIMMeetingControlDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view uses one painter for all its rows, so the font, pen and render hint set here must
    // not leak into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(option.rect, UICommon::colorWithHex(QStringLiteral("EFEEF4")));
    // The margins leave a gap around each card: a row 400 wide at x 0 gives a card from x 10, 380
    // wide, and a dividing line from x 26, 348 wide.
    const QRect card = option.rect.adjusted(10, 6, -10, -6);
    QPainterPath path;
    path.addRoundedRect(QRectF(card), 4, 4);
    painter->fillPath(path, Qt::white);
    painter->fillRect(QRect(card.left() + 16, card.top() + 48, card.width() - 32, 1), UICommon::colorWithHex(QStringLiteral("EDEDED")));
    QFont name = option.font;
    name.setPixelSize(15);
    painter->setFont(name);
    painter->setPen(Qt::black);
    // Measured from the card's top, the name takes 12 to 42, the line sits at 48 and the second
    // text takes 56 to 80. With the 6 points above and below the card, a row needs a height of at
    // least 92 to hold them.
    const QRect nameRect(card.left() + 16, card.top() + 12, card.width() - 32, 30);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    QFont organisation = option.font;
    organisation.setPixelSize(13);
    painter->setFont(organisation);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("999999")));
    painter->drawText(QRect(card.left() + 16, card.top() + 56, card.width() - 32, 24), Qt::AlignLeft | Qt::AlignVCenter,
        tr("本单位会议终端"));
    painter->restore();
}

// Returns null for a null meeting, since the constructor reads its rooms unchecked. Without a
// navigation stack the new page has no parent and is not shown, so both are left to the caller.
AIMMeetingControlVC* AIMMeetingControlVC::showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc)
{
    if (!meeting) {
        return nullptr;
    }
    auto* page = new AIMMeetingControlVC(meeting);
    if (nvc) {
        nvc->push(page, true);
    }
    return page;
}

// Restyles a toggle: filled blue with white text when selected, the reverse when not. The corner
// radius is half the current height, so the height must be set before the call; 28 gives 14 and
// fully round ends.
void AIMMeetingControlVC::_changeButton(QPushButton* button, const QString& title, bool selected)
{
    button->setText(title);
    button->setFont(UICommon::getThinFont(13));
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #3EA4E7; border-radius: %1px; background: %2; color: %3; padding: 0 12px; }")
                              .arg(button->height() / 2)
                              .arg(selected ? QStringLiteral("#3EA4E7") : QStringLiteral("white"),
                                  selected ? QStringLiteral("white") : QStringLiteral("#3EA4E7")));
    // The style sheet does not depend on this property; it makes the state readable from the
    // button itself.
    button->setProperty("selected", selected);
}

AIMMeetingControlVC::AIMMeetingControlVC(const MeetingEntityPtr& meeting)
    : m_meeting(meeting)
{
    setObjectName(QStringLiteral("AIMMeetingControlVC"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("EFEEF4")));
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("会议管理"), true, this);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("viewTopPanel"));
    top->setAutoFillBackground(true);
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    top->setPalette(white);
    auto* switches = new QHBoxLayout(top);
    m_btnAutoConnect = new QPushButton(top);
    m_btnMuteAll = new QPushButton(top);
    m_btnCaption = new QPushButton(top);
    // The height is fixed here, ahead of the _changeButton calls that derive the radius from it.
    for (QPushButton* button : { m_btnAutoConnect, m_btnMuteAll, m_btnCaption }) {
        button->setFixedHeight(28);
        button->setCursor(Qt::PointingHandCursor);
        switches->addWidget(button);
    }
    switches->addStretch(1);
    layout->addWidget(top);
    // These three states must match the initial values of the m_state flags. Otherwise the first
    // click would flip a flag to the look already shown and seem to do nothing.
    _changeButton(m_btnAutoConnect, tr("自动重连"), false);
    _changeButton(m_btnMuteAll, tr("全部取消静音"), true);
    _changeButton(m_btnCaption, tr("字幕"), false);

    QStringList names;
    for (const MeetingRoomEntityPtr& room : meeting->rooms()) {
        // A null room still adds an empty name, so row numbers stay in step with the meeting's
        // room list.
        names.append(room ? room->name() : QString());
    }
    // The names are a snapshot: a room renamed later keeps its old name on this page.
    m_model = new QStringListModel(names, this);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("AIMMeetingControlTable"));
    m_tableView->setModel(m_model);
    // A view does not take ownership of its delegate, so the parent given here is what frees it.
    m_tableView->setItemDelegate(new AIMMeetingControlDelegate(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    // QStringListModel items are editable by default; without this a double click would open an
    // editor on the room name.
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setFrameShape(QFrame::NoFrame);
    // The list takes all the spare height, which keeps the two panels at the top and the bottom.
    layout->addWidget(m_tableView, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("viewBottomPanel"));
    bottom->setAutoFillBackground(true);
    bottom->setPalette(white);
    auto* bottomBox = new QHBoxLayout(bottom);
    auto* ok = new QPushButton(tr("确定"), bottom);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setFont(UICommon::getThinFont(13));
    ok->setMinimumSize(120, 32);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: #3EA4E7; color: white; border: none; border-radius: 4px; }"));
    bottomBox->addStretch(1);
    bottomBox->addWidget(ok);
    bottomBox->addStretch(1);
    layout->addWidget(bottom);

    connect(m_btnAutoConnect, &QPushButton::clicked, this, [this] {
        m_stateAutoConnect = !m_stateAutoConnect;
        _changeButton(m_btnAutoConnect, tr("自动重连"), m_stateAutoConnect);
    });
    connect(m_btnCaption, &QPushButton::clicked, this, [this] {
        m_stateCaption = !m_stateCaption;
        _changeButton(m_btnCaption, tr("字幕"), m_stateCaption);
    });
    connect(m_btnMuteAll, &QPushButton::clicked, this, [this] {
        m_stateAllMute = !m_stateAllMute;
        // The title names the action a click would take, so it changes with the flag, unlike those
        // of the other two toggles.
        _changeButton(m_btnMuteAll, m_stateAllMute ? tr("全部取消静音") : tr("全部静音"), m_stateAllMute);
    });
}
