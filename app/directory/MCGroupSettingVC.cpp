/*
 * Runs the settings panel of one group chat and the popup that chooses its administrators. The
 * panel draws from m_group, which is swapped for a newer entity when a fetch, a server reply or a
 * notification brings one, while m_ownerId survives entities that name no owner. Actions go to the
 * server asynchronously; their callbacks check that the panel still exists, then update the entity
 * and widgets and notify other screens. Refusals that depend on a role fetch the group again
 * before anything is shown. The popup edits its own list of administrators, writes it to the
 * entity once the server accepts it, and posts a notification on which the panel redraws.
 */
#include "directory/MCGroupSettingVC.h"

#include "directory/MCContactCellDelegate.h"
#include "directory/MCContactEmployDetailVC.h"
#include "directory/MCGAAnnouncement.h"
#include "directory/MCGroupRoles.h"
#include "directory/MCGroupModels.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"
#include "shell/IsolatedText.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNAnnounceBiz.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversation.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using corvanel::NotificationCenter;
using MCGroupRoles::dismisses;
using MCGroupRoles::explainRefusal;
using MCGroupRoles::managesGroup;
using MCGroupRoles::ownsGroup;

namespace {

// One line that ends in "…" when it does not fit; the whole text is its tool tip.
class ElidedLineLabel : public QLabel {
public:
    // The whole text is kept in m_full because refit() overwrites the label's text with a
    // shortened one; without it, widening the label could not bring the rest back.
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        refit();
    }
    // A width of 0 keeps a long text from widening the panel and lets the layout decide; the
    // height still comes from the label.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }
    QSize sizeHint() const override { return { 0, QLabel::sizeHint().height() }; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    // Measures against the contents rectangle, so margins are left out. The width is held at 0 or
    // more.
    void refit() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, contentsRect().width()))); }

    QString m_full;
};

// The first lines of a longer text, the last one ending in an ellipsis, rather than a line
// cut through the middle at the label's lower edge. The text is only shortened, never broken
// where the label would not break it itself; the full text is the tool tip.
class ElidedLinesLabel : public QLabel {
public:
    explicit ElidedLinesLabel(int lines)
        : m_lines(lines)
    {
        // Markup in the text is shown as typed, which also keeps the label's line breaks in step
        // with the ones refit() measures on the raw characters.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        refit();
    }
    // The width may shrink to nothing, so the panel's width never depends on the announcement's
    // text.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }
    // A new font moves the line breaks without any resize, for instance when the style sheet is
    // set after construction.
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            refit();
        }
    }

private:
    // Lays the full text out at the label's width just to find where its lines break, then
    // shortens it if there are more than m_lines. With a limit of 3 and a third line starting at
    // character 40, the result is the first 40 characters plus the third line cut to end in an
    // ellipsis.
    void refit()
    {
        const int width = contentsRect().width();
        QString shown = m_full;
        // Before the label has a width nothing can be measured; the full text stays until a resize
        // calls this again.
        if (width > 0) {
            QString laid = m_full;
            // QTextLayout breaks at line separators but not at "\n". One character replaces one,
            // so positions found in the copy are valid in m_full too.
            laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextLayout layout(laid, font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            int lines = 0;
            int lastStart = -1;
            // The width has to be set before the next createLine(), since it decides where that
            // line begins. Counting goes on past m_lines because only an extra line tells that
            // text was left over.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                if (++lines == m_lines) {
                    lastStart = line.textStart();
                }
            }
            layout.endLayout();
            // A text of exactly m_lines lines is complete and stays as it is.
            if (lines > m_lines && lastStart >= 0) {
                // The last line shown ends where its own text does and takes the ellipsis.
                const QString last = m_full.mid(lastStart).section(QLatin1Char('\n'), 0, 0);
                QString cut = fontMetrics().elidedText(last, Qt::ElideRight, width);
                // The last line may fit by itself, for instance when it ends at a line break,
                // although more text follows. The ellipsis is then added by hand and the line
                // fitted again, so "abc" becomes "abc…" or something shorter.
                if (cut == last) {
                    cut = fontMetrics().elidedText(last + QChar(0x2026), Qt::ElideRight, width);
                }
                shown = m_full.left(lastStart) + cut;
            }
        }
        // setText() makes the layout recompute, which can lead to another resize and back here;
        // skipping equal text ends that circle.
        if (text() != shown) {
            setText(shown);
        }
    }

    int m_lines;
    QString m_full;
};

NotificationCenter& center()
{
    return NotificationCenter::defaultCenter();
}

QString currentUserId()
{
    return CLNCommonConfig::currentUserId();
}

// Keeps the order of the list. Entries are dereferenced unchecked, so the list must hold no null
// pointers.
QStringList idsOf(const QList<EmployEntityPtr>& employs)
{
    QStringList ids;
    for (const EmployEntityPtr& employ : employs) {
        ids.append(employ->employId());
    }
    return ids;
}

// Takes the colour as bare hex digits: "ECECEC" becomes "background: #ECECEC;".
QFrame* line(const char* color)
{
    auto* frame = new QFrame;
    frame->setFixedHeight(1);
    frame->setStyleSheet(QStringLiteral("background: #%1;").arg(QLatin1String(color)));
    return frame;
}

QPushButton* linkButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #1A85FF; border: none; font-size: 13px; padding: 0 2px; }"));
    return button;
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: #272727; font-size: 13px;"));
    return label;
}

// The button is not made checkable, so a click alone changes nothing it shows; the click handlers
// call showSwitch() with the state the conversation reports.
QToolButton* switchButton()
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIconSize(QSize(40, 22));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void showSwitch(QToolButton* button, bool on)
{
    button->setIcon(QPixmap::fromImage(ImageUtil::loadWithName(on ? QStringLiteral("group_button_on") : QStringLiteral("group_button_off"))));
    button->setChecked(on);
    // Keeps the state readable from outside, as the icon itself cannot be asked.
    button->setProperty("on", on);
}

