/*
 * Shows the built-in face names as a grid of clickable pictures, split into pages with a row of
 * dots beneath. The name list is the one source of order: a face's position in it is its model
 * row, its page and the index handed to pickFace. The model holds names only, and the delegate
 * looks up each picture while painting. Paging hides the rows of other pages in one list view
 * instead of swapping models, so a row number means the same face on each page. A pick leaves the
 * widget as a notification, not as a signal.
 */
#include "chat/MCPickFaceVC.h"

#include "shell/AppNotifications.h"

#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/NotificationCenter.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {

QImage faceImage(const QString& name)
{
    // A name without a picture file gives a null image; paint then draws the bare tile and
    // pickFace posts nothing.
    const QString file = RichTextUtil::imgFileNameForText(name);
    return file.isEmpty() ? QImage() : CLNMessageUICommon::imageNamed(file);
}

} // namespace

void MCPickFaceColViewItem::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A 40 by 40 cell becomes a 36 by 36 tile, which leaves 4 around the 28 by 28 picture centred
    // in it.
    const QRectF tile = QRectF(option.rect).adjusted(2, 2, -2, -2);
    painter->setPen(Qt::NoPen);
    painter->setBrush((option.state & QStyle::State_MouseOver) ? QColor(0xE8, 0xF1, 0xFF) : QColor(Qt::white));
    painter->drawRoundedRect(tile, 6, 6);
    const QImage image = faceImage(index.data().toString());
    if (!image.isNull()) {
        const QRectF target(tile.center().x() - 14, tile.center().y() - 14, 28, 28);
        painter->drawImage(target, image);
    }
    painter->restore();
}

QSize MCPickFaceColViewItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return { 40, 40 };
}

const QStringList& MCPickFaceVC::faceNames()
{
    // Split once, on the first call. Reordering the names moves faces between pages, as page and
    // row come from the position.
    static const QStringList names = QStringLiteral(
        "微笑 偷笑 憨笑 愉快 调皮 撇嘴 呲牙 傲慢 白眼 鄙视 擦汗 大哭 发呆 惊讶 得意 害羞 囧 流汗 难过 闭嘴 奋斗 鼓掌 哈欠 奸笑 "
        "可怜 抠鼻 快哭了 抓狂 流泪 委屈 疑问 阴险 悠闲 再见 色 晕 睡 吐 嘘 困 太无语了 破涕为笑 算你机智 笑而不语 双手耶 "
        "并不简单 无奈 纠结 咒骂 敲打 惊恐 愤怒 尴尬 想杀人 心碎 左哼哼 右哼哼 亲亲 拥抱 玫瑰 爱心 献花 衰 骷髅 凋谢 匕首 "
        "菜刀 礼物 OK NO 勾引 爱 握手 强 弱 抱拳 差劲 拳头 胜利 猪头 蛋糕 饭 咖啡 卡布奇诺 西瓜 示爱 足球 瓢虫 威武 红包 "
        "庆祝 干杯").split(QLatin1Char(' '));
    return names;
}

MCPickFaceVC::MCPickFaceVC(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 4);
    m_view = new QListView(this);
    m_view->setViewMode(QListView::IconMode);
    m_view->setFlow(QListView::LeftToRight);
    m_view->setWrapping(true);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setMovement(QListView::Static);
    m_view->setUniformItemSizes(true);
    m_view->setGridSize(QSize(41, 41));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setModel(new QStringListModel(faceNames(), this));
    // The view does not take ownership of a delegate, so the parent given here deletes it.
    m_view->setItemDelegate(new MCPickFaceColViewItem(m_view));
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { pickFace(index.row()); });
    layout->addWidget(m_view, 1);

    auto* dots = new QHBoxLayout;
    dots->addStretch();
    m_pages = new QButtonGroup(this);
    for (int page = 0; page < pageCount(); ++page) {
        auto* dot = new QPushButton(this);
        dot->setCheckable(true);
        dot->setFixedSize(10, 10);
        dot->setCursor(Qt::PointingHandCursor);
        dot->setStyleSheet(QStringLiteral("QPushButton{border-radius:5px;background:#D5D9E0;border:none;}"
                                          "QPushButton:checked{background:#1A85FF;}"));
        // The button id is the page number, which idClicked passes to selectPage.
        m_pages->addButton(dot, page);
        dots->addWidget(dot);
    }
    dots->addStretch();
    layout->addLayout(dots);
    // The dots must exist by now, since selectPage looks one up to check it.
    selectPage(0);
    connect(m_pages, &QButtonGroup::idClicked, this, &MCPickFaceVC::selectPage);
}

void MCPickFaceVC::selectPage(int page)
{
    if (page < 0 || page >= pageCount()) {
        return;
    }
    m_page = page;
    if (QAbstractButton* dot = m_pages->button(page)) {
        dot->setChecked(true);
    }
    // A page shows its own faces only, from its first one at the top left.
    for (int i = 0; i < faceNames().size(); ++i) {
        // Integer division gives the page: row 79 is on page 0, row 80 on page 1.
        m_view->setRowHidden(i, i / kFacesPerPage != page);
    }
    m_view->scrollTo(m_view->model()->index(page * kFacesPerPage, 0), QAbstractItemView::PositionAtTop);
}

void MCPickFaceVC::pickFace(int index)
{
    if (index < 0 || index >= faceNames().size()) {
        return;
    }
    const QString name = faceNames().at(index);
    const QImage image = faceImage(name);
    const QString alt = RichTextUtil::altForfaceName(name);
    if (image.isNull() || alt.isEmpty()) {
        return;
    }
    corvanel::NotificationCenter::defaultCenter().post(
        kNotifyPickFaceCloseWithFace, { { kNotifyKeyImage, image }, { kNotifyKeyAlt, alt } });
}
