/*
 * Turns a keyword into a list of hits, and a chosen hit into a selected conversation. The keyword
 * arrives by notification, a worker runs the lookups into a plain MCSearchResult, and the GUI
 * thread hands that to the model, whose roles the delegate reads while painting. A generation
 * counter ties an answer to the search that produced it, so a late one is dropped. The keyboard
 * row is held twice, in the view for moving and opening and in the delegate for drawing, and both
 * have to be set together. Mouse and keyboard both end in clickAtTableViewRow, which posts the
 * conversation id.
 */
#include "chat/MCMsgMainSearchVC.h"

#include "chat/MCChatSendRules.h"
#include "directory/MCAvatarCache.h"
#include "shell/AppNotifications.h"
#include "shell/ImageUtil.h"
#include "shell/IsolatedText.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Notifications.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Copies what a row needs out of the message, so that painting later works on plain values. A text
// body gives its own text, another kind of body its description, and a message without a body
// leaves the text empty.
MCSearchHit hitOfMessage(const MCMessagePtr& message, MCSearchHit::Kind kind)
{
    MCSearchHit hit;
    hit.kind = kind;
    hit.name = message->searchDisplayName();
    if (const auto text = message->bodyAs<MCTextMessageBody>()) {
        hit.text = text->stringText();
        // A text without an '@' holds no mention, so the lookup of names is spared and the list
        // stays empty.
        if (hit.text.contains(QLatin1Char('@'))) {
            hit.mentionNames = MCChatRow::mentionNamesOf(message->chatType(), message->from(), message->to(), nullptr, text->mentions());
        }
    } else if (const MCMessageBodyPtr body = message->body()) {
        hit.text = body->description();
    }
    hit.imageURL = message->searchDisplayImageURL();
    hit.conversationId = message->conversationIdFromMessage();
    return hit;
}

// The three searches; run off the GUI thread.
MCSearchResult runSearch(const QString& keyword)
{
    // Runs on the worker, so it touches no member of the view: all it finds goes into this local
    // value, which is handed over whole.
    MCSearchResult result;
    result.keyword = keyword;
    for (const MCMessagePtr& message : MCChatBiz::searchMsg4Chat(keyword, true)) {
        result.chat.append(hitOfMessage(message, MCSearchHit::Kind::Chat));
    }
    for (const EmployEntityPtr& employ : C2Biz::searchWithKey(keyword)) {
        MCSearchHit hit;
        hit.kind = MCSearchHit::Kind::Employ;
        hit.name = employ->name();
        // The suffix brings its own leading space because paint draws it right where the name
        // ends.
        hit.suffix = QStringLiteral(" (%1)").arg(employ->deptName());
        hit.imageURL = employ->url4Avatar();
        hit.employId = employ->employId();
        result.contact.append(hit);
    }
    for (const ChatGroupEntityPtr& group : MCGroupBiz::searchWithKey(keyword)) {
        MCSearchHit hit;
        hit.kind = MCSearchHit::Kind::Group;
        hit.name = group->name();
        hit.suffix = QStringLiteral(" (%1%2)").arg(group->memberCount()).arg(
            QCoreApplication::translate("MCMsgMainSearchVC", "人"));
        hit.imageURL = group->groupIcon();
        hit.groupId = group->groupId();
        result.contact.append(hit);
    }
    for (const MCMessagePtr& message : MCChatBiz::searchMsg4System(keyword, true)) {
        result.system.append(hitOfMessage(message, MCSearchHit::Kind::System));
    }
    return result;
}

// Where each character of `text` stands in `shown`, the same text with isolate controls put
// in or taken out; -1 for a control taken out.
QList<qsizetype> positionsIn(const QString& text, const QString& shown)
{
    // For "ab" shown as mark, a, b, mark the answer is 1, 2. A character without a counterpart
    // keeps -1 and leaves j where it is, so the next character is compared with the same place.
    QList<qsizetype> at(text.size(), -1);
    qsizetype j = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The inequality matters: a control that `text` holds itself is matched below and not
        // skipped as one put in.
        while (j < shown.size() && shown.at(j) != text.at(i) && IsolatedText::isIsolateControl(shown.at(j))) {
            ++j; // a mark put in
        }
        if (j < shown.size() && shown.at(j) == text.at(i)) {
            at[i] = j++;
        }
    }
    return at;
}