QListView* memberList(MCGroupMemberModel* model)
{
    auto* view = new QListView;
    view->setModel(model);
    // The view does not take ownership of a delegate, so the view is made its parent to have it
    // deleted along.
    view->setItemDelegate(new MCContactCellDelegate(view));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFrameShape(QFrame::NoFrame);
    view->setUniformItemSizes(true);
    // Without this policy the view would not emit customContextMenuRequested, which buildUI()
    // connects to the member menu.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    return view;
}

} // namespace

// A null group is replaced by an empty entity and takeGroup() refuses null, so the other methods
// use m_group without checking it. m_ownerId is read from m_group, which therefore has to be
// initialised first.
MCGroupSettingVC::MCGroupSettingVC(const ChatGroupEntityPtr& group, QWidget* parent)
    : QWidget(parent)
    , m_group(group ? group : std::make_shared<ChatGroupEntity>())
    , m_ownerId(m_group->ownerId())
{
    // Comes first because the observers and update calls below write to the widgets it creates.
    buildUI();
    // A notification posted without a group yields a null pointer here, which followGroup()
    // ignores.
    center().observe(kNotifyGroupDetailChanged, this, [this](const corvanel::Notification& note) {
        followGroup(note.userInfo.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>());
    });
    // The chooser posts this after writing the new administrators to the entity it was given. A
    // full updateUI() is needed because the user may have given up the role himself, which hides
    // the edit buttons.
    center().observe(kNotifyGroupAdminChangedInSettingVC, this, [this](const corvanel::Notification&) {
        updateAdminsLabel();
        updateUI();
    });
    center().observe(kNotifyGroupAnnoucementLastChanged, this, [this](const corvanel::Notification&) { updateGroupAnnouncement(); });
    // The panel is drawn from the entity at hand first; the two calls after it ask the server and
    // redraw when the answers come.
    updateUI();
    updateGroupInfo();
    updateGroupAnnouncement();
}

MCGroupSettingVC::~MCGroupSettingVC()
{
    corvanel::logInfo(QStringLiteral("MCGroupSettingVC [dealloc]"));
}

// Gives null for a null group, whereas the constructor would show an empty one, so callers must
// check the result.
MCGroupSettingVC* MCGroupSettingVC::createWithGroup(const ChatGroupEntityPtr& group, QWidget* parent)
{
    return group ? new MCGroupSettingVC(group, parent) : nullptr;
}

