/*
 * Shows the user's collected messages as a searchable list beside a detail column. The list loads
 * the messages from CLNCMBiz, keeps the whole set for when the search key is emptied again, and
 * hands the set or the search hits to the model, which turns them into rows for the delegate to
 * measure and paint. List and detail column don't call each other: a newly chosen row is posted as
 * a notification, and the home view answers by swapping the detail. A deletion travels the other
 * way, as the home view clears the detail and posts the notification that makes the list reload.
 */
#include "chat/MCCollectionHomeVC.h"

#include "chat/MCChatMediaCache.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCCollectionDetailVC.h"
#include "chat/MCListRowText.h"
#include "shell/AppNotifications.h"
#include "shell/IsolatedText.h"
#include "shell/UICommon.h"

#include <CLNCommon/DateUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNCMBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QMessageBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kNoDataHeight = 40;
constexpr int kSenderHeight = 40; // the sender strip on top of every row
constexpr int kContentLeft = 12;  // the content's inset on both sides

// The translation context is spelled out, so the model and the list view find their texts under
// the same one.
QString trText(const char* text)
{
    return QCoreApplication::translate("MCCollectionListVC", text);
}

} // namespace

// ---- model ---------------------------------------------------------------------------------------

MCCollectionListModel::MCCollectionListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// With no rows it still reports one, the placeholder that carries the "暂无收藏" text, so a reader of
// the model has to expect an index without a row behind it.
int MCCollectionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max(1, int(m_rows.size()));
}

QVariant MCCollectionListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    if (role == kRowRole) {
        // The pointer goes straight into m_rows and dies with the next setMessages(), so use it at
        // once and don't keep it. It is null for the placeholder, where at(0) would be out of
        // range.
        return QVariant::fromValue(m_rows.isEmpty() ? static_cast<const MCChatRow*>(nullptr) : &m_rows.at(index.row()));
    }
    if (role == Qt::DisplayRole && m_rows.isEmpty()) {
        return trText("暂无收藏");
    }
    return {};
}

Qt::ItemFlags MCCollectionListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // The placeholder stays enabled but can't be selected, so it doesn't take the highlight of a
    // real row.
    return m_rows.isEmpty() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Builds the new rows aside and swaps them in as a model reset. The reset drops the view's current