// Draws one line of plain text with the first case-insensitive occurrence of the keyword in
// `strong`, cut with an ellipsis to the rectangle; answers the width used. The line is laid
// out as one text, names isolated as wholes (the name of a row, each "@name" of a message
// text), and the keyword is coloured where it lands: drawn in pieces, a name cut by the
// keyword read as two names, and a direction control in it reordered the pieces.
int drawHighlighted(QPainter* painter, const QRect& rect, const QString& text, const QString& keyword,
    const QColor& normal, const QColor& strong, std::optional<QStringList> mentionNames)
{
    const QFontMetrics metrics(painter->font());
    // The plain text is cut first and isolated afterwards, so the cut cannot separate an opening
    // mark from its closing one. The price is that keywordAt counts in `line`, not in `shown`, and
    // has to go through positionsIn.
    const MCMsgSearchDelegate::ShownLine cut = MCMsgSearchDelegate::shownLine(text, keyword, metrics, rect.width());
    const QString& line = cut.text;
    const QString shown = mentionNames ? MCChatMention::isolatedMentions(line, *mentionNames) : IsolatedText::isolated(line);
    QTextLayout layout(shown, painter->font(), painter->device());
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::NoWrap);
    // With the base direction fixed, the line starts at the left whatever script its first letter
    // belongs to. Callers rely on that when they draw a suffix after the width used.
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    const qsizetype at = cut.keywordAt;
    if (at >= 0) {
        const QList<qsizetype> positions = positionsIn(line, shown);
        // The range starts out reversed, so it stays empty if no keyword character is found in
        // `shown`. Otherwise it runs from the lowest to the highest place found, including marks
        // that fall between them.
        qsizetype from = shown.size();
        qsizetype to = 0;
        for (qsizetype i = at; i < at + cut.keywordLength; ++i) {
            if (positions.at(i) >= 0) {
                from = std::min(from, positions.at(i));
                to = std::max(to, positions.at(i) + 1);
            }
        }
        if (from < to) {
            QTextLayout::FormatRange highlight;
            highlight.start = int(from);
            highlight.length = int(to - from);
            highlight.format.setForeground(strong);
            layout.setFormats({ highlight });
        }
    }
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setLineWidth(rect.width());
    layout.endLayout();
    // The line was cut to the width already; nothing is clipped, so no descender is lost.
    painter->save();
    painter->setPen(normal);
    layout.draw(painter, QPointF(rect.left(), rect.top() + (rect.height() - textLine.height()) / 2));
    painter->restore();
    // Rounded up, so that what the caller draws next does not start on the last fraction of a
    // pixel of this line.
    return int(std::ceil(textLine.naturalTextWidth()));
}

// While the cache has no image for the address, a placeholder stands in, loaded on first need and
// then kept. The view repaints when the cache reports a load, which calls this again and gives the
// real image its chance.
QPixmap roundAvatar(const QUrl& url, int side)
{
    QImage image = MCAvatarCache::instance().image(url);
    if (image.isNull()) {
        static const QImage placeholder = ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person.png"));
        image = placeholder;
    }
    return MCAvatarCache::instance().round(image, side, 1.0);
}

} // namespace

// ---- delegate -------------------------------------------------------------------------------

QSize MCMsgSearchDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height does not depend on the row, which the view's uniform item sizes require. An
    // option without a width falls back to 250 px.
    return { option.rect.width() > 0 ? option.rect.width() : 250, kRowHeight };
}