void MCGroupSettingVC::buildUI()
{
    setObjectName(QStringLiteral("MCGroupSettingVC"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    // Opaque: a see-through panel lets the texts of the screen under it show between its own.
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("FFFFFF")));
    setPalette(palette);

    // Title bar.
    auto* title = new QLabel(tr("群设置"));
    title->setStyleSheet(QStringLiteral("color: #272727; font-size: 14px; font-weight: bold;"));
    m_btnClose = new QPushButton(QStringLiteral("✕"));
    m_btnClose->setFlat(true);
    m_btnClose->setFixedSize(24, 24);
    m_btnClose->setCursor(Qt::PointingHandCursor);
    m_btnClose->setToolTip(tr("关闭"));
    m_btnClose->setStyleSheet(QStringLiteral("QPushButton { color: #999999; border: none; font-size: 14px; }"));
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(title, 1);
    titleRow->addWidget(m_btnClose);

    // Name, shown or edited.
    m_labGroupName = new QLabel;
    m_labGroupName->setStyleSheet(QStringLiteral("color: #272727; font-size: 13px;"));
    m_labGroupName->setMinimumWidth(60);
    m_btnEditName = linkButton(tr("编辑"));
    m_txtNameEditor = new QLineEdit;
    m_txtNameEditor->setMaxLength(64);
    m_btnFinishNameEdit = new QPushButton(tr("确认"));
    m_btnFinishNameEdit->setCursor(Qt::PointingHandCursor);
    m_btnFinishNameEdit->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #1A85FF; border: none; border-radius: 4px; font-size: 13px; padding: 3px 10px; }"));
    m_viewEditName = new QWidget;
    auto* editRow = new QHBoxLayout(m_viewEditName);
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->addWidget(m_txtNameEditor, 1);
    editRow->addWidget(m_btnFinishNameEdit);
    // Whether this widget is hidden is the panel's only record of name editing; updateUI() reads
    // it to choose between label and editor.
    m_viewEditName->hide();
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(caption(tr("群名称：")));
    nameRow->addWidget(m_labGroupName, 1);
    nameRow->addWidget(m_btnEditName);
    nameRow->addWidget(m_viewEditName, 1);

    // Announcement.
    m_btnAnnouncementMore = linkButton(tr("更多"));
    // updateGroupAnnouncement() casts the label back to this type, and updateAdminsLabel() does
    // the same with m_labAdminNames, so the types created here and the casts must change together.
    m_announcementContent = new ElidedLinesLabel(3);
    m_announcementContent->setStyleSheet(QStringLiteral("color: #999999; font-size: 12px;"));
    auto* announcementRow = new QHBoxLayout;
    announcementRow->addWidget(caption(tr("群公告")), 1);
    announcementRow->addWidget(m_btnAnnouncementMore);

    // Administrators.
    m_labAdminNames = new ElidedLineLabel;
    m_labAdminNames->setStyleSheet(QStringLiteral("color: #272727; font-size: 13px;"));
    m_labAdminNames->setMinimumWidth(60);
    m_btnEditAdmin = linkButton(tr("编辑"));
    auto* adminRow = new QHBoxLayout;
    adminRow->addWidget(m_labAdminNames, 1);
    adminRow->addWidget(m_btnEditAdmin);

    // Pin and do-not-disturb.
    m_btnOnTop = switchButton();
    m_btnSilent = switchButton();
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(caption(tr("置顶聊天")), 1);
    topRow->addWidget(m_btnOnTop);
    auto* silentRow = new QHBoxLayout;
    silentRow->addWidget(caption(tr("消息免打扰")), 1);
    silentRow->addWidget(m_btnSilent);

    // Members: the header or the search field, then the members or the search results.
    m_labGroupMemberCount = caption(QString());
    m_btnSearchToggle = linkButton(tr("搜索"));
    m_btnAddNewMember = linkButton(tr("添加新成员"));
    m_viewGroupMember = new QWidget;
    auto* memberHeader = new QHBoxLayout(m_viewGroupMember);
    memberHeader->setContentsMargins(0, 0, 0, 0);
    memberHeader->addWidget(m_labGroupMemberCount, 1);
    memberHeader->addWidget(m_btnAddNewMember);
    m_txtSearch = new QLineEdit;
    m_txtSearch->setPlaceholderText(tr("搜索群成员"));
    m_txtSearch->setClearButtonEnabled(true);
    m_txtSearch->hide();
    auto* searchRow = new QHBoxLayout;
    // Header and search field share this place in the row; clickAtSearchToggle() shows one and
    // hides the other.
    searchRow->addWidget(m_viewGroupMember, 1);
    searchRow->addWidget(m_txtSearch, 1);
    searchRow->addWidget(m_btnSearchToggle);

    // An empty member list stays empty, while a search without a hit shows the "no data" row.
    m_memberModel = new MCGroupMemberModel(false, this);
    m_searchModel = new MCGroupMemberModel(true, this);
    m_tableView = memberList(m_memberModel);
    m_searchTableView = memberList(m_searchModel);
    // These are second names for the same two tables. Which of them is hidden tells the other
    // methods whether the members or the search results are on screen.
    m_viewForMember = m_tableView;
    m_viewForSearch = m_searchTableView;
    m_viewForSearch->hide();

    m_btnDismissOrExit = new QPushButton;
    m_btnDismissOrExit->setCursor(Qt::PointingHandCursor);
    m_btnDismissOrExit->setMinimumHeight(30);
    m_btnDismissOrExit->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #F14343; border: none; border-radius: 4px; font-size: 13px; }"));
    auto* bottom = new QWidget;
    bottom->setAutoFillBackground(true);
    QPalette bottomPalette = bottom->palette();
    bottomPalette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("ECECEC"), 0.93));
    bottom->setPalette(bottomPalette);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 10, 16, 10);
    bottomLayout->addWidget(m_btnDismissOrExit);

    auto* top = new QVBoxLayout;
    top->setContentsMargins(14, 10, 14, 6);
    top->setSpacing(8);
    top->addLayout(titleRow);
    top->addWidget(line("9DA6B7"));
    top->addLayout(nameRow);
    top->addLayout(announcementRow);
    top->addWidget(m_announcementContent);
    top->addWidget(line("ECECEC"));
    top->addLayout(adminRow);
    top->addLayout(topRow);
    top->addLayout(silentRow);
    top->addWidget(line("ECECEC"));
    top->addLayout(searchRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    // Both tables have the same stretch, so whichever is shown takes all the free height.
    layout->addWidget(m_tableView, 1);
    layout->addWidget(m_searchTableView, 1);
    layout->addWidget(bottom);

    connect(m_btnClose, &QPushButton::clicked, this, &MCGroupSettingVC::clickAtClose);
    connect(m_btnEditName, &QPushButton::clicked, this, &MCGroupSettingVC::clickAtEditName);
    connect(m_btnFinishNameEdit, &QPushButton::clicked, this, &MCGroupSettingVC::clickAtFinishEditName);
    connect(m_txtNameEditor, &QLineEdit::returnPressed, this, &MCGroupSettingVC::clickAtFinishEditName);
    connect(m_btnAnnouncementMore, &QPushButton::clicked, this, &MCGroupSettingVC::clickAtAnnouncementMore);
    connect(m_btnEditAdmin, &QPushButton::clicked, this, &MCGroupSettingVC::clickAtEditAdmin);
    connect(m_btnOnTop, &QToolButton::clicked, this, &MCGroupSettingVC::clickAtTopChat);
    connect(m_btnSilent, &QToolButton::clicked, this, &MCGroupSettingVC::clickAtSilent);
    connect(m_btnDismissOrExit, &QPushButton::clicked, this, &MCGroupSettingVC::clickAtDismissOrExit);
    connect(m_btnAddNewMember, &QPushButton::clicked, this, &MCGroupSettingVC::clickAtAddNewMember);
    connect(m_btnSearchToggle, &QPushButton::clicked, this, &MCGroupSettingVC::clickAtSearchToggle);
    // Reacts to every change of the text, typed or set by code, so clearing the field also brings
    // the member list back.
    connect(m_txtSearch, &QLineEdit::textChanged, this, &MCGroupSettingVC::searchKeywordChanged);
    // The view is captured because the position and row of a click mean something only in the
    // table that was clicked.
    for (QListView* view : { m_tableView, m_searchTableView }) {
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) { showMemberMenu(view, at); });
    }
}

// The position arrives in viewport coordinates, which indexAt() expects, and is turned into a
// screen position for the menu.
void MCGroupSettingVC::showMemberMenu(QListView* view, const QPoint& at)
{
    const QModelIndex index = view->indexAt(at);
    // A click below the last row is passed on as -1 and still opens a menu, though with no entries
    // for a member. The pointer deletes the menu once exec() has returned.
    std::unique_ptr<QMenu> menu(menuForRow(index.isValid() ? index.row() : -1));
    menu->exec(view->viewport()->mapToGlobal(at));
}

// ---- state shown ------------------------------------------------------------------------------

