/*
 * Shows a group's files in a tabbed list and saves them to disk. loadData fills four lists, one
 * for each tab, and showCurrent hands the list of the current tab to the one model behind the
 * view. A double click or the row menu ends in downloadAndSaveFile, which settles a name and a
 * target path first and then either copies a cached file or starts a network download. Both routes
 * write through a QSaveFile and report with a HUD message and saveFinished. m_reply and m_saveFile
 * describe the one running download and have to be stopped and deleted together, reply first.
 */
#include "directory/MCGroupSharedFileVC.h"
#include "directory/MCPicturePreview.h"

#include "directory/MCGroupModels.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/ImageUtil.h"
#include "shell/SaveDialog.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/CLNRequest.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCGroupBiz.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QVBoxLayout>

using corvanel::NotificationCenter;

namespace {

// One chooser for the whole process, shared by every panel. While it is empty, downloadAndSaveFile
// falls back to the save dialog.
MCGroupSharedFileVC::SavePathChooser& savePathChooser()
{
    static MCGroupSharedFileVC::SavePathChooser chooser;
    return chooser;
}

// Gate for both previewing and downloading. An empty address has an empty scheme and is refused as
// well.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// 1 MiB for each read, so copying a large cached file never holds all of it in memory.
constexpr qint64 kCopyChunk = 1 << 20;

} // namespace

// ---- row --------------------------------------------------------------------------------------

QSize MCGroupSharedFileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width(), kRowHeight };
}

void MCGroupSharedFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        painter->fillRect(option.rect, UICommon::colorWithHex(QStringLiteral("1A85FF")));
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(option.rect, UICommon::colorWithHex(QStringLiteral("F0F0F0")));
    }
    const QRect rect = option.rect.adjusted(12, 0, -12, 0);
    // The placeholder row carries only a centred text. It returns before any file role is read, so
    // it needs its own restore to match the save above.
    if (index.data(MCSharedFileRole::NoData).toBool()) {
        painter->setPen(UICommon::colorWithHex(QStringLiteral("999999")));
        painter->setFont(UICommon::getThinFont(13));
        painter->drawText(rect, Qt::AlignCenter, index.data().toString());
        painter->restore();
        return;
    }
    const QImage icon = ImageUtil::loadWithName(index.data(MCSharedFileRole::IconName).toString());
    const QRect iconRect(rect.left(), rect.center().y() - 20, 34, 40);
    if (!icon.isNull()) {
        painter->drawImage(iconRect, icon.scaled(iconRect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    const QColor primary = selected ? Qt::white : UICommon::colorWithHex(QStringLiteral("272727"));
    const QColor dateColor = UICommon::colorWithHex(selected ? QStringLiteral("CCCCCC") : QStringLiteral("999999"));
    // The text column begins 10 pixels after the icon and ends at the row's right margin. For a
    // row 300 wide starting at 0, the icon covers 12 to 45, so the text starts at 55 and is 287 -
    // 45 - 10 = 232 wide.
    const QRect text(iconRect.right() + 10, rect.top() + 12, rect.right() - iconRect.right() - 10, 24);
    painter->setFont(UICommon::getThinFont(14));
    painter->setPen(primary);
    // Elided in the middle so that a long name still shows its extension. The font has to be set
    // before this, because fontMetrics measures with the painter's current font.
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(index.data(MCSharedFileRole::Name).toString(), Qt::ElideMiddle, text.width()));
    painter->setFont(UICommon::getThinFont(12));
    const QRect second = text.translated(0, 26);
    painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter, index.data(MCSharedFileRole::Size).toString());
    painter->setPen(dateColor);
    painter->drawText(second, Qt::AlignRight | Qt::AlignVCenter, index.data(MCSharedFileRole::Date).toString());
    painter->restore();
}

// ---- panel ------------------------------------------------------------------------------------