MCMsgSearchDelegate::ShownLine MCMsgSearchDelegate::shownLine(const QString& text, const QString& keyword,
    const QFontMetrics& metrics, int width)
{
    // A line break is swapped for one space, not removed, so positions in `flat` are also
    // positions in `text`.
    const QString flat = QString(text).replace(u'\n', u' ');
    ShownLine shown;
    shown.text = metrics.elidedText(flat, Qt::ElideRight, width);
    const qsizetype at = keyword.isEmpty() ? -1 : flat.indexOf(keyword, 0, Qt::CaseInsensitive);
    if (at < 0) {
        return shown;
    }
    const QChar ellipsis(0x2026);
    // The cut keeps the start of the text; what it keeps of it, before its ellipsis.
    const qsizetype kept = shown.text == flat ? flat.size()
        : shown.text.endsWith(ellipsis)     ? shown.text.size() - 1
                                            : shown.text.size();
    // With 30 characters kept, a keyword of 5 at position 10 ends at 15 and the first cut will do.
    // At position 28 it would end at 33, so the line is built again further on.
    if (at + keyword.size() <= kept) {
        shown.keywordAt = at;
        shown.keywordLength = keyword.size();
        return shown;
    }
    // A little of what comes before the keyword, whole characters, starting after a space where
    // one is near so no word is cut at the front.
    const int context = width / 4;
    // Walks back from the keyword one grapheme at a time, so a letter is not parted from its
    // combining marks. It stops at the start of the text or once the context is wider than a
    // quarter of the line, 50 px of 200.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, flat);
    qsizetype start = at;
    characters.setPosition(at);
    for (qsizetype before = characters.toPreviousBoundary(); before >= 0; before = characters.toPreviousBoundary()) {
        if (metrics.horizontalAdvance(QStringView(flat).mid(before, at - before).toString()) > context) {
            break;
        }
        start = before;
    }
    const qsizetype space = flat.indexOf(QLatin1Char(' '), start);
    // In "quarterly report budget" with the keyword at 17, a start at 4 moves past the space at 9
    // to 10, and the line reads "…report budget". With no space before the keyword the start stays
    // inside the word, since moving it further would lose the keyword.
    if (start > 0 && flat.at(start - 1) != QLatin1Char(' ') && space >= 0 && space < at) {
        start = space + 1;
    }
    shown.text = metrics.elidedText(QString(ellipsis) + flat.mid(start), Qt::ElideRight, width);
    // The text may end in an ellipsis of its own. The last one counts as the cut's only when the
    // line is also shorter than the front ellipsis plus all that remained.
    const qsizetype keptNow = shown.text.endsWith(ellipsis) && shown.text.size() < flat.size() - start + 1
        ? shown.text.size() - 1
        : shown.text.size();
    // The 1 is the ellipsis in front: with a start of 10 and the keyword at 17 it now stands at 8.
    // If 11 characters are kept, 3 of the 6 letters of "budget" are coloured; a cut before the
    // keyword gives a negative number, clamped to 0 and reported as not shown.
    shown.keywordAt = 1 + at - start;
    shown.keywordLength = std::clamp<qsizetype>(keptNow - shown.keywordAt, 0, keyword.size());
    if (shown.keywordLength == 0) {
        shown.keywordAt = -1;
    }
    return shown;
}

// Used for drawing and for hit testing, so the two cannot drift apart. A 250 by 40 row at the
// origin gives 72 by 24 px at (169, 8); the header title ends 90 px before the right edge and
// stays clear of it.
QRect MCMsgSearchDelegate::expandRect(const QRect& row)
{
    return { row.right() - 80, row.top() + 8, 72, row.height() - 16 };
}

void MCMsgSearchDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = MCMsgSearchModel::RowKind(index.data(MCMsgSearchModel::KindRole).toInt());
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The keyboard row wins over the hover tint. Both ask for an entry, so a highlight number that
    // falls on a header or on the "no result" row colours nothing.
    painter->fillRect(rect, index.row() == m_highlightRow && kind == MCMsgSearchModel::RowKind::Entry
            ? UICommon::colorWithHex(QStringLiteral("C9E6FB"))
            : (option.state & QStyle::State_MouseOver) && kind == MCMsgSearchModel::RowKind::Entry
            ? UICommon::colorWithHex(QStringLiteral("F0F2F5"))
            : QColor(Qt::white));
    const QColor dark = UICommon::colorWithHex(QStringLiteral("272727"));
    const QColor grey = UICommon::colorWithHex(QStringLiteral("999999"));
    const QColor red = UICommon::colorWithHex(QStringLiteral("FB4F4B"));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

    if (kind == MCMsgSearchModel::RowKind::NoData) {
        painter->setFont(UICommon::getThinFont(13));
        painter->setPen(grey);
        painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, index.data().toString());
        painter->restore();
        return;
    }
    if (kind == MCMsgSearchModel::RowKind::Header) {
        painter->setFont(UICommon::getThinFont(14));
        painter->setPen(grey);
        painter->drawText(rect.adjusted(12, 0, -90, 0), flags, index.data().toString());
        if (index.data(MCMsgSearchModel::ShowsExpandRole).toBool()) {
            painter->setPen(UICommon::colorWithHex(QStringLiteral("1A85FF")));
            const bool all = index.data(MCMsgSearchModel::DisplayAllRole).toBool();
            painter->drawText(expandRect(rect), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                all ? QCoreApplication::translate("MCMsgMainSearchVC", "收起")
                    : QCoreApplication::translate("MCMsgMainSearchVC", "显示全部"));
        }
        painter->restore();
        return;
    }

    const MCSearchHit hit = index.data(MCMsgSearchModel::HitRole).value<MCSearchHit>();
    const QString keyword = index.data(MCMsgSearchModel::KeywordRole).toString();
    constexpr int side = 28;
    painter->drawPixmap(QRect(rect.left() + 12, rect.center().y() - side / 2 + 1, side, side), roundAvatar(hit.imageURL, side));
    const int left = rect.left() + 12 + side + 8;
    const int width = rect.right() - 10 - left;
    if (hit.kind == MCSearchHit::Kind::Employ || hit.kind == MCSearchHit::Kind::Group) {
        painter->setFont(UICommon::getThinFont(14));
        const QFontMetrics metrics(painter->font());
        // The name comes first: a short suffix (a group's head count) keeps its room, a long one
        // (a department) takes what the name leaves.
        const int suffixWidth = metrics.horizontalAdvance(hit.suffix);
        // Of 300 px, a 60 px suffix is set aside and the name gets 240. One of 150 px is over a
        // third, so the name may take all 300 and the suffix is elided into what is left.
        const int reserved = suffixWidth <= width / 3 ? suffixWidth : 0;
        // Without a value for the mention names the whole text is isolated as one name. The
        // message branch below passes its list even when empty, so there the text is treated as
        // prose with mentions.
        const int used = drawHighlighted(painter, QRect(left, rect.top(), width - reserved, rect.height()), hit.name,
            keyword, dark, red, std::nullopt);
        painter->setPen(grey);
        painter->drawText(QRect(left + used, rect.top(), width - used, rect.height()), flags,
            metrics.elidedText(hit.suffix, Qt::ElideRight, width - used));
    } else {
        painter->setFont(UICommon::getThinFont(13));
        painter->setPen(dark);
        // Name and text share the 40 px row: the name takes 18 px from 2 down, the text 17 px from
        // 20 down.
        const QRect nameRect(left, rect.top() + 2, width, 18);
        painter->drawText(
            nameRect, flags, QFontMetrics(painter->font()).elidedText(IsolatedText::isolated(hit.name), Qt::ElideRight, width));
        painter->setFont(UICommon::getThinFont(12));
        drawHighlighted(painter, QRect(left, rect.top() + 20, width, 17), hit.text, keyword, grey, red, hit.mentionNames);
    }
    painter->restore();
}