void MCGroupSettingVC::updateUI()
{
    // Read from the entity at every refresh, as the role can change while the panel is open; the
    // edit buttons and the member menu depend on it.
    m_adminMode = m_group->isAdmin(currentUserId());
    m_labGroupName->setText(IsolatedText::isolated(m_group->name()));
    m_labGroupName->setToolTip(m_group->name());
    m_btnDismissOrExit->setText(dismissMode() ? tr("解散群组") : tr("退出群聊"));
    // The group may have no conversation yet; both switches then show off.
    const MCConversationPtr conversation
        = MCChatBiz::findConversationById(MCConversation::conversationIdWithGroupId(m_group->groupId()));
    showSwitch(m_btnSilent, conversation && conversation->silent());
    showSwitch(m_btnOnTop, conversation && conversation->onTop());
    m_btnAddNewMember->show();
    if (!m_adminMode && !m_viewEditName->isHidden()) {
        // The right to rename went away while the editor was open.
        m_viewEditName->hide();
        m_labGroupName->show();
    }
    // isHidden() tells whether the editor itself was hidden. isVisible() would also be false while
    // the panel as a whole is not on screen.
    const bool editing = !m_viewEditName->isHidden();
    m_btnEditName->setVisible(m_adminMode && !editing);
    m_btnEditAdmin->setVisible(m_adminMode);
    updateGroupMemberLabel();
    updateAdminsLabel();
    reloadMembers();
}

bool MCGroupSettingVC::dismissMode() const
{
    // Uses the remembered owner, not the entity's, so a refreshed entity without an owner does not
    // change what the button offers. If no owner was ever known, administrators get the dismiss
    // button.
    return dismisses(m_ownerId, *m_group);
}

void MCGroupSettingVC::updateAdminsLabel()
{
    // Each name on its own, so none can reorder the others or our words.
    QStringList names;
    for (const EmployEntityPtr& admin : m_group->admins()) {
        names.append(IsolatedText::isolated(admin->name()));
    }
    const QString text = QStringLiteral("%1%2").arg(tr("管理员："), names.join(QStringLiteral(", ")));
    static_cast<ElidedLineLabel*>(m_labAdminNames)->setFullText(text);
}

void MCGroupSettingVC::updateGroupMemberLabel()
{
    m_labGroupMemberCount->setText(tr("群成员：%1人").arg(m_group->memberCount()));
}

void MCGroupSettingVC::reloadMembers()
{
    m_memberModel->setMembers(m_group->members());
    // An open search is run again, or its results would still come from the previous member list.
    if (!m_viewForSearch->isHidden()) {
        searchKeywordChanged(m_txtSearch->text());
    }
}

// On failure the panel silently keeps showing the entity it has.
void MCGroupSettingVC::updateGroupInfo()
{
    QPointer<MCGroupSettingVC> guard(this);
    MCGroupBiz::findGroupById(m_group->groupId(), [guard](bool success, const QString&, const ChatGroupEntityPtr& group) {
        if (guard && success && group) {
            guard->takeGroup(group);
            guard->updateUI();
        }
    });
}

// Shows the cached text at once and replaces it with the server's when that arrives; a failed
// request leaves the cached text in place.
void MCGroupSettingVC::updateGroupAnnouncement()
{
    const QString cached = CLNAnnounceBiz::lastAnnouncementContentFromCacheWithGroupId(m_group->groupId());
    static_cast<ElidedLinesLabel*>(m_announcementContent)->setFullText(cached);
    QPointer<MCGroupSettingVC> guard(this);
    CLNAnnounceBiz::lastAnnouncementContentFromRemoteWithGroupId(
        m_group->groupId(), [guard](bool success, const QString&, const QString& content) {
            if (!guard || !success) {
                return;
            }
            // Only the server's answer can say there is no announcement. An empty cache shows as a
            // blank, since nothing is known yet.
            const QString text = content.isEmpty() ? tr("暂无群公告") : content;
            static_cast<ElidedLinesLabel*>(guard->m_announcementContent)->setFullText(text);
        });
}

// Swaps the entity without redrawing; callers refresh what they need. Null is ignored, because a
// successful reply may come without a group.
void MCGroupSettingVC::takeGroup(const ChatGroupEntityPtr& group)
{
    if (group) {
        m_group = group;
        // An entity without an owner does not erase the known one: with "u7" remembered, an empty
        // id leaves "u7" in place.
        if (!group->ownerId().isEmpty()) {
            m_ownerId = group->ownerId();
        }
    }
}

void MCGroupSettingVC::followGroup(const ChatGroupEntityPtr& group)
{
    // The notification is sent for other groups too, and taking one of those would turn this panel
    // into another group's settings.
    if (!group || group->groupId() != m_group->groupId()) {
        return;
    }
    takeGroup(group);
    updateUI();
}

// Used for actions that need a role. It emits operationFinished(false) itself once the group has
// been fetched, so callers return right after it; emitting there as well would report one failure
// twice.
void MCGroupSettingVC::showRefusal(const QString& serverText, bool (*allowed)(const ChatGroupEntity&), const QString& ownText)
{
    explainRefusal(m_group->groupId(), serverText, allowed, ownText, this, [this](const QString& text, const ChatGroupEntityPtr& fresh) {
        // Taken before the message is shown, so a lost role has already removed the buttons. The
        // group is null when the role still stands, and nothing is redrawn then.
        followGroup(fresh);
        FNHUD::showError(text, window());
        emit operationFinished(false);
    });
}

// ---- search -----------------------------------------------------------------------------------

void MCGroupSettingVC::clickAtSearchToggle()
{
    // The field's own hidden state is the toggle; the label of the button stays the same.
    const bool show = m_txtSearch->isHidden();
    m_txtSearch->setVisible(show);
    m_viewGroupMember->setVisible(!show);
    if (show) {
        m_txtSearch->setFocus();
    }
}

// Filters the names of the entity's members without regard to case, so "li" finds both "Li Na" and
// "Ali". An empty keyword goes back to the full list.
void MCGroupSettingVC::searchKeywordChanged(const QString& keyword)
{
    if (keyword.isEmpty()) {
        m_viewForSearch->hide();
        m_viewForMember->show();
        return;
    }
    QList<EmployEntityPtr> found;
    for (const EmployEntityPtr& member : m_group->members()) {
        if (member->name().contains(keyword, Qt::CaseInsensitive)) {
            found.append(member);
        }
    }
    // Filled before the table is shown, so results of an earlier keyword do not appear for a
    // moment.
    m_searchModel->setMembers(found);
    m_viewForSearch->show();
    m_viewForMember->hide();
}

