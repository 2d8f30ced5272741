/*
 * Searches contacts, chat groups and the company directory for a typed key and lists the hits in
 * sections, with the match in red. search builds the answer on a background thread; applyAnswer
 * installs it on the main thread unless a newer search has raised m_generation. Directory hits may
 * be many, so the model tracks people found, rows built and rows shown separately. buildAhead
 * makes the next page in the background, and canFetchMore and fetchMore let the view pull it in.
 * The pane feeds the model from notifications, the delegate paints its roles, and a click on a hit
 * opens the chat.
 */
#include "directory/MCContactMainSearchVC.h"

#include "directory/MCAvatarCache.h"
#include "shell/AppNotifications.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QHash>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using corvanel::Dispatch;

namespace {

constexpr int kRowHeight = 40;
constexpr int kAvatarSide = 30;

QImage placeholderAvatar()
{
    static const QImage image = ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person.png"));
    return image;
}

MCContactSearchModel::Row hitRow(MCContactSearchModel::Kind kind, const QString& name, const QString& key)
{
    MCContactSearchModel::Row row;
    row.kind = kind;
    row.name = name;
    const QPair<int, int> range = MCContactSearchModel::highlightRange(name, key);
    row.highlightStart = range.first;
    row.highlightLength = range.second;
    return row;
}

} // namespace

// ---- the model --------------------------------------------------------------------------------

MCContactSearchModel::MCContactSearchModel(QObject* parent)
    : QAbstractListModel(parent)
{
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, &MCContactSearchModel::refreshAvatar);
}

// Finds the first occurrence, ignoring case: key "li" in "Alice" gives start 1 and length 2. An
// empty key or a name without the key gives -1 and 0, which the delegate takes as nothing to
// colour.
QPair<int, int> MCContactSearchModel::highlightRange(const QString& name, const QString& key)
{
    if (key.isEmpty()) {
        return { -1, 0 };
    }
    const qsizetype at = name.indexOf(key, 0, Qt::CaseInsensitive);
    return at < 0 ? QPair<int, int>(-1, 0) : QPair<int, int>(int(at), int(key.size()));
}

QList<MCContactSearchModel::Row> MCContactSearchModel::employRows(
    const QList<EmployEntityPtr>& employs, qsizetype from, qsizetype count, const QString& key)
{
    QList<Row> rows;
    // Clamped to the list: with 120 people, from 100 and count 50, end is 120 and 20 rows come
    // back. A count of 0 or less, or a start past the end, gives no rows.
    const qsizetype end = std::min(employs.size(), from + std::max<qsizetype>(0, count));
    if (from >= end) {
        return rows;
    }
    rows.reserve(end - from);
    // A short key matches much of the directory: each department's name is read once.
    QHash<QString, QString> deptDetails;
    for (qsizetype i = from; i < end; ++i) {
        const EmployEntityPtr& employ = employs.at(i);
        Row row = hitRow(Kind::Employ, employ->name(), key);
        // Both parts make up the key, so people share a cached text only when id and stored name
        // both agree; the line break keeps the two parts apart.
        const QString deptKey = employ->deptId() + QLatin1Char('\n') + employ->storedDeptName();
        auto detail = deptDetails.find(deptKey);
        if (detail == deptDetails.end()) {
            detail = deptDetails.insert(deptKey, QStringLiteral(" (%1)").arg(employ->deptName()));
        }
        row.detail = *detail;
        row.photoURL = employ->url4Avatar();
        row.employId = employ->employId();
        rows.append(std::move(row));
    }
    return rows;
}