// Acts on the release, not the press, and answers true so the view knows the event was used. A
// release elsewhere on the header goes on to the base class.
bool MCMsgSearchDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease && index.data(MCMsgSearchModel::ShowsExpandRole).toBool()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && expandRect(option.rect).contains(mouse->position().toPoint())) {
            emit expandClicked();
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- view -----------------------------------------------------------------------------------

MCMsgMainSearchVC::MCMsgMainSearchVC(QWidget* parent)
    : QWidget(parent)
    , m_model(new MCMsgSearchModel(this))
    , m_delegate(new MCMsgSearchDelegate(this))
    , m_list(new QListView(this))
    , m_generation(std::make_shared<int>(0))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection); // the keyboard row is drawn by the delegate
    // The list takes no keyboard focus; its keys come in through the notification observed below,
    // and handleKey's answer is not passed back to the sender.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { clickAtTableViewRow(index.row()); });
    connect(m_delegate, &MCMsgSearchDelegate::expandClicked, this, &MCMsgMainSearchVC::clickAtDisplayAll);
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this] { m_list->viewport()->update(); });

    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyMsgMainSearchKeywordChanged, this, [this](const corvanel::Notification& note) {
            searchWithKey(note.userInfo.value(kNotifyKeyKeyword).toString());
        });
    // A keyword typed before the directory came shows its people once it is in.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyDirectoryChanged, this, [this](const corvanel::Notification&) { directoryChanged(); });
    // Mentions drawn before the directory's names were in are drawn again with them.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyDirectoryNamesChanged, this, [this](const corvanel::Notification&) { m_list->viewport()->update(); });
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyUpAndDownKeyToMsgListSearchResult, this,
        [this](const corvanel::Notification& note) { handleKey(note.userInfo.value(kNotifyKeyKey).toInt()); });
}

MCMsgMainSearchVC::~MCMsgMainSearchVC() = default;

void MCMsgMainSearchVC::searchWithKey(const QString& keyword)
{
    // m_keyword is the last keyword asked for, even if its answer is still on the way, so a
    // repeated notification does not start the same search twice.
    if (keyword == m_keyword) {
        return;
    }
    m_keyword = keyword;
    if (keyword.isEmpty()) {
        // No search starts here, but the number still has to move on: otherwise an answer under
        // way would match it and fill the list just cleared.
        ++*m_generation;
        showResult({});
        return;
    }
    startSearch();
}

void MCMsgMainSearchVC::startSearch()
{
    const QString keyword = m_keyword;
    // Typing "an" and then "ann" starts searches 1 and 2. If 1 finishes last, it finds the counter
    // at 2 and is dropped. The counter is changed and compared on the GUI thread alone, so a plain
    // int is enough.
    const int generation = ++*m_generation;
    QPointer<QObject> guard(this);
    std::shared_ptr<int> current = m_generation;
    // The worker may outlive the view. It therefore works on its copy of the keyword, shares
    // ownership of the counter, and leaves members to the block sent to the main thread with the
    // guard.
    corvanel::Dispatch::global([guard, current, generation, keyword, this] {
        MCSearchResult result = runSearch(keyword);
        corvanel::Dispatch::main(guard, [this, current, generation, result = std::move(result)] {
            if (*current == generation) { // a newer keyword has been typed meanwhile
                showResult(result);
            }
        });
    });
}

void MCMsgMainSearchVC::directoryChanged()
{
    if (m_keyword.isEmpty()) {
        return;
    }
    const MCSearchResult& shown = m_model->result();
    // Groups share the contact list but do not count here: an answer with groups and no person is
    // searched again.
    const bool people = std::any_of(shown.contact.cbegin(), shown.contact.cend(),
        [](const MCSearchHit& hit) { return hit.kind == MCSearchHit::Kind::Employ; });
    // An answer with people stays as it is, and so does its keyboard row.
    if (shown.keyword != m_keyword || !people) {
        // This also overtakes a search still running, which may have read the directory before the
        // change.
        startSearch();
    }
}