// index without a currentChanged signal, so a detail already open stays open while the list is
// reloaded or searched.
void MCCollectionListModel::setMessages(const QList<MCMessagePtr>& messages)
{
    QList<MCChatRow> rows;
    for (const MCMessagePtr& message : messages) {
        MCChatRow row = MCChatRow::fromMessage(message);
        // The sender as the record names it: an id the directory knows reads as the name.
        const EmployEntityPtr sender = C2Biz::findEmployByIdNullSafe(row.from);
        // An id without a directory entry, or with an entry whose name is empty, is shown as the
        // id itself.
        row.senderName = sender && !sender->name().isEmpty() ? sender->name() : row.from;
        if (!message->senderPic().isEmpty()) {
            row.avatarURL = QUrl(message->senderPic());
        }
        rows.append(std::move(row));
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// ---- cells ---------------------------------------------------------------------------------------

MCCollectionCellDelegate::MCCollectionCellDelegate(MCChatMediaCache* media, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_media(media)
{
}

// The height has to leave room for what paint() draws for the same kind: the 40 px sender strip,
// the content and 10 px below it. A change to the measures there needs a matching one here.
int MCCollectionCellDelegate::rowHeight(const MCChatRow* row, int width)
{
    if (!row) {
        return kNoDataHeight;
    }
    switch (row->mimeType) {
    case 0:
    case 9:
        // A text 30.4 px high gives 110.4, rounded up to 111; one of 5 px gives 85 and is lifted
        // to the minimum of 88. The text is measured at the width less both insets, as paint()
        // draws it, since another width would wrap it differently.
        return int(std::ceil(std::max(MCListRowText(*row, width - 2 * kContentLeft).height() + 80, 88.0)));
    case 1:
    case 16:
        // A thumbnail 100 px high makes a row of 170; paint() sets it 10 px above the bottom, so
        // it starts at 60, which is 20 px below the sender strip.
        return int(std::ceil(std::max(MCChatRules::thumbSize(*row).height() + 70, 70.0)));
    case 2:
    case 7:
    case 11:
        return 140;
    case 8:
        return 180;
    default:
        return 20;
    }
}

QSize MCCollectionCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* row = index.data(MCCollectionListModel::kRowRole).value<const MCChatRow*>();
    const int width = MCListRowText::rowWidth(option, 250);
    return { width, rowHeight(row, width) };
}

void MCCollectionCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* row = index.data(MCCollectionListModel::kRowRole).value<const MCChatRow*>();
    // The view uses one painter for its rows, so each early return below has to restore it too, or
    // the shifted origin and the pens would carry over to the next row.
    painter->save();
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, UICommon::colorWithHex(QStringLiteral("E6F1FF")));
    }
    // From here on coordinates count from the cell's corner. The selection fill comes before this
    // because option.rect is in the view's coordinates.
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    const QSize cell = option.rect.size();
    if (!row) {
        painter->setPen(UICommon::colorWithHex(QStringLiteral("999999")));
        painter->drawText(QRect(QPoint(0, 0), cell), Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    const QSet<qint64> drawn { 0, 1, 2, 7, 9, 11, 16 };
    // Kinds outside the set stay blank apart from the selection fill: no sender strip, no content
    // and no separator line.
    if (!drawn.contains(row->mimeType)) {
        painter->restore();
        return;
    }
    // Sender strip: a round picture, the name and the day.
    const QRectF avatar(12, 10, 24, 24);
    painter->setPen(Qt::NoPen);
    painter->setBrush(UICommon::colorWithHex(QStringLiteral("C9D6E8")));
    painter->drawEllipse(avatar);
    painter->setPen(Qt::white);
    painter->drawText(avatar, Qt::AlignCenter, UICommon::shortName4FullName(row->senderName).left(1));
    QFont nameFont;
    nameFont.setPixelSize(13);
    painter->setFont(nameFont);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("333333")));
    const QString day = DateUtil::humanReadOnlyDate(row->serverTime);
    // The day takes its measured width and the name gets what is left. In a cell 250 wide with a
    // dayWidth of 44, the name has 250 - 56 - 44 = 150 px, from 44 to 194, and the day runs from
    // 194 to 238, 12 px from the edge.
    const double dayWidth = QFontMetricsF(nameFont).horizontalAdvance(day) + 4;
    const QRectF nameRect(44, 10, cell.width() - 56 - dayWidth, 24);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(nameFont).elidedText(IsolatedText::isolated(row->senderName), Qt::ElideRight, nameRect.width()));
    painter->setPen(UICommon::colorWithHex(QStringLiteral("999999")));
    painter->drawText(QRectF(cell.width() - 12 - dayWidth, 10, dayWidth, 24), Qt::AlignRight | Qt::AlignVCenter, day);

    const QColor cardFill = UICommon::colorWithHex(QStringLiteral("F2F2F2"));
    const QColor cardBorder = UICommon::colorWithHex(QStringLiteral("E8E8E8"));
    // A cell of 250 x 110 leaves a content area of 226 x 60.
    const QRectF content(kContentLeft, kSenderHeight, cell.width() - 2.0 * kContentLeft, cell.height() - kSenderHeight - 10.0);
    const auto drawCard = [&](const QRectF& rect) {
        painter->setPen(cardBorder);
        painter->setBrush(cardFill);
        painter->drawRect(rect);
        painter->setBrush(Qt::NoBrush);
    };
    // Back to the default font after the 13 px one of the sender strip. The file name below is
    // elided by the metrics of QFont(), so drawing it in another font would cut it at the wrong
    // place.
    painter->setFont(QFont());
    switch (row->mimeType) {
    case 0:
    case 9:
        MCListRowText(*row, content.width()).draw(painter, content.topLeft(), Qt::black, content.height());
        break;
    case 1:
    case 16: {
        const QSizeF size = MCChatRules::thumbSize(*row);
        QRectF rect(12, cell.height() - 10 - size.height(), size.width(), size.height());
        const MCPictureFit fit = drawnFit(*painter, rect.size(), Qt::KeepAspectRatio);
        // A null image is not an error here: a plain box is drawn in its place, and the cache's
        // changed signal repaints the viewport later.
        const QImage image = row->mimeType == 1 ? m_media->picture(*row, fit) : m_media->preview(*row, fit);
        if (image.isNull()) {
            painter->fillRect(rect, cardFill);
            if (row->mimeType == 1 && m_media->pictureTooLarge(row->msgId)) {
                drawTooLargeToShow(*painter, rect);
            }
        } else {
            // The box comes from the declared size; the picture may be of another shape, so it
            // is fitted inside, proportions kept, and centred rather than stretched.
            const QSizeF fitted = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
            // An image of 200 x 100 in a box of 100 x 80 is drawn at 100 x 50, with 15 px free
            // above and below. rect shrinks to the picture, so a video's length further down sits
            // in the picture's corner and not in the box's.
            rect = QRectF(rect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(rect, image);
            painter->restore();
        }
        if (row->mimeType == 16) {
            painter->setPen(Qt::white);
            painter->drawText(rect.adjusted(4, 4, -4, -4), Qt::AlignRight | Qt::AlignBottom,
                MCCollectionFormat::videoLength(row->duration));
        }
        break;
    }
    case 2: {
        // The strip is 200 px wide at most and gives way in a narrower cell.
        const QRectF strip(content.left(), content.top() + 10, std::min(200.0, content.width()), 42);
        drawCard(strip);
        painter->setPen(UICommon::colorWithHex(QStringLiteral("666666")));
        // The fraction is cut off, not rounded: 7.9 s reads 7''.
        painter->drawText(strip.adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1''").arg(int(row->duration)));
        break;
    }
    case 7: {
        drawCard(content);
        painter->setPen(Qt::black);
        // The 70 px kept free on the right hold the cover, which spans 62 to 10 px from the card's
        // edge, and a gap of 8 px before it.
        painter->drawText(content.adjusted(10, 8, -70, -8), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, row->title);
        const QRectF coverRect(content.right() - 62, content.center().y() - 26, 52, 52);
        // Unlike the pictures above, the cover fills its 52 px square whatever its proportions
        // are.
        const QImage cover = m_media->preview(*row, drawnFit(*painter, coverRect.size(), Qt::IgnoreAspectRatio));
        if (!cover.isNull()) {
            painter->drawImage(coverRect, cover);
        }
        break;
    }
    case 11: {
        drawCard(content);
        const QImage icon = UICommon::imageNamed(row->fileIcon).toImage();
        if (!icon.isNull()) {
            painter->drawImage(QRectF(content.left() + 10, content.center().y() - 20, 40, 40), icon);
        }
        const QRectF text = content.adjusted(60, 10, -10, -10);
        painter->setPen(Qt::black);
        // Cutting a long name in the middle keeps its start and its ending, with the file
        // extension, readable.
        painter->drawText(QRectF(text.left(), text.top(), text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(QFont()).elidedText(row->fileName, Qt::ElideMiddle, text.width()));
        painter->setPen(UICommon::colorWithHex(QStringLiteral("888888")));
        painter->drawText(QRectF(text.left(), text.bottom() - 22, text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter, row->fileSize);
        break;
    }
    default:
        break;
    }
    // The separator is thinner on dense screens: at a screenScale of 2 it is half a unit high.
    painter->fillRect(QRectF(0, cell.height() - 1.0 / UICommon::screenScale(), cell.width(), 1.0 / UICommon::screenScale()),
        UICommon::colorWithHex(QStringLiteral("F0F0F0")));
    painter->restore();
}

// ---- list ----------------------------------------------------------------------------------------

MCCollectionListVC::MCCollectionListVC(QWidget* parent)
    : QWidget(parent)
    , m_model(new MCCollectionListModel(this))
    , m_media(new MCChatMediaCache(this))
    , m_search(new QLineEdit(this))
    , m_table(new MCTextRowsListView(this))
    , m_loading(new QLabel(trText("加载中…"), this))
{
    setObjectName(QStringLiteral("MCCollectionListVC"));
    // A plain QWidget subclass doesn't paint a style sheet's background without this attribute.
    // The sheet selects by object name, so the border and background don't spread to the child
    // widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCCollectionListVC { background: white; border-right: 1px solid #E8E8E8; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(8);
    m_search->setPlaceholderText(trText("搜索"));
    m_search->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 0, 10, 0);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new MCCollectionCellDelegate(m_media, m_table));
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setFrameShape(QFrame::NoFrame);
    // Row heights depend on the width through the wrapped text, so the rows have to be laid out
    // again when the view is resized.
    m_table->setResizeMode(QListView::Adjust);
    layout->addWidget(m_table, 1);
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setStyleSheet(QStringLiteral("background: white; color: #999999;"));
    m_loading->hide();

    connect(m_search, &QLineEdit::textChanged, this, &MCCollectionListVC::searchKeyChanged);
    // The delegate draws what the cache has at that moment; this repaint brings in pictures that
    // arrive afterwards.
    connect(m_media, &MCChatMediaCache::changed, m_table->viewport(), qOverload<>(&QWidget::update));
    // Following the current index covers the mouse and the keyboard alike. The connection has to
    // come after setModel(), which gives the view a new selection model. The placeholder has a
    // null row and posts nothing.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        const auto* row = current.data(MCCollectionListModel::kRowRole).value<const MCChatRow*>();
        if (row && row->message) {
            corvanel::NotificationCenter::defaultCenter().post(
                kNotifyCollectionListClickAtMsg, { { kNotifyKeyChatMessage, QVariant::fromValue(row->message) } });
        }
    });
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyMyCollectionWillAppear, this, [this](const corvanel::Notification&) {
        // Without the blocker, clearing the field would run searchKeyChanged() and put the old
        // collections back just before the reload. As it is, the present rows stay until the
        // answer comes.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
        m_search->clearFocus();
        load();
    });
    load();
}

