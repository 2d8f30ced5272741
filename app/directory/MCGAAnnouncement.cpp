/*
 * Shows a group's announcements as cards in a popup list and lets those who manage the group
 * publish, edit and delete them. The list downloads into a model that keeps its own copies; a
 * delegate draws each copy and turns clicks into signals carrying the row, which the list answers.
 * The editor checks the text, has the pictures uploaded, and only then sends the announcement with
 * the addresses it was handed back. A save is announced by notifications, one of which makes an
 * open list download again, while a deletion takes its row out directly. Server answers arrive
 * later, so each callback holds a guarded pointer to its screen and stops once that is gone.
 */
#include "directory/MCGAAnnouncement.h"

#include "directory/MCAvatarCache.h"
#include "directory/MCGAUploadBarrier.h"
#include "directory/MCGroupRoles.h"
#include "directory/MCPicturePreview.h"
#include "shell/AppNotifications.h"
#include "shell/CachedImageLoader.h"
#include "shell/FNHUD.h"
#include "shell/ImageUtil.h"
#include "shell/IsolatedText.h"
#include "shell/OpenDialog.h"
#include "shell/PictureDecoder.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/CLNAnnounceBiz.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>
#include <platform/PictureFormat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using corvanel::NotificationCenter;

namespace {

// Space between a row's edge and its card, and between the card's edge and its text. layoutFor and
// sizeHint both subtract the two on each side and must keep doing so alike, or the body is
// measured at one width and drawn at another.
constexpr int kMargin = 12;
constexpr int kCardPadding = 12;
// The body text wraps at this width at the latest, however wide the window is; bodyHeight and
// layoutFor both apply the cap.
constexpr int kBodyWidth = 555;

NotificationCenter& center()
{
    return NotificationCenter::defaultCenter();
}

// A refused publish, edit or delete: when the user no longer manages the group, the screen's
// own words, and the screens showing the group follow it; else the server's text.
void explainAnnouncementRefusal(qint32 groupId, const QString& serverText, QObject* context, std::function<void(const QString&)> show)
{
    MCGroupRoles::explainRefusal(groupId, serverText, MCGroupRoles::managesGroup,
        QCoreApplication::translate("MCGAAnnoucementListVC", "只有群主或管理员可以管理群公告"), context,
        [show](const QString& text, const ChatGroupEntityPtr& fresh) {
            // `fresh` can be null; then only the text is shown. When it is set, the group goes out
            // first, so that observers such as the list's own can adjust their controls.
            if (fresh) {
                center().post(kNotifyGroupDetailChanged, { { kNotifyKeyGroup, QVariant::fromValue(fresh) } });
            }
            show(text);
        });
}

// The one font for measuring and for drawing: layoutFor takes text widths from it and bodyHeight
// the body's height, so paint must use the same one for the texts to fit their rectangles.
QFont thinFont()
{
    return UICommon::getThinFont(14);
}

// The scheme alone decides. An empty or relative address has no scheme and is turned down, as is a
// file address.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The height the body needs when wrapped at `width`, capped at kBodyWidth. The bound of 1e6 leaves
// the height practically free, and rounding up keeps the last line from losing a fraction of a
// pixel.
int bodyHeight(const QString& content, int width)
{
    return int(std::ceil(UICommon::text(content, QSizeF(std::min(width, kBodyWidth), 1e6), thinFont()).height()));
}

// Whether the file is of a format the decoder reads and its reader takes it: told by its first
// bytes, never by a reader the data chooses (a vector document is no picture).
bool readsAsPicture(const QString& path)
{
    // openRegular opens the file or refuses the path; a refused path counts as no picture.
    QFile file;
    if (!PictureDecoder::openRegular(path, file)) {
        return false;
    }
    // peek leaves the read position at the start, so the reader below still sees the whole file.
    const QByteArray format = corvanel::pictures::readerNameOf(file.peek(corvanel::pictures::kHeadBytes));
    QImageReader reader(&file, format);
    // Without this the reader could go by the content and choose another format than the one named
    // above.
    reader.setAutoDetectImageFormat(false);
    return !format.isEmpty() && reader.canRead();
}

// The picture kept at `side`, the largest it is drawn at.
QImage pictureOf(const QUrl& url, int side)
{
    // A picture the cache cannot hand over yet is drawn as the placeholder. In the list, the
    // cache's `loaded` signal later has the row drawn again with the real one.
    const QImage image = MCAvatarCache::instance().image(url, side);
    return image.isNull() ? ImageUtil::loadWithName(QStringLiteral("image_placeholder")) : image;
}

// The three texts go in with one arg call, which fills all places in a single pass: an author
// whose name contains "%2" does not disturb the rest. The date is in local time without the year,
// so 8 March reads 03-08.
QString footerOf(const CLNAnnouncement& announcement)
{
    return QStringLiteral("%1 %2 %3").arg(IsolatedText::isolated(announcement.author), MCGAAnnouncementModel::tr("发表于"),
        announcement.pubTime.toLocalTime().toString(QStringLiteral("MM-dd")));
}

// The window of `parent`'s frame, for centring a popup over it.
QRect parentFrame(QWidget* parent)
{
    // Without a parent the rectangle is null, which leaves the popup no frame to be centred over.
    return parent && parent->window() ? parent->window()->frameGeometry() : QRect();
}

// Wraps `content` in a popup window of the content's current size, so the screens call resize in
// their constructors before they get here. The window belongs to this function and is deleted as
// soon as createPopupWindow has returned it.
void runPopup(MCLogoutAutoCloseViewController* content, QWidget* parent)
{
    auto* helper = new MCPopupWindowHelper(content);
    content->setWindowHelper(helper);
    QWidget* window = helper->createPopupWindow(content->size(), content, parentFrame(parent));
    delete window;
}

// One chooser shared by all editors, made at first use. While it holds no function, the editor
// opens the file dialogue instead.
MCGAAnnoucementEditVC::ImageChooser& imageChooser()
{
    static MCGAAnnoucementEditVC::ImageChooser chooser;
    return chooser;
}

} // namespace