void MCMsgMainSearchVC::showResult(const MCSearchResult& result)
{
    m_model->setResult(result);
    if (m_model->hasResult()) {
        // Row 0 is the header of the first section present, so with any result row 1 is its first
        // entry. The model must hold the new result by now, because the scrolling below checks the
        // row against it.
        doClickAtRow(1);
    } else {
        m_selectRow = -1;
        m_delegate->setHighlightRow(-1);
    }
    emit searchFinished();
}

bool MCMsgMainSearchVC::handleKey(int qtKey)
{
    corvanel::Logger::instance().diagnostic(QStringLiteral("会话页面搜索列表::keyDown key = %1").arg(qtKey));
    switch (qtKey) {
    case Qt::Key_Down:
        moveSelectRow(1);
        return true;
    case Qt::Key_Up:
        moveSelectRow(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return counts as used even when there is nothing to open.
        if (m_model->hasResult() && m_selectRow >= 0) {
            clickAtTableViewRow(m_selectRow);
        }
        return true;
    default:
        return false;
    }
}

void MCMsgMainSearchVC::moveSelectRow(int step)
{
    if (!m_model->hasResult()) {
        return;
    }
    const int count = m_model->rowCount();
    // Going past the end leads to 1, not 0, since row 0 is a header. With two chats and one
    // contact the rows are header, 1, 2, header, 4: Down from 4 gives 5 and wraps to 1.
    const auto wrap = [count](int t) {
        if (t < 0) {
            return count == 0 ? 0 : count - 1;
        }
        return t >= count ? 1 : t;
    };
    int target = wrap(m_selectRow + step);
    // One more step is enough, as a header is followed by at least one entry. In the same list
    // Down from 2 meets header 3 and lands on 4, and Up from 1 meets header 0 and wraps to 4.
    if (m_model->isHeader(target)) {
        target = wrap(target + step);
    }
    doClickAtRow(target);
}

// Moves the keyboard row and opens nothing, despite the name. The delegate just stores the number,
// so the viewport has to be told to repaint.
void MCMsgMainSearchVC::doClickAtRow(int row)
{
    m_selectRow = row;
    m_delegate->setHighlightRow(row);
    m_list->viewport()->update();
    if (row >= 0 && row < m_model->rowCount()) {
        m_list->scrollTo(m_model->index(row));
    }
}

void MCMsgMainSearchVC::clickAtDisplayAll()
{
    // Rows are renumbered by the model reset, so the kept number may now name another row or none.
    // Drawing and opening both look the row up afresh.
    m_model->setDisplayAll(!m_model->displayAll());
    // The recorded keyboard row keeps its number.
    m_delegate->setHighlightRow(m_selectRow);
}

void MCMsgMainSearchVC::clickAtTableViewRow(int row)
{
    // The pointer leads into the model's own result and holds until the next setResult. Headers
    // and the "no result" row give nullptr and end here, which matters because the list reports
    // clicks on them too.
    const MCSearchHit* hit = m_model->hitAt(row);
    if (!hit) {
        return;
    }
    QString conversationId;
    switch (hit->kind) {
    case MCSearchHit::Kind::Chat:
    case MCSearchHit::Kind::System:
        conversationId = hit->conversationId;
        break;
    case MCSearchHit::Kind::Employ:
        // Choosing oneself opens nothing, and no conversation is created for it.
        if (hit->employId == CLNCommonConfig::currentUserId()) {
            return;
        }
        conversationId = MCChatBiz::createOrUpdateConversationWithEmployId(hit->employId);
        break;
    case MCSearchHit::Kind::Group:
        conversationId = MCChatBiz::createOrUpdateConversationWithGroupId(hit->groupId);
        break;
    }
    // The id is a copy by now, so observers of this post may replace the result without pulling
    // `hit` from under this method. An empty id is not posted.
    if (!conversationId.isEmpty()) {
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyDialogSelectConversationById, {{kNotifyKeyConversationId, conversationId}});
    }
}