// Runs on a background thread when called from search, so it works on its own Answer and reads no
// model member. The order of the three searches is the order of the sections. rowLimit holds back
// directory people alone; contacts and groups are built in full.
MCContactSearchModel::Answer MCContactSearchModel::buildAnswer(const QString& key, int rowLimit)
{
    Answer answer;
    QList<Row>& rows = answer.rows;
    const auto section = [&rows](const QString& title) {
        Row head;
        head.kind = Kind::Section;
        head.name = title;
        rows.append(std::move(head));
    };

    const QList<C2ContactGroupMemberPtr> members = C2ContactGroupBiz::searchWithKey(key);
    for (const C2ContactGroupMemberPtr& member : members) {
        const EmployEntityPtr employ = member->employ();
        if (!employ) {
            continue;
        }
        // The heading waits for the first usable member, because members without an employee are
        // skipped and could leave a heading over nothing. rows.isEmpty() serves as the test since
        // this section comes first.
        if (rows.isEmpty()) {
            section(tr("联系人"));
        }
        Row row = hitRow(Kind::ContactMember, member->name(), key);
        row.detail = QStringLiteral(" (%1)").arg(employ->deptName());
        row.photoURL = employ->url4Avatar();
        row.employId = employ->employId();
        rows.append(std::move(row));
    }
    const QList<ChatGroupEntityPtr> groups = MCGroupBiz::searchWithKey(key);
    if (!groups.isEmpty()) {
        section(tr("群组"));
    }
    for (const ChatGroupEntityPtr& group : groups) {
        Row row = hitRow(Kind::Group, group->name(), key);
        row.detail = QStringLiteral(" (%1%2)").arg(group->memberCount()).arg(MCContactSearchModel::tr("人"));
        row.photoURL = group->groupIcon();
        row.groupId = group->groupId();
        rows.append(std::move(row));
    }
    // The full list goes along in the answer, so later pages can be built without searching again.
    answer.employs = C2Biz::searchWithKey(key);
    if (!answer.employs.isEmpty()) {
        section(tr("企业通讯录"));
        // Only what the first page shows; a one-letter key can match the whole directory.
        const qsizetype room = std::max<qsizetype>(0, qsizetype(rowLimit) - rows.size());
        rows.append(employRows(answer.employs, 0, room, key));
        answer.employsBuilt = std::min(answer.employs.size(), room);
    }
    return answer;
}

QList<MCContactSearchModel::Row> MCContactSearchModel::buildRows(const QString& key)
{
    return buildAnswer(key, std::numeric_limits<int>::max()).rows;
}

void MCContactSearchModel::search(const QString& key)
{
    m_keyword = key;
    // The number marks this search as the newest. m_generation is compared on the main thread,
    // while m_latest holds the same number for the workers, which must not reach into the model.
    const int generation = ++m_generation;
    m_latest->store(generation);
    if (key.isEmpty()) {
        // Cleared at once, without a worker; the raised generation also voids an answer still
        // under way.
        applyRows(generation, {});
        return;
    }
    // Until the answer comes the old rows stay, and an empty list shows no "nothing found" text.
    m_done = false;
    QPointer<QObject> guard(this);
    Dispatch::global([guard, generation, key, latest = m_latest] {
        // This test only saves work. A key typed after it is caught by the generation test in
        // applyAnswer.
        if (latest->load() != generation) {
            return; // a newer key is already on its way
        }
        Answer answer = buildAnswer(key);
        Dispatch::main(guard, [guard, generation, answer = std::move(answer)] {
            static_cast<MCContactSearchModel*>(guard.data())->applyAnswer(generation, answer);
        });
    });
}

void MCContactSearchModel::directoryChanged()
{
    // An answer with people stays as it is: searched again it would lose its scroll place.
    if (!m_keyword.isEmpty() && (!m_done || m_employs.isEmpty())) {
        search(m_keyword);
    }
}

void MCContactSearchModel::applyRows(int generation, const QList<Row>& rows)
{
    Answer answer;
    answer.rows = rows;
    applyAnswer(generation, answer);
}

void MCContactSearchModel::applyAnswer(int generation, const Answer& answer)
{
    if (generation != m_generation) {
        return; // a newer key is on its way
    }
    // Listeners of a change may ask for more rows; inserting inside the change would nest one
    // change in another, and a view asks again once it lays the rows out.
    m_changing = true;
    beginResetModel();
    m_rows = answer.rows;
    m_shown = std::min<int>(int(m_rows.size()), kRowsPerFetch);
    m_employs = answer.employs;
    m_employsBuilt = std::min(answer.employsBuilt, m_employs.size());
    m_building = false; // a page of an earlier answer is dropped when it comes
    m_wanted = false;
    endResetModel();
    m_changing = false;
    m_done = true;
    buildAhead();
    emit searched();
}

// Keeps about one page of spare rows behind the shown ones. It does nothing while a page is in
// work, when all people are built, or when the spare rows already fill a page. applyAnswer,
// applyPage and fetchMore end by calling it or nearly so, since each can change one of those
// conditions.
void MCContactSearchModel::buildAhead()
{
    if (m_building || m_employsBuilt >= m_employs.size() || m_rows.size() - m_shown >= kRowsPerFetch) {
        return;
    }
    m_building = true;
    const qsizetype from = m_employsBuilt;
    // Moved on when the page is ordered, not when it arrives, so the next page starts behind this
    // one. With 120 people, 40 built and pages of 50, the starts are 40 and 90.
    m_employsBuilt = std::min<qsizetype>(m_employs.size(), from + kRowsPerFetch);
    QPointer<QObject> guard(this);
    Dispatch::global([guard, generation = m_generation, latest = m_latest, employs = m_employs, from, key = m_keyword] {
        if (latest->load() != generation) {
            // m_building stays set here; the newer search's applyAnswer clears it.
            return;
        }
        QList<Row> page = employRows(employs, from, kRowsPerFetch, key);
        Dispatch::main(guard, [guard, generation, page = std::move(page)] {
            static_cast<MCContactSearchModel*>(guard.data())->applyPage(generation, page);
        });
    });
}