// ---- model ------------------------------------------------------------------------------------

MCGAAnnouncementModel::MCGAAnnouncementModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // The cache tells only the address that arrived, so each row is searched for it; several
    // announcements may show the same picture, and each of them is redrawn.
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this](const QUrl& url) {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i]->images.contains(url)) {
                emit dataChanged(index(i), index(i), { MCGARole::Images });
            }
        }
    });
}

// The flag shows only in the placeholder's text, so a list that has announcements needs no redraw.
// Index 0 is valid even without announcements because rowCount never goes below one.
void MCGAAnnouncementModel::setDownloading(bool downloading)
{
    m_downloading = downloading;
    if (m_rows.isEmpty()) {
        emit dataChanged(index(0), index(0));
    }
}

// Replaces the whole list. Null entries are skipped, so rows may number fewer than the entries
// handed in.
void MCGAAnnouncementModel::setAnnouncements(const QList<CLNAnnouncementPtr>& announcements)
{
    beginResetModel();
    m_rows.clear();
    for (const CLNAnnouncementPtr& announcement : announcements) {
        if (announcement) {
            // The list's own copies: the expansion state lives here only.
            auto copy = std::make_shared<CLNAnnouncement>(*announcement);
            // True only while no row has been added, so the first announcement kept starts open
            // and the others closed. For null, A, B the result is A open, B closed.
            copy->ui_expand = m_rows.isEmpty();
            m_rows.append(copy);
        }
    }
    endResetModel();
}

// Null for a row outside the list, which includes row 0 while only the placeholder shows. Callers
// test the result rather than the row.
CLNAnnouncementPtr MCGAAnnouncementModel::announcementAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row] : nullptr;
}

void MCGAAnnouncementModel::toggleExpanded(int row)
{
    if (const CLNAnnouncementPtr announcement = announcementAt(row)) {
        // The row's height changes with it: the view lays the rows out again.
        emit layoutAboutToBeChanged();
        // The order of the rows stays as it is, so no persistent index has to be moved between the
        // two layout signals.
        announcement->ui_expand = !announcement->ui_expand;
        emit layoutChanged();
        emit dataChanged(index(row), index(row));
    }
}

// Finds the row by pointer, not by content: `announcement` must be one this model handed out. If
// the list was downloaded anew in the meantime, its copies are new ones, the pointer is not found
// and nothing is removed.
void MCGAAnnouncementModel::removeAnnouncement(const CLNAnnouncementPtr& announcement)
{
    const int row = int(m_rows.indexOf(announcement));
    if (row < 0) {
        return;
    }
    if (m_rows.size() == 1) {
        // The last one goes: the placeholder row takes its place.
        beginResetModel();
        // Row count stays at one here, since the placeholder follows the last announcement. A row
        // removal would promise the view a count of zero, so the model is reset instead.
        m_rows.clear();
        endResetModel();
        return;
    }
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

// At least one row at the top level, for the placeholder. A valid parent is a row of the list, and
// rows have no children.
int MCGAAnnouncementModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max<int>(1, int(m_rows.size()));
}

QVariant MCGAAnnouncementModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    // Must come before the row lookup below: the placeholder has index row 0 but no entry in
    // m_rows.
    if (m_rows.isEmpty()) {
        if (role == MCGARole::Kind) {
            return int(MCGARowKind::Placeholder);
        }
        return role == Qt::DisplayRole ? (m_downloading ? tr("正在加载") : tr("没有群公告")) : QVariant();
    }
    const CLNAnnouncement& row = *m_rows[index.row()];
    switch (role) {
    case MCGARole::Kind:
        return int(MCGARowKind::Announcement);
    case Qt::DisplayRole:
    case MCGARole::Title:
        // Trimmed for show only; the editor takes the title from the announcement itself, with its
        // spaces.
        return row.title.trimmed();
    case MCGARole::Content:
        return row.content;
    case MCGARole::Footer:
        return footerOf(row);
    case MCGARole::Images:
        return QVariant::fromValue(row.images);
    case MCGARole::Expanded:
        return row.ui_expand;
    default:
        return {};
    }
}