void MCGroupSettingVC::clearSearch()
{
    // clear() signals a change only if there was text, so the tables are switched back explicitly
    // as well.
    m_txtSearch->clear();
    m_viewForSearch->hide();
    m_viewForMember->show();
}

// ---- member menu ------------------------------------------------------------------------------

EmployEntityPtr MCGroupSettingVC::clickedMember(int row) const
{
    if (row < 0 || row >= m_group->members().size()) {
        return nullptr;
    }
    // Row 2 of the results is usually not row 2 of the members, so the table on screen decides
    // which model is asked.
    return m_viewForMember->isHidden() ? m_searchModel->memberAt(row) : m_memberModel->memberAt(row);
}

// The caller has to delete the menu. Without a member it holds just the personal contact groups,
// disabled; for the current user's own row those are enabled but nothing more is offered.
QMenu* MCGroupSettingVC::menuForRow(int row)
{
    auto* menu = new QMenu(this);
    const EmployEntityPtr member = clickedMember(row);
    QMenu* groups = menu->addMenu(tr("添加联系人至"));
    // A missing cache is treated like an empty one and leads to the single disabled "no groups"
    // entry.
    const QList<C2ContactGroupPtr> cached = C2ContactGroupBiz::loadGroupsFromCache().value_or(QList<C2ContactGroupPtr>());
    for (const C2ContactGroupPtr& contactGroup : cached) {
        // The item carries the group's id: two personal groups may share a name.
        const int contactGroupId = contactGroup->groupId();
        QAction* item = groups->addAction(contactGroup->groupName(), this, [this, member, contactGroupId] {
            add2ContactGroup(member, contactGroupId);
        });
        item->setData(contactGroupId);
        item->setEnabled(member != nullptr);
    }
    if (cached.isEmpty()) {
        groups->addAction(tr("没有分组"))->setEnabled(false);
    }
    if (!member || member->employId() == currentUserId()) {
        return menu;
    }
    const QString employId = member->employId();
    menu->addAction(tr("发送即时消息"), this, [employId] { UICommon::startPrivateChatWithEmployId(employId); });
    // The owner is neither removed nor stripped of the administrator's role: the server
    // refuses both, so neither is offered.
    const bool owner = employId == (m_ownerId.isEmpty() ? m_group->ownerId() : m_ownerId);
    // Administrator actions need the role as updateUI() last read it. The server still decides,
    // and a refusal ends in showRefusal().
    if (m_adminMode && !owner) {
        if (m_group->isAdmin(employId)) {
            // The list is read when the entry is picked and not when the menu is built.
            // changeAdmins() takes the complete new list, so the member is removed from a copy.
            menu->addAction(tr("取消管理员"), this, [this, employId] {
                QList<EmployEntityPtr> admins = m_group->admins();
                admins.erase(std::remove_if(admins.begin(), admins.end(),
                                 [&](const EmployEntityPtr& admin) { return admin->employId() == employId; }),
                    admins.end());
                changeAdmins(admins);
            });
        } else {
            menu->addAction(tr("设为管理员"), this, [this, member] { changeAdmins(m_group->admins() << member); });
        }
        menu->addAction(tr("移除联系人"), this, [this, member] { removeMember(member); });
    }
    menu->addAction(tr("查看个人信息"), this, [this, member, row] {
        // Left of the table, level with the member's row: the panel is at the window's right edge.
        QListView* table = m_viewForMember->isHidden() ? m_searchTableView : m_tableView;
        // The row's place is asked for when the entry is picked, in the table on screen at that
        // moment.
        const QRect rowRect = table->visualRect(table->model()->index(row, 0));
        MCContactEmployDetailVC::showBesideRect(this, member, table->viewport(),
            QRect(0, rowRect.top(), table->viewport()->width(), rowRect.height()), MCContactEmployDetailVC::EdgeLeft);
    });
    return menu;
}

// Sends the complete list of administrators, which replaces the group's present one.
void MCGroupSettingVC::changeAdmins(const QList<EmployEntityPtr>& admins)
{
    // No count limit here: the server's answer decides.
    FNHUD::showLoading(tr("正在保存管理员设置"), window());
    QPointer<MCGroupSettingVC> guard(this);
    MCGroupBiz::changeGroupAdmins(idsOf(admins), m_group->groupId(), [guard, admins](bool success, const QString& msg, const ChatGroupEntityPtr&) {
        FNHUD::hide();
        if (!guard) {
            return;
        }
        if (success) {
            // The entity changes only after the server has agreed, and takes the list that was
            // sent; the group in the reply is not used.
            guard->m_group->setAdmins(admins);
            guard->updateAdminsLabel();
            FNHUD::showSuccess(tr("设置成功!"), guard->window());
        } else {
            guard->showRefusal(msg, managesGroup, tr("只有群主或管理员可以操作"));
            return;
        }
        emit guard->operationFinished(success);
    });
}

void MCGroupSettingVC::removeMember(const EmployEntityPtr& member)
{
    if (!member) {
        return;
    }
    // Refused without asking the server: a group of 4 may shrink to 3, a group of 3 stays as it
    // is.
    if (m_group->memberCount() <= 3) {
        FNHUD::showError(tr("至少保留三位群成员"), window());
        return;
    }
    FNHUD::showLoading(tr("正在删除……"), window());
    QPointer<MCGroupSettingVC> guard(this);
    MCGroupBiz::removeEmploy(member->employId(), m_group->groupId(), [guard](bool success, const QString& msg, const ChatGroupEntityPtr& group) {
        FNHUD::hide();
        if (!guard) {
            return;
        }
        if (success) {
            guard->takeGroup(group);
            // A success may come without an entity. There is nothing to hand to other screens
            // then, and the lines below redraw from the old one.
            if (group) {
                center().post(kNotifyGroupDetailChanged, { { kNotifyKeyGroup, QVariant::fromValue(group) } });
            }
            guard->updateGroupMemberLabel();
            guard->updateAdminsLabel(); // a removed administrator leaves the line too
            const bool searching = guard->m_viewForMember->isHidden();
            guard->m_memberModel->setMembers(guard->m_group->members());
            // A search is closed after a removal, so the user sees the full list again;
            // reloadMembers() would have repeated it instead.
            if (searching) {
                guard->clearSearch();
            }
        } else {
            guard->showRefusal(msg, managesGroup, tr("只有群主或管理员可以操作"));
            return;
        }
        emit guard->operationFinished(success);
    });
}