MCCollectionListVC::~MCCollectionListVC()
{
    corvanel::logInfo(QStringLiteral("MCCollectionListVC [dealloc]"));
    // The observer's lambda captures this, so it must not outlive the view.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

void MCCollectionListVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The loading label is in no layout, so it has to be moved along with the table it covers.
    m_loading->setGeometry(m_table->geometry());
}

// Covers the table with the loading label and asks for the collections; the answer comes to the
// block. Loads may overlap, and the last one started decides what the list shows.
void MCCollectionListVC::load()
{
    m_loading->setGeometry(m_table->geometry());
    m_loading->show();
    m_loading->raise();
    // If load 2 starts before load 1 has answered, m_request is 2 and the answer carrying 1 is
    // dropped, even a failed one. The label then stays up until load 2 answers.
    const quint64 request = ++m_request;
    QPointer<MCCollectionListVC> self(this);
    CLNCMBiz::loadRemoteCollectionsWithBlock([self, request](bool success, const QString& failure, const QList<MCMessagePtr>& messages) {
        // The view may be gone by the time the answer arrives, so self has to be tested before
        // m_request is read through it.
        if (!self || request != self->m_request) {
            return; // a later load answers for the list
        }
        self->m_loading->hide();
        // After a failure the rows and m_collections stay as they were, so the list from the last
        // good load remains usable.
        if (!success) {
            UICommon::showError(failure.isEmpty() ? trText("哎呀呀,网络通讯失败了,请稍候再试") : failure);
            return;
        }
        // Kept even while a search is on, so that emptying the field later shows the new set.
        self->m_collections = messages;
        if (self->m_search->text().isEmpty()) {
            self->m_model->setMessages(messages);
        } else {
            // A key typed while the load was under way still holds, so the search is run again
            // instead of showing the full list over it.
            self->searchKeyChanged(self->m_search->text());
        }
    });
}