Qt::ItemFlags MCGAAnnouncementModel::flags(const QModelIndex& index) const
{
    // The placeholder gets no flags, so it is disabled. Announcements are enabled but not
    // selectable; their clicks are handled by the delegate.
    return index.isValid() && !m_rows.isEmpty() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- delegate ---------------------------------------------------------------------------------

MCGAAnnouncementDelegate::MCGAAnnouncementDelegate(bool isAdmin, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_isAdmin(isAdmin)
{
}

// Changes only what is drawn and what can be hit. Nothing is repainted here, so the caller updates
// the view.
void MCGAAnnouncementDelegate::setAdmin(bool isAdmin)
{
    m_isAdmin = isAdmin;
}

// Places every part of a card from the top down; paint and hitTest both call it, so what is drawn
// is what can be clicked. In a row 640 wide the card is 616 and the space inside its padding 592,
// so the body gets 555 and the picture wall 592. The parts that do not apply (body and wall of a
// closed card, edit and delete for a non-manager) stay empty rectangles.
MCGAAnnouncementDelegate::Layout MCGAAnnouncementDelegate::layoutFor(const QRect& rect, const QModelIndex& index) const
{
    Layout l;
    l.card = rect.adjusted(kMargin, 6, -kMargin, -6);
    const QRect inner = l.card.adjusted(kCardPadding, 0, -kCardPadding, 0);
    const QFontMetrics metrics(thinFont());
    const QString expandText = index.data(MCGARole::Expanded).toBool() ? tr("收起") : tr("查看详情");
    // Measured for the word on show, as the two words differ in width; the title gets what is
    // left.
    const int expandWidth = metrics.horizontalAdvance(expandText) + 8;
    l.title = QRect(inner.left(), inner.top() + 4, inner.width() - expandWidth - 8, 26);
    l.expand = QRect(inner.right() - expandWidth, inner.top() + 4, expandWidth, 26);
    // The running top of the next part. QRect's bottom is its last row of pixels, so with the
    // title 4 below the card's top and 26 high, y is 31 below the card's top.
    int y = l.title.bottom() + 2;
    if (index.data(MCGARole::Expanded).toBool()) {
        const int height = bodyHeight(index.data(MCGARole::Content).toString(), inner.width());
        l.body = QRect(inner.left(), y, std::min(inner.width(), kBodyWidth), height);
        y = l.body.bottom() + 6;
        const int pictures = int(index.data(MCGARole::Images).value<QList<QUrl>>().size());
        l.wall = QRect(inner.left(), y, inner.width(), pictureHeight(pictures));
        y = l.wall.bottom() + 2;
    }
    // Directly under the title on a closed card, under the pictures on an open one, since y has
    // moved on by then.
    l.footer = QRect(inner.left(), y, inner.width(), 26);
    if (m_isAdmin) {
        const int width = metrics.horizontalAdvance(tr("删除")) + 12;
        // Delete sits at the right end of the footer's line and edit 4 pixels to the left of it.
        // Both widths come from the translated words, so a longer translation moves edit left.
        l.remove = QRect(inner.right() - width, y, width, 26);
        const int editWidth = metrics.horizontalAdvance(tr("编辑")) + 12;
        l.edit = QRect(l.remove.left() - editWidth - 4, y, editWidth, 26);
    }
    return l;
}

QSize MCGAAnnouncementDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As wide as the list shows it: the body wraps at that width.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The view's viewport gives the width, without the scroll bar. At least 300 is assumed, so
    // that a list not laid out yet does not wrap the body into a very tall column.
    const int width = std::max(300, view ? view->viewport()->width() : option.rect.width());
    if (MCGARowKind(index.data(MCGARole::Kind).toInt()) == MCGARowKind::Placeholder) {
        return { width, kPlaceholderHeight };
    }
    if (!index.data(MCGARole::Expanded).toBool()) {
        return { width, kCollapsedHeight };
    }
    // Has to equal the inner width in layoutFor: 640 - 24 - 24 = 592 in both.
    const int inner = width - 2 * kMargin - 2 * kCardPadding;
    const int pictures = int(index.data(MCGARole::Images).value<QList<QUrl>>().size());
    // The body and the pictures come on top of fixed parts. In layoutFor those take 75 pixels: 6
    // above the card, 31 down to the body, 5 and 1 as gaps, 26 for the footer and 6 below. When
    // the layout changes, kCollapsedHeight + 40 must still cover that sum.
    return { width, bodyHeight(index.data(MCGARole::Content).toString(), inner) + kCollapsedHeight + pictureHeight(pictures) + 40 };
}

void MCGAAnnouncementDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Pen, brush and font are changed below, and the view draws the next rows with the same
    // painter; each way out therefore restores it.
    painter->save();
    painter->fillRect(option.rect, UICommon::colorWithHex(QStringLiteral("F9F9FB")));
    const QColor secondary = UICommon::colorWithHex(QStringLiteral("999999"));
    const QColor accent = UICommon::colorWithHex(QStringLiteral("1A85FF"));
    painter->setFont(thinFont());
    if (MCGARowKind(index.data(MCGARole::Kind).toInt()) == MCGARowKind::Placeholder) {
        painter->setPen(secondary);
        painter->drawText(option.rect, Qt::AlignCenter, index.data().toString());
        painter->restore();
        return;
    }
    const Layout l = layoutFor(option.rect, index);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("CBCBCB")));
    painter->setBrush(Qt::white);
    // An outlined rectangle is drawn one pixel wider and higher than its size, so one is taken off
    // to keep the line within the card.
    painter->drawRect(l.card.adjusted(0, 0, -1, -1));
    // The title is shortened with the painter's own metrics after the bold font is set; bold
    // letters are wider than the thin ones layoutFor measures.
    QFont titleFont = thinFont();
    titleFont.setBold(true);
    painter->setFont(titleFont);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("272727")));
    painter->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(index.data(MCGARole::Title).toString(), Qt::ElideRight, l.title.width()));
    // Back to the thin font, for which the remaining rectangles were measured.
    painter->setFont(thinFont());
    painter->setPen(accent);
    const bool expanded = index.data(MCGARole::Expanded).toBool();
    painter->drawText(l.expand, Qt::AlignRight | Qt::AlignVCenter, expanded ? tr("收起") : tr("查看详情"));
    if (expanded) {
        painter->setPen(UICommon::colorWithHex(QStringLiteral("272727")));
        painter->drawText(l.body, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(MCGARole::Content).toString());
        const QList<QUrl> images = index.data(MCGARole::Images).value<QList<QUrl>>();
        // Three pictures to a line. With a wall 592 wide a column is 197, so picture 4 stands in
        // the second column of the second line, in a space 185 wide after 6 pixels of margin on
        // each side.
        const int w = l.wall.width() / 3;
        for (int i = 0; i < images.size(); ++i) {
            const QRect target(l.wall.left() + (i % 3) * w + 6, l.wall.top() + (i / 3) * kPictureRowHeight + 6, w - 12,
                kPictureRowHeight - 12);
            // Scaled to fit with its proportions kept, so one side may stay short of the space;
            // the next line centres the result.
            const QImage image = pictureOf(images[i], kPictureRowHeight).scaled(target.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter->drawImage(QPoint(target.center().x() - image.width() / 2, target.center().y() - image.height() / 2), image);
        }
    }
    painter->setPen(secondary);
    painter->drawText(l.footer, Qt::AlignLeft | Qt::AlignVCenter, index.data(MCGARole::Footer).toString());
    if (m_isAdmin) {
        painter->drawText(l.edit, Qt::AlignCenter, tr("编辑"));
        painter->drawText(l.remove, Qt::AlignCenter, tr("删除"));
    }
    painter->restore();
}