void MCGroupSettingVC::add2ContactGroup(const EmployEntityPtr& member, int contactGroupId)
{
    // An id of 0 counts as no contact group, and nothing is sent.
    if (!member || contactGroupId == 0) {
        return;
    }
    FNHUD::showLoading(tr("正在添加联系人……"), window());
    QPointer<MCGroupSettingVC> guard(this);
    C2ContactGroupBiz::addEmploy(member, contactGroupId, [guard](bool success, const QString& text, const C2ContactGroupMemberPtr&) {
        FNHUD::hide();
        // Stands before the guard check on purpose: the personal contact groups do not belong to
        // this panel and must be refreshed even if it was closed meanwhile.
        if (success) {
            C2ContactGroupBiz::downloadAllGroup(nullptr);
        }
        if (!guard) {
            return;
        }
        if (success) {
            FNHUD::showSuccess(tr("添加成功!"), guard->window());
        } else {
            FNHUD::showError(text, guard->window());
        }
        emit guard->operationFinished(success);
    });
}

// ---- name -------------------------------------------------------------------------------------

void MCGroupSettingVC::clickAtEditName()
{
    m_labGroupName->hide();
    m_btnEditName->hide();
    m_viewEditName->show();
    // Filled from the entity and not from the label, whose text carries the isolation added for
    // display and would be saved with the name.
    m_txtNameEditor->setText(m_group->name());
    m_txtNameEditor->setFocus();
}

void MCGroupSettingVC::clickAtFinishEditName()
{
    const QString name = m_txtNameEditor->text();
    // The editor stays open after this error, so the name can be corrected.
    if (!UICommon::notEmpty(name)) {
        FNHUD::showError(tr("群名称不能为空"), window());
        return;
    }
    FNHUD::showLoading(tr("请稍候"), window());
    QPointer<MCGroupSettingVC> guard(this);
    // The name is captured as sent, so typing on while the request runs does not change what is
    // stored on success.
    MCGroupBiz::changeGroupName(name, m_group->groupId(), [guard, name](bool success, const QString& msg) {
        FNHUD::hide();
        if (!guard) {
            return;
        }
        if (success) {
            guard->m_group->setName(name);
            // The chat's title and the conversation list read the conversation's title.
            if (const MCConversationPtr conversation
                = MCChatBiz::findConversationById(MCConversation::conversationIdWithGroupId(guard->m_group->groupId()))) {
                conversation->setDisplayTitle(name);
            }
            // Posted after the entity and the conversation have the new name, so receivers read
            // the new one from either.
            center().post(kNotifyGroupDetailChanged, { { kNotifyKeyGroup, QVariant::fromValue(guard->m_group) } });
            guard->m_labGroupName->setText(IsolatedText::isolated(name));
            guard->m_labGroupName->setToolTip(name);
            guard->m_labGroupName->show();
            // The role is looked at again, as it may have gone while the request was running.
            guard->m_btnEditName->setVisible(guard->m_adminMode);
            guard->m_viewEditName->hide();
        } else {
            // The editor keeps the typed name after a failure, unless the fetched group shows that
            // the role is gone; updateUI() closes it then.
            guard->showRefusal(msg, managesGroup, tr("只有群主或管理员可以操作"));
            return;
        }
        emit guard->operationFinished(success);
    });
}

// ---- members ----------------------------------------------------------------------------------

void MCGroupSettingVC::clickAtAddNewMember()
{
    QPointer<MCGroupSettingVC> guard(this);
    MCSelectWC::showSelect({}, { QStringLiteral("sys_3") }, 0, QString(), false, { currentUserId() }, tr("不能选择自己"),
        [guard](bool ok, const QList<MCSelectItem>& items) {
            // A cancelled or empty selection changes nothing, and neither does one that comes
            // after the panel is gone.
            if (guard && ok && !items.isEmpty()) {
                guard->addPickedMembers(items);
            }
        });
}

// Entries without an employee, present members and repeated picks are left out: with A already in
// the group, picking A, B and B sends just B.
void MCGroupSettingVC::addPickedMembers(const QList<MCSelectItem>& items)
{
    QStringList ids;
    for (const MCSelectItem& item : items) {
        if (item.employ && !m_group->isMember(item.employ->employId()) && !ids.contains(item.employ->employId())) {
            ids.append(item.employ->employId());
        }
    }
    // Nothing new is left to add, so the user is told and no request is made.
    if (ids.isEmpty()) {
        FNHUD::showError(tr("所选的联系人已经在群里了"), window());
        return;
    }
    FNHUD::showLoading(tr("正在添加成员……"), window());
    QPointer<MCGroupSettingVC> guard(this);
    MCGroupBiz::addEmploys(ids, m_group->groupId(), [guard](bool success, const QString& msg, const ChatGroupEntityPtr& group) {
        FNHUD::hide();
        if (!guard) {
            return;
        }
        if (success) {
            guard->takeGroup(group);
            if (group) {
                center().post(kNotifyGroupDetailChanged, { { kNotifyKeyGroup, QVariant::fromValue(group) } });
            }
            // Unlike after a removal, an open search stays and is run again on the new members.
            guard->reloadMembers();
            guard->updateGroupMemberLabel();
            guard->updateAdminsLabel();
        } else {
            // Adding members is not tied to a role here, so the server's text is shown directly
            // without fetching the group again.
            FNHUD::showError(msg, guard->window());
        }
        emit guard->operationFinished(success);
    });
}

// ---- pin, mute --------------------------------------------------------------------------------