MCGroupSharedFileVC::MCGroupSharedFileVC(const ChatGroupEntityPtr& group, QWidget* parent)
    : QWidget(parent)
    , m_group(group ? group : std::make_shared<ChatGroupEntity>())
    , m_lineTab(new QWidget)
    , m_table(new QListView)
    , m_model(new MCGroupSharedFileModel(this))
    , m_btnClose(new QPushButton(QStringLiteral("✕")))
{
    setObjectName(QStringLiteral("MCGroupSharedFileVC"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    // Opaque: a see-through panel lets the texts of the screen under it show between its own.
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("FFFFFF")));
    setPalette(palette);

    auto* title = new QLabel(tr("群共享文件"));
    title->setStyleSheet(QStringLiteral("color: #272727; font-size: 14px; font-weight: bold;"));
    m_btnClose->setFlat(true);
    m_btnClose->setFixedSize(24, 24);
    m_btnClose->setCursor(Qt::PointingHandCursor);
    m_btnClose->setToolTip(tr("关闭"));
    m_btnClose->setStyleSheet(QStringLiteral("QPushButton { color: #999999; border: none; font-size: 14px; }"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(14, 10, 10, 6);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(m_btnClose);

    auto* tabs = new QWidget;
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    const QStringList titles{ tr("全部"), tr("文档"), tr("图片"), tr("其他") };
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i]);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(32);
        // Four equal tabs across the narrow panel, whatever the length of a title.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        tabRow->addWidget(button, 1);
        m_buttons.append(button);
        connect(button, &QPushButton::clicked, this, [this, i] { changeTabIndex(i); });
    }
    // The underline is a child of the tab row but is in no layout, so nothing moves it except
    // placeTabLine.
    m_lineTab->setParent(tabs);
    for (QPushButton* button : m_buttons) {
        button->installEventFilter(this);
    }
    m_lineTab->setStyleSheet(QStringLiteral("background: #1A85FF;"));
    auto* lineA = new QFrame;
    lineA->setFixedHeight(1);
    lineA->setStyleSheet(QStringLiteral("background: #9DA6B7;"));

    m_table->setModel(m_model);
    // A view does not take ownership of its delegate, so the delegate gets the view as parent to
    // be deleted with it.
    m_table->setItemDelegate(new MCGroupSharedFileDelegate(m_table));
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and reuse the result, which holds because sizeHint gives every
    // row the same height.
    m_table->setUniformItemSizes(true);
    m_table->setMouseTracking(true);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(titleRow);
    layout->addWidget(tabs);
    layout->addWidget(lineA);
    layout->addWidget(m_table, 1);

    connect(m_btnClose, &QPushButton::clicked, this, &MCGroupSharedFileVC::clickAtCloseButton);
    connect(m_table, &QListView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_table->indexAt(at);
        const std::optional<MCFileRecord> file = index.isValid() ? m_model->fileAt(index.row()) : std::nullopt;
        if (!file) {
            return;
        }
        QMenu menu(this);
        // The record is captured by value: exec runs an event loop, and a load that finishes while
        // the menu is open can replace the model's rows.
        menu.addAction(tr("下载"), this, [this, file] { downloadAndSaveFile(*file); });
        menu.exec(m_table->viewport()->mapToGlobal(at));
    });
    changeTabIndex(0);
    loadData();
}

MCGroupSharedFileVC::~MCGroupSharedFileVC()
{
    // abort emits finished at once, and its handler uses this panel and the save file, so the
    // connections are cut first. The file is deleted only after the reply has stopped, because the
    // handlers hold a raw pointer to it.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    delete m_saveFile; // an unfinished save leaves no file behind
}

MCGroupSharedFileVC* MCGroupSharedFileVC::createWithGroup(const ChatGroupEntityPtr& group, QWidget* parent)
{
    return group ? new MCGroupSharedFileVC(group, parent) : nullptr;
}

void MCGroupSharedFileVC::setSavePathChooser(SavePathChooser chooser)
{
    savePathChooser() = std::move(chooser);
}