// Tells which part of the card lies under `point`, in the same coordinates as `rect`. The picture
// number is set only for Part::Picture; the other parts carry -1 or the default.
MCGAAnnouncementDelegate::Hit MCGAAnnouncementDelegate::hitTest(const QRect& rect, const QModelIndex& index, const QPoint& point) const
{
    if (MCGARowKind(index.data(MCGARole::Kind).toInt()) != MCGARowKind::Announcement) {
        return {};
    }
    const Layout l = layoutFor(rect, index);
    if (l.expand.contains(point)) {
        return { Part::Expand, -1 };
    }
    // The right is tested here as well as in the layout, so the two commands answer clicks only
    // while they are drawn.
    if (m_isAdmin && l.edit.contains(point)) {
        return { Part::Edit, -1 };
    }
    if (m_isAdmin && l.remove.contains(point)) {
        return { Part::Delete, -1 };
    }
    if (index.data(MCGARole::Expanded).toBool() && l.wall.contains(point)) {
        // The same column width as in paint; at least 1, so that a very narrow wall does not lead
        // to a division by zero.
        const int w = std::max(1, l.wall.width() / 3);
        // The few points right of the third column belong to no picture (not the next row's first).
        const int column = (point.x() - l.wall.left()) / w;
        // Counts along the lines: the division gives the whole lines above the point, each worth
        // three pictures. A point in the second column of the second line gives 1 + 1 * 3 = 4.
        // With a wall 592 wide, the last pixel column gives 591 / 197 = 3 and is left out below.
        const int picture = column + (point.y() - l.wall.top()) / kPictureRowHeight * 3;
        const int count = int(index.data(MCGARole::Images).value<QList<QUrl>>().size());
        // The last line may be part empty; a click on a free place there hits nothing.
        if (column < 3 && picture < count) {
            return { Part::Picture, picture };
        }
    }
    return {};
}

bool MCGAAnnouncementDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Only the release counts as a click. Other events go to the base class.
    if (event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    // option.rect and the mouse position are both in the viewport's coordinates, so they can be
    // compared as they are.
    const Hit hit = hitTest(option.rect, index, mouse->position().toPoint());
    switch (hit.part) {
    case Part::Expand:
        emit expandClicked(index.row());
        return true;
    case Part::Edit:
        emit editClicked(index.row());
        return true;
    case Part::Delete:
        emit deleteClicked(index.row());
        return true;
    case Part::Picture:
        emit pictureClicked(index.row(), hit.picture);
        return true;
    case Part::None:
        break;
    }
    // Not handled: the view goes on with the click as it would without the delegate.
    return false;
}

// ---- list -------------------------------------------------------------------------------------