void MCGroupSettingVC::clickAtTopChat()
{
    const MCConversationPtr conversation
        = MCChatBiz::findConversationById(MCConversation::conversationIdWithGroupId(m_group->groupId()));
    // The call reports its result directly. A missing conversation and a refused change end in the
    // same message.
    if (!conversation || !conversation->setConversationOnTop(!conversation->onTop())) {
        FNHUD::showError(tr("设置失败"), window());
    }
    // Drawn from the conversation and not from the wish, so after a failure the switch shows the
    // state that still holds.
    showSwitch(m_btnOnTop, conversation && conversation->onTop());
    center().post(kNotifyMessageUpdated);
}

void MCGroupSettingVC::clickAtSilent()
{
    const MCConversationPtr conversation
        = MCChatBiz::findConversationById(MCConversation::conversationIdWithGroupId(m_group->groupId()));
    if (!conversation) {
        FNHUD::showError(tr("设置失败"), window());
        showSwitch(m_btnSilent, false);
        return;
    }
    // Shown at once; put back with the error when the server does not take it (offline).
    QPointer<MCGroupSettingVC> guard(this);
    // The shared pointer is captured too, which keeps the conversation alive until the answer
    // arrives.
    conversation->setConversationSilent(!conversation->silent(), [guard, conversation](bool taken) {
        if (guard) {
            if (!taken) {
                FNHUD::showError(tr("设置失败"), guard->window());
            }
            showSwitch(guard->m_btnSilent, conversation->silent());
            emit guard->operationFinished(taken);
        }
        // Outside the guard check, because other screens show the mute state even when this panel
        // has been closed.
        center().post(kNotifyMessageUpdated);
    });
    // Runs without waiting for the answer; the callback above draws the switch once more from the
    // state that finally holds.
    showSwitch(m_btnSilent, conversation->silent());
    center().post(kNotifyMessageUpdated);
}

// ---- dismiss, leave, close --------------------------------------------------------------------

void MCGroupSettingVC::clickAtDismissOrExit()
{
    auto* box = new QMessageBox(this);
    // open() returns at once and the box lives on, so it has to delete itself when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("消息"));
    box->setInformativeText(dismissMode() ? tr("确定要解散该群组吗？") : tr("确定要退出该群聊吗？"));
    QPushButton* ok = box->addButton(tr("确定"), QMessageBox::AcceptRole);
    box->addButton(tr("取消"), QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    // Only the confirming button acts; cancelling or closing the box leaves the group untouched.
    connect(box, &QMessageBox::buttonClicked, this, [this, ok](QAbstractButton* button) {
        if (button == ok) {
            dismissOrExit();
        }
    });
    box->open();
}

void MCGroupSettingVC::dismissOrExit()
{
    FNHUD::showLoading(tr("正在处理……"), window());
    QPointer<MCGroupSettingVC> guard(this);
    // Read once and captured, so the reply is handled as the kind of request that was sent, even
    // if the owner changes while it runs.
    const bool dismiss = dismissMode();
    const auto done = [guard, dismiss](bool success, const QString& msg) {
        FNHUD::hide();
        if (!guard) {
            return;
        }
        if (success) {
            FNHUD::showSuccess(tr("操作成功"), guard->window());
            emit guard->operationFinished(true);
            // The message and the signal come first because they need the panel. Nothing after
            // hideView() touches it, as whoever answers that notification may remove it.
            guard->hideView();
            center().post(kNotifyMsgListClearSelection);
            // Carries no group, since the user is no longer in it; receivers must cope with a
            // missing value, as followGroup() does.
            center().post(kNotifyGroupDetailChanged);
            return;
        }
        // Only dismissing depends on being the owner. A refused exit shows the server's text as it
        // is.
        if (dismiss) {
            guard->showRefusal(msg, ownsGroup, tr("只有群主可以解散群组"));
            return;
        }
        FNHUD::showError(msg, guard->window());
        emit guard->operationFinished(false);
    };
    // The role is read again now: the group may have changed meanwhile.
    if (dismiss) {
        MCGroupBiz::dismissGroupWithGroupId(m_group->groupId(), done);
    } else {
        MCGroupBiz::quitGroup(m_group->groupId(), done);
    }
}

void MCGroupSettingVC::clickAtClose()
{
    hideView();
}

// The panel does not close itself; it asks through this notification and leaves hiding to the
// observer.
void MCGroupSettingVC::hideView()
{
    center().post(kNotifyHomeNeedHideGroupSetting);
}

void MCGroupSettingVC::clickAtAnnouncementMore()
{
    MCGAAnnoucementListVC::showWithGroupId(m_group->groupId(), m_group->isAdmin(currentUserId()), this);
}

void MCGroupSettingVC::clickAtEditAdmin()
{
    // Hands over the same entity and not a copy, so administrators saved in the chooser show up in
    // m_group. The remembered owner goes along because the entity may not name one.
    MCGroupAdminSettingVC::showInParent(this, m_group, m_ownerId);
}

// ---- administrator chooser --------------------------------------------------------------------

MCGroupAdminSettingVC::MCGroupAdminSettingVC(const ChatGroupEntityPtr& group, const QString& ownerId, QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
    , m_group(group)
    , m_ownerId(ownerId.isEmpty() && group ? group->ownerId() : ownerId)
    , m_admins(group ? group->admins() : QList<EmployEntityPtr>())
    , m_view(new QListView)
    , m_model(new MCGroupMemberModel(false, this))
    , m_btnOk(new QPushButton(tr("确认")))
    , m_btnCancel(new QPushButton(tr("取消")))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("F0F0F0")));
    setPalette(palette);
    auto* title = new QLabel(tr("设置管理员"));
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(30);
    MCPopupWindowHelper::makeGradientTitle(title);
    auto* hint = new QLabel(tr("点击成员选择管理员（1至5人）"));
    hint->setStyleSheet(QStringLiteral("color: #999999; font-size: 12px;"));
    // In tile mode the model supplies the round avatar with its check mark as the decoration,
    // which an icon view draws by itself.
    m_model->setTileMode(true);
    m_model->setMembers(group ? group->members() : QList<EmployEntityPtr>());
    // The owner stays an administrator (the server keeps him whatever list it gets): his tile
    // is checked and cannot be unchecked.
    const QList<EmployEntityPtr> members = m_model->members();
    const auto owner = std::find_if(members.cbegin(), members.cend(),
        [&](const EmployEntityPtr& member) { return !m_ownerId.isEmpty() && member->employId() == m_ownerId; });
    // Nobody is locked when the owner is unknown or not among the members.
    if (owner != members.cend()) {
        const bool listed = std::any_of(m_admins.cbegin(), m_admins.cend(),
            [&](const EmployEntityPtr& admin) { return admin->employId() == m_ownerId; });
        // When the administrators leave the owner out he is put first, so the checked tiles and
        // the list that is saved both contain him.
        if (!listed) {
            m_admins.prepend(*owner);
        }
        m_model->setLockedIds({ m_ownerId }, tr("群主始终是管理员"));
    }
    m_view->setModel(m_model);
    m_view->setViewMode(QListView::IconMode);
    m_view->setWrapping(true);
    // Tiles wrap anew when the popup is resized, and Static movement keeps them from being dragged
    // about.
    m_view->setResizeMode(QListView::Adjust);
    m_view->setMovement(QListView::Static);
    m_view->setIconSize(QSize(48, 48));
    m_view->setGridSize(QSize(84, 84));
    // The check marks are the choice here. A selection of the view would be a second one that
    // nothing reads.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (QPushButton* button : { m_btnOk, m_btnCancel }) {
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumSize(80, 28);
    }
    m_btnOk->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #1A85FF; border: none; border-radius: 4px; font-size: 13px; }"));
    m_btnCancel->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #F14343; border: none; border-radius: 4px; font-size: 13px; }"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(title);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 4, 12, 0);
    body->addWidget(hint);
    body->addWidget(m_view, 1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    resize(460, 360);

    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { toggleRow(index.row()); });
    connect(m_btnOk, &QPushButton::clicked, this, &MCGroupAdminSettingVC::clickAtSave);
    connect(m_btnCancel, &QPushButton::clicked, this, &MCGroupAdminSettingVC::clickAtCancel);
    reload();
}