void MCContactSearchModel::applyPage(int generation, const QList<Row>& page)
{
    if (generation != m_generation || !m_building) {
        return;
    }
    m_building = false;
    // No insert signal is needed: rowCount goes by m_shown, so the view does not know these rows
    // until showMore.
    m_rows.append(page);
    // An earlier fetchMore found no built rows and left its request in m_wanted; it is met now.
    if (m_wanted) {
        m_wanted = false;
        showMore();
    }
    buildAhead();
}

int MCContactSearchModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max<int>(1, m_shown);
}

bool MCContactSearchModel::canFetchMore(const QModelIndex& parent) const
{
    // More can come from rows already built, a page in work or people not yet built.
    return !parent.isValid() && !m_changing && (m_shown < m_rows.size() || m_building || m_employsBuilt < m_employs.size());
}

void MCContactSearchModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) {
        return;
    }
    if (m_shown < m_rows.size()) {
        showMore();
    } else {
        m_wanted = true; // shown when its page is made
    }
    buildAhead();
}

void MCContactSearchModel::showMore()
{
    // With 50 rows shown, 70 built and pages of 50, more is 20 and rows 50 to 69 are inserted.
    const int more = std::min<int>(int(m_rows.size()) - m_shown, kRowsPerFetch);
    if (more <= 0) {
        return;
    }
    m_changing = true;
    beginInsertRows({}, m_shown, m_shown + more - 1);
    m_shown += more;
    endInsertRows();
    m_changing = false;
}

QVariant MCContactSearchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (m_rows.isEmpty()) {
        if (role == MCContactSearchRole::RowKind) {
            return int(Kind::NoData);
        }
        // The text waits for m_done so that it does not show while the first search runs; with an
        // empty key the row stays blank.
        return role == Qt::DisplayRole && m_done && !m_keyword.isEmpty() ? QVariant(tr("没有找到相关结果")) : QVariant();
    }
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case MCContactSearchRole::RowKind:
        return int(row.kind);
    case MCContactSearchRole::Detail:
        return row.detail;
    case MCContactSearchRole::HighlightStart:
        return row.highlightStart;
    case MCContactSearchRole::HighlightLength:
        return row.highlightLength;
    case MCContactSearchRole::PhotoURL:
        return row.photoURL;
    case MCContactSearchRole::Avatar:
        return row.kind == Kind::Section ? QVariant() : QVariant::fromValue(MCAvatarCache::instance().image(row.photoURL));
    case MCContactSearchRole::EmployId:
        return row.employId;
    case MCContactSearchRole::GroupId:
        return row.groupId;
    default:
        return {};
    }
}

Qt::ItemFlags MCContactSearchModel::flags(const QModelIndex& index) const
{
    // Clickable, never selected.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void MCContactSearchModel::refreshAvatar(const QUrl& url)
{
    // Stops at m_shown, since the views know no index for rows behind it.
    for (int i = 0; i < m_shown; ++i) {
        if (!url.isEmpty() && m_rows.at(i).photoURL == url && m_rows.at(i).kind != Kind::Section) {
            emit dataChanged(index(i), index(i), { MCContactSearchRole::Avatar });
        }
    }
}

// ---- the rows ---------------------------------------------------------------------------------

QSize MCContactSearchDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The width falls back to 200 when the option has no usable rectangle; the height is constant,
    // as setUniformItemSizes on the view requires.
    return { option.rect.width() > 0 ? option.rect.width() : 200, kRowHeight };
}

void MCContactSearchDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = MCContactSearchModel::Kind(index.data(MCContactSearchRole::RowKind).toInt());
    const QRect rect = option.rect;
    const QString name = index.data(Qt::DisplayRole).toString();
    const QColor primary = UICommon::colorWithHex(QStringLiteral("272727"));
    const QColor secondary = UICommon::colorWithHex(QStringLiteral("999999"));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (kind == MCContactSearchModel::Kind::Section || kind == MCContactSearchModel::Kind::NoData) {
        const bool section = kind == MCContactSearchModel::Kind::Section;
        if (section) {
            painter->fillRect(rect, UICommon::colorWithHex(QStringLiteral("F5F6F8")));
        }
        painter->setFont(UICommon::getThinFont(section ? 12 : 13));
        painter->setPen(secondary);
        painter->drawText(rect.adjusted(10, 0, -10, 0), Qt::AlignVCenter | (section ? Qt::AlignLeft : Qt::AlignHCenter),
            painter->fontMetrics().elidedText(name, Qt::ElideRight, rect.width() - 20));
        painter->restore();
        return;
    }

    if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(rect, UICommon::colorWithHex(QStringLiteral("F0F2F5")));
    }
    // The picture of this row's own URL only; the placeholder until it is here. Asked for as
    // this row's: a row scrolled past before its load started drops it.
    QImage avatar;
    {
        const MCAvatarCache::RowScope asking(option.widget, index);
        avatar = index.data(MCContactSearchRole::Avatar).value<QImage>();
    }
    if (avatar.isNull()) {
        avatar = placeholderAvatar();
    }
    // Centres the picture: in a row from y 0 to 39 the centre is 19, so the top is 19 - 15 + 1 =
    // 5, leaving 5 pixels above and below.
    const QRect avatarRect(rect.left() + 10, rect.center().y() - kAvatarSide / 2 + 1, kAvatarSide, kAvatarSide);
    QPainterPath circle;
    circle.addEllipse(avatarRect);
    // The inner save and restore take the round clip off again; otherwise it would cut away the
    // text as well.
    painter->save();
    painter->setClipPath(circle);
    painter->drawImage(avatarRect, avatar);
    painter->restore();

    // The name with its matched part in red, then the grey detail; cut at the right edge.
    const QFont font = UICommon::getThinFont(14);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const int start = index.data(MCContactSearchRole::HighlightStart).toInt();
    const int length = index.data(MCContactSearchRole::HighlightLength).toInt();
    struct Piece {
        QString text;
        QColor colour;
    };
    QList<Piece> pieces;
    // Key "li" in "Alice" gives the pieces A, li and ce. A start of -1 leaves the name in one
    // piece.
    if (start >= 0 && length > 0 && start + length <= name.size()) {
        pieces = { { name.left(start), primary }, { name.mid(start, length), UICommon::colorWithHex(QStringLiteral("FB4F4B")) },
            { name.mid(start + length), primary } };
    } else {
        pieces = { { name, primary } };
    }
    pieces.append({ index.data(MCContactSearchRole::Detail).toString(), secondary });
    int x = avatarRect.right() + 10;
    const int right = rect.right() - 10;
    for (const Piece& piece : pieces) {
        // A match at the very start of the name leaves an empty first piece, which is skipped
        // here.
        if (piece.text.isEmpty() || x >= right) {
            continue;
        }
        const QString shown = metrics.elidedText(piece.text, Qt::ElideRight, right - x);
        painter->setPen(piece.colour);
        painter->drawText(QRect(x, rect.top(), right - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        x += metrics.horizontalAdvance(shown);
        // A shortened piece has used up the width; stopping keeps the detail from following the
        // ellipsis.
        if (shown != piece.text) {
            break;
        }
    }
    painter->restore();
}

// ---- the pane ---------------------------------------------------------------------------------

MCContactMainSearchVC::MCContactMainSearchVC(QWidget* parent)
    : QWidget(parent)
    , m_tableView(new QListView)
    , m_model(new MCContactSearchModel(this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new MCContactSearchDelegate(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setUniformItemSizes(true);
    m_tableView->setMouseTracking(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);

    connect(m_tableView, &QListView::clicked, this, [this](const QModelIndex& index) { clickAtRow(index.row()); });
    // A notification without the keyword reads as an empty key and clears the list.
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyContactMainSearchKeywordChanged, this,
        [this](const corvanel::Notification& note) { m_model->search(note.userInfo.value(kNotifyKeyKeyword).toString()); });
    // A key typed before the directory came shows its people once it is in.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyDirectoryChanged, this, [this](const corvanel::Notification&) { m_model->directoryChanged(); });
}

MCContactMainSearchVC::~MCContactMainSearchVC()
{
    corvanel::logInfo(QStringLiteral("MCContactMainSearchVC [dealloc]"));
}

void MCContactMainSearchVC::clickAtRow(int row)
{
    const QList<MCContactSearchModel::Row> rows = m_model->rows();
    // The "nothing found" row has number 0 but no entry behind it, so a click on it ends here.
    if (row < 0 || row >= rows.size()) {
        return;
    }
    const MCContactSearchModel::Row& hit = rows.at(row);
    switch (hit.kind) {
    case MCContactSearchModel::Kind::Employ:
    // Contact members in the results have an employee behind them, as buildAnswer skips the
    // others, so employId leads to a private chat for both kinds.
    case MCContactSearchModel::Kind::ContactMember:
        UICommon::startPrivateChatWithEmployId(hit.employId);
        break;
    case MCContactSearchModel::Kind::Group:
        UICommon::startGroupChatWithGroupId(hit.groupId);
        break;
    default:
        break;
    }
}