// An empty key brings back the set of the last good load without a new request. Other keys are
// looked up by CLNCMBiz, not by filtering m_collections, and a search that returns no value shows
// as an empty list, that is, the placeholder.
void MCCollectionListVC::searchKeyChanged(const QString& keyword)
{
    if (keyword.isEmpty()) {
        m_model->setMessages(m_collections);
        return;
    }
    m_model->setMessages(CLNCMBiz::searchWithKeyword(keyword).value_or(QList<MCMessagePtr>()));
}

// ---- home ----------------------------------------------------------------------------------------

MCCollectionHomeVC::MCCollectionHomeVC(QWidget* parent)
    : QWidget(parent)
    , m_list(new MCCollectionListVC(this))
    , m_detailColumn(new QWidget(this))
{
    setObjectName(QStringLiteral("MCCollectionHomeVC"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    m_list->setMinimumWidth(200);
    m_list->setMaximumWidth(300);
    split->addWidget(m_list);
    split->addWidget(m_detailColumn);
    // Extra width goes to the detail column; the list starts at 250 and can be dragged between 200
    // and 300.
    split->setStretchFactor(1, 1);
    split->setSizes({ 250, 600 });
    layout->addWidget(split);
    // showCollection() adds its view through this column's layout, so the layout has to exist
    // before the observers below can fire.
    auto* detailLayout = new QVBoxLayout(m_detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);

    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyCollectionListClickAtMsg, this, [this](const corvanel::Notification& note) {
        showCollection(note.userInfo.value(kNotifyKeyChatMessage).value<MCMessagePtr>());
    });
    center.observe(kNotifyCollectionListClearSelection, this, [this](const corvanel::Notification&) { clearDetail(); });
    center.observe(kNotifyMsgListClearSelection, this, [this](const corvanel::Notification&) { clearDetail(); });
    // The list observes the notification posted here: it empties its search field and loads again,
    // which takes the deleted entry out of its rows.
    center.observe(kNotifyCollectionDeleted, this, [this](const corvanel::Notification&) {
        clearDetail();
        corvanel::NotificationCenter::defaultCenter().post(kNotifyMyCollectionWillAppear);
    });
}

MCCollectionHomeVC::~MCCollectionHomeVC()
{
    corvanel::logInfo(QStringLiteral("MCCollectionHomeVC [dealloc]"));
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

// A null message leaves the present detail in place. Otherwise the old one is cleared first, so
// the column shows one detail at a time.
void MCCollectionHomeVC::showCollection(const MCMessagePtr& message)
{
    if (!message) {
        return;
    }
    clearDetail();
    m_detail = new MCCollectionDetailOutterVC(message, m_detailColumn);
    m_detailColumn->layout()->addWidget(m_detail);
    m_detail->show();
}

// Several notifications lead here, so it may run with nothing to clear; setting m_detail to null
// makes a repeated call harmless. The view is hidden at once but deleted later, from the event
// loop, so that code of the detail still on the call stack can finish.
void MCCollectionHomeVC::clearDetail()
{
    if (m_detail) {
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
}