MCGAAnnoucementListVC::MCGAAnnoucementListVC(qint32 groupId, bool isAdmin, QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
    , m_groupId(groupId)
    , m_isAdmin(isAdmin)
    , m_table(new QListView)
    , m_model(new MCGAAnnouncementModel(this))
    , m_delegate(new MCGAAnnouncementDelegate(isAdmin, this))
    , m_btnCreate(new QPushButton(tr("发布新公告")))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("F9F9FB")));
    setPalette(palette);
    auto* title = new QLabel(tr("群公告"));
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(30);
    MCPopupWindowHelper::makeGradientTitle(title);
    auto* close = new QPushButton(tr("关闭"));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton { color: #1A85FF; border: none; font-size: 13px; }"));
    m_btnCreate->setCursor(Qt::PointingHandCursor);
    m_btnCreate->setMinimumHeight(34);
    m_btnCreate->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #1A85FF; border: none; border-radius: 4px; font-size: 14px; }"));
    m_btnCreate->setVisible(isAdmin);
    m_table->setModel(m_model);
    // The view does not take ownership of a delegate, nor of its model; both are children of this
    // screen and live as long as it.
    m_table->setItemDelegate(m_delegate);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // This only stops cell editors from opening. The delegate's editorEvent, on which all clicks
    // in the cards depend, is still called.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFrameShape(QFrame::NoFrame);
    // An open card can be taller than the list; scrolling by whole rows would make its middle
    // unreachable.
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the list is resized. It is needed because sizeHint wraps the
    // body at the viewport's width.
    m_table->setResizeMode(QListView::Adjust);
    m_table->setMouseTracking(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    layout->addWidget(title);
    auto* create = new QHBoxLayout;
    create->setContentsMargins(kMargin, 4, kMargin, 0);
    create->addWidget(m_btnCreate);
    layout->addLayout(create);
    layout->addWidget(m_table, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    bottom->setContentsMargins(kMargin, 0, kMargin, 0);
    layout->addLayout(bottom);
    resize(640, 520);

    connect(close, &QPushButton::clicked, this, [this] { closeWindow(); });
    connect(m_btnCreate, &QPushButton::clicked, this, &MCGAAnnoucementListVC::clickAtAdminCreate);
    connect(m_delegate, &MCGAAnnouncementDelegate::expandClicked, this, &MCGAAnnoucementListVC::clickAtExpand);
    connect(m_delegate, &MCGAAnnouncementDelegate::editClicked, this, &MCGAAnnoucementListVC::clickAtEdit);
    connect(m_delegate, &MCGAAnnouncementDelegate::deleteClicked, this, &MCGAAnnoucementListVC::clickAtDelete);
    connect(m_delegate, &MCGAAnnouncementDelegate::pictureClicked, this, [this](int row, int picture) {
        const CLNAnnouncementPtr announcement = m_model->announcementAt(row);
        // The row and picture number come from a click on what was drawn, so both are checked
        // against the current list. A picture that has no web address does not open.
        if (!announcement || picture < 0 || picture >= announcement->images.size() || !isWebAddress(announcement->images[picture])) {
            return;
        }
        // Our own preview pages through the card's pictures; only web addresses are shown.
        QList<QUrl> shown;
        // Position of the clicked picture among those shown, which shifts when others are left
        // out. For a file address followed by web addresses A and B, a click on picture 2 shows A
        // and B and starts at 1.
        int at = 0;
        for (int i = 0; i < announcement->images.size(); ++i) {
            if (isWebAddress(announcement->images[i])) {
                if (i == picture) {
                    at = int(shown.size());
                }
                shown.append(announcement->images[i]);
            }
        }
        MCPicturePreview::showPictures(shown, at, this);
    });
    // Posted by the editor after a save. It names no announcement, so the whole list is fetched
    // again.
    center().observe(kNotifyGroupAnnoucementUpdated, this, [this](const corvanel::Notification&) { downloadData(); });
    // The group fetched anew: a right given or taken away shows or hides the controls.
    center().observe(kNotifyGroupDetailChanged, this, [this](const corvanel::Notification& note) {
        const auto group = note.userInfo.value(kNotifyKeyGroup).value<ChatGroupEntityPtr>();
        // The notification goes out for any group; only the one whose announcements are listed
        // here matters.
        if (group && group->groupId() == m_groupId) {
            setAdmin(MCGroupRoles::managesGroup(*group));
        }
    });
    // Last, once the model, the view and the connections are in place for the answer.
    downloadData();
}

void MCGAAnnoucementListVC::setAdmin(bool isAdmin)
{
    m_isAdmin = isAdmin;
    m_delegate->setAdmin(isAdmin);
    m_btnCreate->setVisible(isAdmin);
    // The delegate does not tell the view that its look changed, so the repaint is asked for here.
    // No new layout is needed: the rows' heights do not depend on the right.
    m_table->viewport()->update();
}

void MCGAAnnoucementListVC::showWithGroupId(qint32 groupId, bool isAdmin, QWidget* parent)
{
    runPopup(new MCGAAnnoucementListVC(groupId, isAdmin), parent);
}

// Fetches all announcements and replaces the rows. Rows already there stay on show until the
// answer comes; the loading text appears only when there are none.
void MCGAAnnoucementListVC::downloadData()
{
    m_model->setDownloading(true);
    QPointer<MCGAAnnoucementListVC> guard(this);
    CLNAnnounceBiz::findAllAnnouncementsWithGroupId(
        m_groupId, [guard](bool success, const QString& failure, const QList<CLNAnnouncementPtr>& announcements) {
            if (!guard) {
                return;
            }
            // Cleared before the rows are set, so that an empty answer shows the text for no
            // announcements rather than the loading text.
            guard->m_model->setDownloading(false);
            if (success) {
                guard->m_model->setAnnouncements(announcements);
            } else {
                FNHUD::showError(failure, guard->m_table);
                // The old list stays, with only its first one expanded.
                guard->m_model->setAnnouncements(guard->m_model->announcements());
            }
            emit guard->downloadFinished(success);
        });
}

void MCGAAnnoucementListVC::clickAtExpand(int row)
{
    m_model->toggleExpanded(row);
    // Read after the toggle: a card just closed needs no scrolling.
    if (!m_model->index(row, 0).data(MCGARole::Expanded).toBool()) {
        return;
    }
    // The opened card comes wholly into view; one taller than the list shows its top first
    // (the view's own rule for a tall row below the visible part).
    m_table->scrollTo(m_model->index(row, 0), QAbstractItemView::EnsureVisible);
}

void MCGAAnnoucementListVC::clickAtAdminCreate()
{
    MCGAAnnoucementEditVC::showCreateWithGroupId(m_groupId, this);
}

// Hands the editor the list's own copy. The editor copies it again before changing it, so a
// cancelled or refused edit leaves the card as it was.
void MCGAAnnoucementListVC::clickAtEdit(int row)
{
    if (const CLNAnnouncementPtr announcement = m_model->announcementAt(row)) {
        MCGAAnnoucementEditVC::showEditWithAnnouncement(announcement, this);
    }
}

void MCGAAnnoucementListVC::clickAtDelete(int row)
{
    const CLNAnnouncementPtr announcement = m_model->announcementAt(row);
    if (!announcement) {
        return;
    }
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("删除"));
    box->setInformativeText(tr("确定要删除本条群公告?"));
    QPushButton* ok = box->addButton(tr("确定"), QMessageBox::AcceptRole);
    box->addButton(tr("取消"), QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    // The announcement is captured, not its row: the box does not block, and a download finishing
    // while it is open could put another announcement on that row.
    connect(box, &QMessageBox::buttonClicked, this, [this, ok, announcement](QAbstractButton* button) {
        if (button == ok) {
            deleteAnnouncement(announcement);
        }
    });
    box->open();
}

void MCGAAnnoucementListVC::deleteAnnouncement(const CLNAnnouncementPtr& announcement)
{
    FNHUD::showLoading(tr("正在删除"), this);
    QPointer<MCGAAnnoucementListVC> guard(this);
    CLNAnnounceBiz::deleteAnnouncement(*announcement, [guard, announcement](bool success, const QString& failure) {
        // Before the test of the guard, so that the loading notice goes away even when the list
        // was closed in the meantime.
        FNHUD::hide();
        if (!guard) {
            return;
        }
        if (success) {
            // Only this notification is posted, not the one this list observes. The row is removed
            // in place, so the other cards stay open or closed as they are.
            center().post(kNotifyGroupAnnoucementLastChanged);
            guard->m_model->removeAnnouncement(announcement);
            emit guard->deleteFinished(true);
            return;
        }
        // The right may have been taken away while the list was open, which is why the refusal is
        // looked into before its text is shown. The row stays, and deleteFinished follows only
        // after the explanation.
        explainAnnouncementRefusal(guard->m_groupId, failure, guard, [guard](const QString& text) {
            FNHUD::showError(text, guard);
            emit guard->deleteFinished(false);
        });
    });
}

// ---- editor pictures --------------------------------------------------------------------------

MCGAUploadImageItem::MCGAUploadImageItem(const QUrl& imageURL, const QImage& picture, QWidget* parent)
    : QWidget(parent)
    , m_imageURL(imageURL)
    , m_image(new QLabel(this))
    , m_btnDelete(new QPushButton(QStringLiteral("✕"), this))
{
    setFixedSize(kSide, kSide);
    m_image->setGeometry(0, 0, kSide, kSide);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setStyleSheet(QStringLiteral("background: #ECECEC;"));
    setPicture(picture);
    // A child of the tile lying over the picture. The button takes its own clicks, so deleting
    // does not also open the preview.
    m_btnDelete->setGeometry(74, 2, 20, 20);
    m_btnDelete->setCursor(Qt::PointingHandCursor);
    m_btnDelete->setToolTip(tr("删除"));
    m_btnDelete->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgba(0,0,0,120); border: none; border-radius: 10px; font-size: 11px; }"));
    // The signal carries the address, not a position: positions shift whenever a picture is
    // removed.
    connect(m_btnDelete, &QPushButton::clicked, this, [this] { emit deleteClicked(m_imageURL); });
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("点击查看大图"));
}