void MCGroupSharedFileVC::changeTabIndex(int index)
{
    // m_tabIndex indexes the array of four lists in showCurrent without another check, so this
    // range test is what keeps that access in bounds.
    if (index < 0 || index > 3) {
        return;
    }
    m_tabIndex = index;
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setStyleSheet(QStringLiteral("QPushButton { border: none; font-size: 15px; color: #%1; }")
                                        .arg(i == index ? QStringLiteral("1A85FF") : QStringLiteral("999999")));
    }
    placeTabLine();
    showCurrent(true);
}

void MCGroupSharedFileVC::placeTabLine()
{
    // value gives null for a position without a button, so a call before the tabs exist does
    // nothing.
    const QPushButton* selected = m_buttons.value(int(m_tabIndex));
    if (selected) {
        m_lineTab->setGeometry(selected->x(), selected->parentWidget()->height() - 2, selected->width(), 2);
        m_lineTab->raise();
    }
}

// Watches the tab buttons. The first placeTabLine call comes from the constructor, before the
// layout has given the buttons their places, so the underline gets its real position only through
// these events. The underline itself is not watched, so moving it does not lead back here. The
// event is passed on, not consumed.
bool MCGroupSharedFileVC::eventFilter(QObject* watched, QEvent* event)
{
    // The underline follows the selected tab as the tab row is laid out.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
        placeTabLine();
    }
    return QWidget::eventFilter(watched, event);
}

void MCGroupSharedFileVC::showCurrent(bool scrollToTop)
{
    // The order must match the tab titles in the constructor: all, documents, pictures, others.
    const QList<MCFileRecord>* lists[] = { &m_all, &m_docs, &m_pics, &m_others };
    // Read before setFiles, since replacing the rows can move the scroll bar.
    const int scroll = m_table->verticalScrollBar() ? m_table->verticalScrollBar()->value() : 0;
    m_model->setFiles(*lists[m_tabIndex]);
    if (scrollToTop) {
        m_table->scrollToTop();
    } else if (m_table->verticalScrollBar()) {
        m_table->verticalScrollBar()->setValue(scroll);
    }
}

void MCGroupSharedFileVC::loadData()
{
    // The answer can arrive after the panel is gone, so the callback goes through a guarded
    // pointer and not through this.
    QPointer<MCGroupSharedFileVC> guard(this);
    MCGroupBiz::groupShareFiles(m_group->groupId(),
        [guard](bool success, const QString& msg, const QList<MCFileRecord>& all, const QList<MCFileRecord>& documents,
            const QList<MCFileRecord>& pictures, const QList<MCFileRecord>& others) {
            if (!guard) {
                return;
            }
            // A failed load leaves the four lists and the shown rows as they were. loadFinished is
            // emitted last in both cases, so a listener sees the lists already updated.
            if (success) {
                guard->m_all = all;
                guard->m_docs = documents;
                guard->m_pics = pictures;
                guard->m_others = others;
                guard->showCurrent(false);
            } else {
                FNHUD::showError(msg, guard->window());
            }
            emit guard->loadFinished(success);
        });
}

void MCGroupSharedFileVC::openRow(int row)
{
    // A row without a file, such as one out of range, gives no record and the double click is
    // ignored.
    const std::optional<MCFileRecord> file = m_model->fileAt(row);
    if (!file) {
        return;
    }
    if (MCGroupSharedFileModel::fileKind(*file) != MCFileMessageBody::FileTypePicture) {
        downloadAndSaveFile(*file);
        return;
    }
    // A picture opens in our own preview, and only from a web address.
    if (!isWebAddress(file->fileURL)) {
        FNHUD::showError(tr("无法预览这个图片"), window());
        return;
    }
    MCPicturePreview::showPictures({ file->fileURL }, 0, this);
}