void MCGroupAdminSettingVC::showInParent(QWidget* parent, const ChatGroupEntityPtr& group, const QString& ownerId)
{
    if (!group) {
        return;
    }
    auto* chooser = new MCGroupAdminSettingVC(group, ownerId);
    auto* helper = new MCPopupWindowHelper(chooser);
    chooser->setWindowHelper(helper);
    // Without a parent window the helper gets an empty rectangle in place of a frame.
    const QRect frame = parent && parent->window() ? parent->window()->frameGeometry() : QRect();
    QWidget* window = helper->createPopupWindow(chooser->size(), chooser, frame);
    delete window;
}

// Passes the ids in m_admins to the model, which draws the check marks. It has to follow every
// change of m_admins, or the tiles show an old choice.
void MCGroupAdminSettingVC::reload()
{
    QStringList ids;
    for (const EmployEntityPtr& admin : m_admins) {
        ids.append(admin->employId());
    }
    m_model->setCheckedIds(ids);
}

// Adds or removes a member in the popup's own list; the group is untouched until clickAtSave()
// succeeds.
void MCGroupAdminSettingVC::toggleRow(int row)
{
    const EmployEntityPtr member = m_model->memberAt(row);
    if (!member || m_model->isLocked(row)) {
        return;
    }
    // Compared by id, since the administrators and the members may be different objects for the
    // same person.
    const auto found = std::find_if(m_admins.begin(), m_admins.end(),
        [&](const EmployEntityPtr& admin) { return admin->employId() == member->employId(); });
    if (found != m_admins.end()) {
        // Checked before the removal, so the last administrator cannot be unchecked even when no
        // tile is locked.
        if (m_admins.size() <= kMinAdmins) {
            FNHUD::showError(tr("最少保留一位管理员"), this);
            return;
        }
        m_admins.erase(found);
    } else {
        // Also checked beforehand: with five chosen, a sixth is refused with a message until one
        // is unchecked.
        if (m_admins.size() >= kMaxAdmins) {
            FNHUD::showError(tr("最多选择5位管理员"), this);
            return;
        }
        m_admins.append(member);
    }
    reload();
}

void MCGroupAdminSettingVC::clickAtSave()
{
    FNHUD::showLoading(tr("正在保存管理员设置"), this);
    QPointer<MCGroupAdminSettingVC> guard(this);
    // A copy, so tiles clicked while the request runs do not get into the entity without having
    // been sent.
    const QList<EmployEntityPtr> admins = m_admins;
    MCGroupBiz::changeGroupAdmins(idsOf(admins), m_group->groupId(), [guard, admins](bool success, const QString& msg, const ChatGroupEntityPtr&) {
        FNHUD::hide();
        if (!guard) {
            return;
        }
        if (success) {
            guard->m_group->setAdmins(admins);
            // Must follow setAdmins(), because the panel redraws its administrators and role from
            // the entity when this arrives.
            center().post(kNotifyGroupAdminChangedInSettingVC);
            // Emitted before the window closes, while the popup is certain to exist.
            emit guard->saveFinished(true);
            guard->closeWindow();
            return;
        }
        // Only the text is used here, not the fresh group. The popup stays open, so the user can
        // try again or cancel; the plain pointer is fine because the callback runs only while the
        // popup exists.
        explainRefusal(guard->m_group->groupId(), msg, managesGroup, tr("只有群主或管理员可以操作"), guard,
            [chooser = guard.data()](const QString& text, const ChatGroupEntityPtr&) {
                FNHUD::showError(text, chooser);
                emit chooser->saveFinished(false);
            });
    });
}

void MCGroupAdminSettingVC::clickAtCancel()
{
    // The edited list goes with the popup; the entity was never changed, so nothing has to be
    // undone.
    closeWindow();
}