// Used at creation and again when the decoded picture arrives. A null picture stands for one not
// ready or not readable and shows the placeholder.
void MCGAUploadImageItem::setPicture(const QImage& picture)
{
    m_picture = picture;
    // Made at the tile's size (times the pixel ratio) before it came here: only wrapped.
    m_image->setPixmap(QPixmap::fromImage(
        picture.isNull() ? ImageUtil::loadWithName(QStringLiteral("image_placeholder")).scaled(kSide, kSide, Qt::KeepAspectRatio)
                         : picture));
}

void MCGAUploadImageItem::mouseReleaseEvent(QMouseEvent* event)
{
    // The release comes to the tile where the button was pressed, even when the mouse has left it.
    // Testing the position lets the user drag off the tile to take the click back.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit previewClicked(m_imageURL);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- editor -----------------------------------------------------------------------------------

MCGAAnnoucementEditVC::MCGAAnnoucementEditVC(qint32 groupId, const CLNAnnouncementPtr& announcement, QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
    , m_groupId(groupId)
    , m_addMode(!announcement)
    , m_editAnnouncement(announcement)
    , m_uploads(new MCGAUploadBarrier(this))
    , m_labTitle(new QLabel(tr("发布群公告")))
    , m_txtTitle(new QLineEdit)
    , m_txtContent(new QPlainTextEdit)
    , m_viewEditContent(new QWidget)
    , m_imageCollection(new QWidget)
    , m_imageGrid(new QGridLayout(m_imageCollection))
    , m_btnAddImage(new QPushButton(tr("添加图片")))
    , m_btnOk(new QPushButton(tr("确定")))
    , m_btnCancel(new QPushButton(tr("取消")))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("F9F9FB")));
    setPalette(palette);
    m_labTitle->setAlignment(Qt::AlignCenter);
    m_labTitle->setFixedHeight(30);
    MCPopupWindowHelper::makeGradientTitle(m_labTitle);
    m_txtTitle->setPlaceholderText(tr("主题（5-15字）"));
    m_txtContent->setPlaceholderText(tr("正文（15-500字）"));
    m_viewEditContent->setObjectName(QStringLiteral("viewEditContent"));
    m_viewEditContent->setStyleSheet(QStringLiteral("#viewEditContent { background: white; border: 1px solid #CBCBCB; border-radius: 4px; }"));
    auto* content = new QVBoxLayout(m_viewEditContent);
    content->addWidget(m_txtTitle);
    content->addWidget(m_txtContent, 1);
    m_imageGrid->setContentsMargins(0, 0, 0, 0);
    m_imageGrid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_imageGrid->setSpacing(6);
    m_btnAddImage->setFlat(true);
    m_btnAddImage->setCursor(Qt::PointingHandCursor);
    m_btnAddImage->setStyleSheet(QStringLiteral("QPushButton { color: #1A85FF; border: none; font-size: 14px; }"));
    m_btnCancel->setStyleSheet(QStringLiteral(
        "QPushButton { color: #999999; background: white; border: 1px solid #CBCBCB; border-radius: 4px; font-size: 15px; padding: 4px 18px; }"));
    m_btnOk->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #1A85FF; border: none; border-radius: 4px; font-size: 15px; padding: 4px 18px; }"
        "QPushButton:disabled { background: #9DC8FF; }"));
    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(m_btnAddImage);
    imageRow->addWidget(new QLabel(tr("最多9张")));
    imageRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnOk);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 12);
    body->addWidget(m_viewEditContent, 1);
    body->addLayout(imageRow);
    body->addWidget(m_imageCollection);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_labTitle);
    layout->addLayout(body, 1);
    resize(640, 560);

    // Without an announcement the editor stays in add mode, with empty fields and the title for
    // publishing.
    if (announcement) {
        m_labTitle->setText(tr("编辑群公告"));
        m_txtTitle->setText(announcement->title);
        m_txtContent->setPlainText(announcement->content);
        for (const QUrl& image : announcement->images) {
            // Only web addresses come along: an announcement never points the editor at a file.
            if (isWebAddress(image)) {
                m_images.append(image);
            }
        }
    }
    reloadImages();
    connect(m_btnAddImage, &QPushButton::clicked, this, &MCGAAnnoucementEditVC::clickAtAddImage);
    connect(m_btnOk, &QPushButton::clicked, this, &MCGAAnnoucementEditVC::clickAtOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &MCGAAnnoucementEditVC::clickAtCancel);
}