QString MCGroupSharedFileVC::proposedSaveName(const MCFileRecord& file)
{
    QString name = file.displayName;
    if (name.trimmed().isEmpty()) {
        const QString path = file.fileURL.path();
        name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    // Whatever the server sent, only a plain name in the chosen folder is offered.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    QString clean;
    for (const QChar c : name) {
        // Format characters include the marks that reverse text direction, which can make a name
        // appear to end in a different extension. The listed punctuation is not allowed in Windows
        // file names.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || QStringLiteral(":*?\"<>|").contains(c)) {
            continue;
        }
        clean.append(c);
    }
    clean = clean.trimmed();
    // Leading dots would make a hidden file on Unix-like systems. A name made only of dots ends up
    // empty, and downloadAndSaveFile then stops.
    while (clean.startsWith(QLatin1Char('.'))) {
        clean.remove(0, 1);
    }
    return clean.left(200).trimmed();
}

QString MCGroupSharedFileVC::targetPath(const QString& chosen, const QString& extension)
{
    // An empty choice means cancelled and must stay empty, so no extension is added to it. Any
    // suffix the user typed is kept: with "pdf" proposed, "report.v2" stays as it is, while
    // "report" and "report." both become "report.pdf".
    if (chosen.isEmpty() || extension.isEmpty() || !QFileInfo(chosen).suffix().isEmpty()) {
        return chosen;
    }
    // Both values go into one arg call, so a "%2" inside the chosen path is not taken for a
    // placeholder.
    return chosen.endsWith(QLatin1Char('.')) ? chosen + extension : QStringLiteral("%1.%2").arg(chosen, extension);
}

// Names the file, asks for the path, then picks the source. The cache is searched only after the
// user has chosen, so cancelling costs no lookup.
void MCGroupSharedFileVC::downloadAndSaveFile(const MCFileRecord& file)
{
    const QString proposed = proposedSaveName(file);
    if (proposed.isEmpty()) {
        return;
    }
    const QString extension = QFileInfo(proposed).suffix();
    const QString successText = QStringLiteral("%1%2").arg(proposed, tr("下载完成!"));
    QString chosen;
    if (savePathChooser()) {
        chosen = savePathChooser()(this, proposed);
    } else {
        chosen = SaveDialog::choosePath(this, tr("保存文件"), proposed);
    }
    const QString target = targetPath(chosen, extension);
    if (target.isEmpty()) {
        return;
    }
    const QString cachePath = cachedCopyOf(file);
    if (!cachePath.isEmpty()) {
        saveFromCache(cachePath, target, successText);
    } else {
        download(file, target, successText);
    }
}

QString MCGroupSharedFileVC::cachedCopyOf(const MCFileRecord& file)
{
    if (!isWebAddress(file.fileURL)) {
        return {};
    }
    // The messaging library records every file it downloaded, newest first; a copy counts
    // only when it is still there whole.
    QString found;
    // The lambda fills found by reference and found is returned right after, so this relies on the
    // callback running before loadCacheFiles returns.
    MCFileCacheMgr::loadCacheFiles([&](const QList<MCFileRecord>& all, const QList<MCFileRecord>&,
                                       const QList<MCFileRecord>&, const QList<MCFileRecord>&) {
        for (const MCFileRecord& record : all) {
            if (record.fileURL != file.fileURL || record.uniqueFileName.isEmpty()) {
                continue;
            }
            // The body is built only to turn the record's unique file name into its path in the
            // cache; nothing is sent.
            auto body = MCFileMessageBody::bodyWithFileURL(file.fileURL.toString(), file.displayName, record.fileLength);
            body->setUniqueFileName(record.uniqueFileName);
            const QFileInfo info(body->getCacheFileAbsolutePath());
            // A partial copy is passed over and the search goes on: a record of 5000 bytes whose
            // file holds 3200 does not match. A length of 0 never matches, so such a file is
            // downloaded again.
            if (info.isFile() && info.size() > 0 && info.size() == record.fileLength) {
                found = info.absoluteFilePath();
                return;
            }
        }
    });
    return found;
}