void MCGAAnnoucementEditVC::showCreateWithGroupId(qint32 groupId, QWidget* parent)
{
    // The null announcement is what puts the editor in add mode, in which `send` creates instead
    // of edits.
    runPopup(new MCGAAnnoucementEditVC(groupId, nullptr), parent);
}

void MCGAAnnoucementEditVC::showEditWithAnnouncement(const CLNAnnouncementPtr& announcement, QWidget* parent)
{
    if (announcement) {
        // The group is taken from the announcement, so the caller need not know it.
        runPopup(new MCGAAnnoucementEditVC(qint32(announcement->groupId), announcement), parent);
    }
}

void MCGAAnnoucementEditVC::setImageChooser(ImageChooser chooser)
{
    imageChooser() = std::move(chooser);
}

// The tiles are found as the container's direct children, with no separate list to keep in step
// when reloadImages replaces them.
QList<MCGAUploadImageItem*> MCGAAnnoucementEditVC::imageItems() const
{
    return m_imageCollection->findChildren<MCGAUploadImageItem*>(QString(), Qt::FindDirectChildrenOnly);
}

void MCGAAnnoucementEditVC::clickAtAddImage()
{
    QList<QUrl> urls;
    if (imageChooser()) {
        urls = imageChooser()(this);
    } else {
        // The panel goes with this editor if the editor goes while it is open.
        QPointer<QFileDialog> dialog = OpenDialog::create(this, tr("添加图片"), OpenDialog::Kind::Pictures);
        dialog->setNameFilter(tr("图片 (*.png *.jpg *.jpeg)"));
        // exec runs its own event loop, in which this editor can be destroyed. The dialogue is its
        // child and goes with it, so a null pointer here means that no member may be touched any
        // more.
        const bool accepted = dialog->exec() == QDialog::Accepted;
        if (!dialog) {
            return;
        }
        if (accepted) {
            urls = dialog->selectedUrls();
        }
        // Deleted now rather than with its parent, or each use would leave another dialogue behind
        // until the editor closes. The chosen files have been read by then.
        delete dialog;
    }
    addImages(urls);
}

// Takes files in the order given until kMaxImages is reached; the files after that are dropped.
// Addresses that are not local files are passed over without a message.
void MCGAAnnoucementEditVC::addImages(const QList<QUrl>& urls)
{
    QStringList refused;
    for (const QUrl& url : urls) {
        if (m_images.size() >= kMaxImages) {
            FNHUD::showError(tr("上传的图片不能超过9张"), this);
            // Emptied so that the message about refused files does not follow the one about the
            // limit.
            refused.clear();
            break;
        }
        if (!url.isLocalFile()) {
            continue;
        }
        // A file that only looks like a picture is refused now, not dropped at saving.
        if (!readsAsPicture(url.toLocalFile())) {
            refused.append(QFileInfo(url.toLocalFile()).fileName());
            continue;
        }
        m_images.append(url);
        // Remembers that the user chose this file here. Preview, tile decoding and the upload all
        // go by this set.
        m_picked.insert(url);
    }
    reloadImages();
    if (!refused.isEmpty()) {
        FNHUD::showError(tr("不是图片，未添加：%1").arg(refused.join(QStringLiteral("、"))), this);
    }
}

// Removes by address, so a picture added twice goes with both its tiles. Its decoded tile is
// dropped too, and picking the file again decodes it anew.
void MCGAAnnoucementEditVC::removeImage(const QUrl& url)
{
    m_images.removeAll(url);
    if (!m_images.contains(url)) {
        m_tiles.remove(url);
    }
    reloadImages();
}

void MCGAAnnoucementEditVC::previewImage(const QUrl& url)
{
    // A file opens only when the user picked it here; an address from the server only when it
    // is a web address.
    const auto allowed = [this](const QUrl& image) { return image.isLocalFile() ? m_picked.contains(image) : isWebAddress(image); };
    if (!m_images.contains(url) || !allowed(url)) {
        return;
    }
    QList<QUrl> shown;
    for (const QUrl& image : std::as_const(m_images)) {
        if (allowed(image)) {
            shown.append(image);
        }
    }
    // The address passed the same test as the list was built with, so it is found. For a picture
    // added twice the preview starts at its first place.
    MCPicturePreview::showPictures(shown, int(shown.indexOf(url)), this);
}

// Builds all tiles anew from m_images, which alone holds the pictures and their order. Cheap
// enough to call after each change, because decoded tiles are kept in m_tiles.
void MCGAAnnoucementEditVC::reloadImages()
{
    for (MCGAUploadImageItem* item : imageItems()) {
        delete item;
    }
    for (int i = 0; i < m_images.size(); ++i) {
        auto* item = new MCGAUploadImageItem(m_images[i], tilePicture(m_images[i]), m_imageCollection);
        // Queued because removeImage ends up here and deletes all tiles, the sending one included.
        // Called directly, that would destroy the tile and its button while they are still
        // handling the click.
        connect(item, &MCGAUploadImageItem::deleteClicked, this, &MCGAAnnoucementEditVC::removeImage, Qt::QueuedConnection);
        connect(item, &MCGAUploadImageItem::previewClicked, this, &MCGAAnnoucementEditVC::previewImage, Qt::QueuedConnection);
        m_imageGrid->addWidget(item, i / 5, i % 5);
    }
    m_imageCollection->setVisible(!m_images.isEmpty());
    m_btnAddImage->setEnabled(m_images.size() < kMaxImages);
}

// Returns what can be shown at once. A local file not decoded yet gives a null picture, hence the
// placeholder, and tilePictureMade fills the tile in later.
QImage MCGAAnnoucementEditVC::tilePicture(const QUrl& url)
{
    if (!url.isLocalFile()) {
        // A web address through the picture cache.
        return pictureOf(url, MCGAUploadImageItem::kSide);
    }
    if (const auto made = m_tiles.constFind(url); made != m_tiles.constEnd()) {
        return *made;
    }
    // Only files picked in this editor are read. m_tilesMaking keeps a file from being decoded
    // twice when the tiles are rebuilt before the first result is in.
    if (m_picked.contains(url) && !m_tilesMaking.contains(url)) {
        m_tilesMaking.insert(url);
        // In device pixels: at a ratio of 2 the picture is made twice as large each way and stays
        // sharp in a tile of the same logical size.
        const QSize bound = QSize(MCGAUploadImageItem::kSide, MCGAUploadImageItem::kSide)
            * std::max<qreal>(1.0, devicePixelRatioF());
        const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
        const QPointer<QObject> guard(this);
        const QString path = url.toLocalFile();
        // Runs away from the main thread, so it works on copies of path, size and ratio and leaves
        // the widget alone. It also makes a QImage, since pixmaps belong to the main thread.
        corvanel::Dispatch::pictures([guard, url, path, bound, ratio] {
            CachedImageLoader::Shape shape;
            shape.bound = bound;
            // Converted here too: a palette picture scaled as it is comes out as grey dither.
            QImage picture = CachedImageLoader::decodeFile(path, shape).image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Marks the picture as made for this ratio, so that the label shows it at the tile's
            // logical size instead of enlarged.
            picture.setDevicePixelRatio(ratio);
            corvanel::Dispatch::main(guard, [guard, url, picture] {
                static_cast<MCGAAnnoucementEditVC*>(guard.data())->tilePictureMade(url, picture);
            });
        });
    }
    return {};
}

void MCGAAnnoucementEditVC::tilePictureMade(const QUrl& url, const QImage& picture)
{
    // Done before the test below: a file removed while it was decoded must be free to be decoded
    // again when it is picked later.
    m_tilesMaking.remove(url);
    if (!m_images.contains(url)) {
        return; // removed meanwhile
    }
    // A null result is kept as well, so a file that could not be decoded stays a placeholder and
    // is not tried again at each rebuild.
    m_tiles.insert(url, picture);
    // The tiles may have been rebuilt since the work began, and one file can have two of them, so
    // all current tiles are matched by address.
    for (MCGAUploadImageItem* item : imageItems()) {
        if (item->imageURL() == url) {
            item->setPicture(picture);
        }
    }
}

// Starts a save: checks, then upload, then `send`; every outcome the editor lives to see ends in
// savingEnded. Both ends of the ranges are allowed, so titles of 5 and of 15 characters pass.
// Spaces count, as the text is not trimmed.
void MCGAAnnoucementEditVC::clickAtOk()
{
    const QString title = m_txtTitle->text();
    const QString content = m_txtContent->toPlainText();
    if (title.size() < 5 || title.size() > 15) {
        FNHUD::showError(tr("主题必须在5-15字之间"), this);
        m_txtTitle->setFocus();
        return;
    }
    if (content.size() < 15 || content.size() > 500) {
        FNHUD::showError(tr("正文必须在15-500字之间"), this);
        m_txtContent->setFocus();
        return;
    }
    FNHUD::showLoading(tr("正在保存"), this);
    // Locks the whole editor until savingEnded. This prevents a second save, and `send` reads the
    // fields again after the upload, so they must still hold the text checked above.
    setEnabled(false);
    QPointer<MCGAAnnoucementEditVC> guard(this);
    // Gets the picked files along with the full list of pictures; the list handed back is the one
    // that is published.
    m_uploads->start(m_images, m_picked, [guard](bool allSucceeded, const QList<QUrl>& images) {
        if (!guard) {
            return;
        }
        if (!allSucceeded) {
            guard->savingEnded(false, tr("图片上传失败"));
            return;
        }
        guard->send(images);
    });
}

void MCGAAnnoucementEditVC::send(const QList<QUrl>& images)
{
    // An edit starts from a copy, so fields the editor does not show keep their values while the
    // list's own announcement stays unchanged. A new one starts from the defaults.
    CLNAnnouncement announcement = m_editAnnouncement ? *m_editAnnouncement : CLNAnnouncement();
    announcement.title = m_txtTitle->text();
    announcement.content = m_txtContent->toPlainText();
    announcement.images = images;
    // Set for an edit too: time and author are those of the last save, not of the first. When the
    // signed-in user is not found, the author stays empty.
    announcement.pubTime = QDateTime::currentDateTime();
    const EmployEntityPtr me = C2Biz::findEmployById(CLNCommonConfig::currentUserId());
    announcement.author = me ? me->name() : QString();
    QPointer<MCGAAnnoucementEditVC> guard(this);
    const auto done = [guard](bool success, const QString& failure) {
        if (!guard) {
            return;
        }
        if (success) {
            guard->savingEnded(true, QString());
            return;
        }
        // On failure the editor stays locked until the explanation is ready; savingEnded then
        // shows it and unlocks.
        explainAnnouncementRefusal(guard->m_groupId, failure, guard, [guard](const QString& text) {
            guard->savingEnded(false, text);
        });
    };
    if (m_addMode) {
        CLNAnnounceBiz::createAnnouncement(announcement, m_groupId, done);
    } else {
        CLNAnnounceBiz::editAnnouncement(announcement, done);
    }
}

// Ends both outcomes of a save by undoing what clickAtOk set up. After a failure the editor stays
// open with its text and pictures, so the user can try again.
void MCGAAnnoucementEditVC::savingEnded(bool success, const QString& error)
{
    FNHUD::hide();
    setEnabled(true);
    if (success) {
        center().post(kNotifyGroupAnnoucementUpdated);
        center().post(kNotifyGroupAnnoucementLastChanged);
        emit saveFinished(true);
        // Comes last, after the notifications and the signal, because nothing in this object
        // should be used once its window is closing.
        closeWindow();
        return;
    }
    FNHUD::showError(error, this);
    emit saveFinished(false);
}

void MCGAAnnoucementEditVC::clickAtCancel()
{
    closeWindow();
}