void MCGroupSharedFileVC::saveFromCache(const QString& cachePath, const QString& target, const QString& successText)
{
    QFile source(cachePath);
    QSaveFile out(target);
    bool ok = source.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    while (ok && !source.atEnd()) {
        const QByteArray chunk = source.read(kCopyChunk);
        // An empty chunk before the end of the source means a read error. Treating it as failure
        // also keeps the loop from running forever.
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // The target is replaced only by commit. After any failure it is skipped, and the QSaveFile
    // drops its temporary file when it goes out of scope.
    ok = ok && out.commit();
    if (ok) {
        FNHUD::showSuccess(successText, window());
    } else {
        FNHUD::showError(tr("保存失败"), window());
    }
    emit saveFinished(ok, target);
}

void MCGroupSharedFileVC::download(const MCFileRecord& file, const QString& target, const QString& successText)
{
    if (!isWebAddress(file.fileURL)) {
        FNHUD::showError(tr("下载失败"), window());
        emit saveFinished(false, target);
        return;
    }
    // One save at a time: a new one ends the one still running.
    if (m_reply) {
        // Disconnected before abort, so the earlier save ends without a message and without a
        // saveFinished signal. Its unfinished file is dropped by the delete below.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    delete m_saveFile;
    m_saveFile = new QSaveFile(target);
    if (!m_saveFile->open(QIODevice::WriteOnly)) {
        delete std::exchange(m_saveFile, nullptr);
        FNHUD::showError(tr("保存失败"), window());
        emit saveFinished(false, target);
        return;
    }
    UICommon::toast(tr("保存中..."));
    QNetworkRequest request(file.fileURL);
    CLNCommonNetwork::applyTrust(request);
    request.setTransferTimeout(CLNCommonNetwork::defaultTransferTimeoutMs());
    QNetworkReply* reply = CLNCommonNetwork::picturesManager()->get(request);
    m_reply = reply;
    QSaveFile* out = m_saveFile;
    // The file is written as it comes, never past its recorded length (or the download cap),
    // and kept only when it is whole.
    const qint64 declared = file.fileLength;
    // With a recorded length of 1000, chunks of 600 and 500 bytes would reach 1100, so the second
    // is refused and the download stops. Without a recorded length only the cap applies.
    const qint64 limit = declared > 0 ? std::min(declared, kMaxDownloadBytes) : kMaxDownloadBytes;
    // Bounds what the reply holds in memory when the network is faster than the disk.
    reply->setReadBufferSize(1024 * 1024);
    const auto take = [out, reply, limit](const QByteArray& chunk) {
        if (out->pos() + chunk.size() > limit || out->write(chunk) != chunk.size()) {
            out->cancelWriting();
            // When the transfer is still running, abort runs the finished handler before it
            // returns, and that handler deletes the file. Nothing here may touch out after this
            // line.
            reply->abort();
            return false;
        }
        return true;
    };
    connect(reply, &QNetworkReply::readyRead, this, [reply, take] { take(reply->readAll()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, out, target, successText, take, declared] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            // Takes the bytes that came after the last readyRead, then compares the total: 900
            // bytes of a recorded 1000 is a failure even though the server reported success.
            if (!take(reply->readAll()) || (declared > 0 && out->pos() != declared)) {
                out->cancelWriting();
            }
        } else {
            out->cancelWriting();
        }
        // After cancelWriting, commit returns false and leaves an existing target untouched, so
        // this one result covers every way the download can fail.
        const bool ok = out->commit();
        // Cleared before the message and the signal, so a listener that starts another save from
        // saveFinished finds no old file here.
        if (m_saveFile == out) {
            delete std::exchange(m_saveFile, nullptr);
        }
        if (ok) {
            FNHUD::showSuccess(successText, window());
        } else {
            FNHUD::showError(tr("下载失败"), window());
        }
        emit saveFinished(ok, target);
    });
}

// The panel does not hide itself; it only posts the request, and hiding is left to whoever
// observes the notification.
void MCGroupSharedFileVC::clickAtCloseButton()
{
    NotificationCenter::defaultCenter().post(kNotifyHomeNeedHideGroupSharedFile);
}
