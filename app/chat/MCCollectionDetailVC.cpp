/*
 * Shows one collected message in a panel: a title row with delete and forward buttons above a
 * detail widget picked by the message's mime type. Each detail widget casts the message body to
 * the class it needs and stays without content when the cast fails, so a wrong or missing body is
 * no error. Playback, downloads, page titles and full pictures answer later through callbacks, and
 * those that touch a widget are tied to its lifetime because the panel may be closed first. A full
 * picture is loaded for the room there is, one load at a time, and again when the room has changed
 * meanwhile. Deleting posts a notification; the panel does not close itself.
 */
#include "chat/MCCollectionDetailVC.h"

#include "chat/CLNMessageForwardHelper.h"
#include "chat/MCChatCellActions.h"
#include "chat/MCChatMediaCache.h"
#include "chat/MCChatRow.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCShortVideoUtil.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/ImageUtil.h"
#include "shell/MCWebBrowserPolicy.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNCMBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCMessageBody.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <CLNMessage/RichTextUtil.h>
#include <CLNMessage/WebPageUtil.h>
#include <platform/Dispatch.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Looks every text up under one context, whichever class asks, so a new text has to be entered in
// the translations under that context name. A text with no entry comes back as written here.
QString trText(const char* text)
{
    return QCoreApplication::translate("MCCollectionDetailOutterVC", text);
}

// Shows a text with its mentioned names isolated; what is copied holds the text as written.
class CollectedTextBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        // The selection is copied into a scratch document because removing the marks edits the
        // document it is given; the shown text has to keep them. Qt takes ownership of the
        // returned data.
        QTextDocument selection;
        QTextCursor(&selection).insertFragment(textCursor().selection());
        MCChatMention::removeMarks(selection);
        auto* data = new QMimeData;
        data->setText(RichTextUtil::stringFromAttributedString(selection)); // faces as their codes
        return data;
    }
};

QPushButton* blueButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #1A85FF; color: white; border: none; border-radius: 2px;"
                                         " padding: 6px 18px; font-size: 14px; }"));
    return button;
}

} // namespace

// ---- texts ---------------------------------------------------------------------------------------

QString MCCollectionFormat::voiceTime(double seconds)
{
    // Fractions are cut off and negative lengths count as 0: 75.9 becomes 75 and reads "01:15".
    // Two digits is a minimum width, so 6000 seconds reads "100:00".
    const qint64 whole = std::max<qint64>(0, qint64(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Like voiceTime, but the minutes are not padded: 75 seconds reads "1:15" and 5 seconds "0:05".
QString MCCollectionFormat::videoLength(double seconds)
{
    const qint64 whole = std::max<qint64>(0, qint64(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

int MCCollectionFormat::downloadPercent(qint64 completed, qint64 total)
{
    // An unknown or empty total counts as 0 percent, which also keeps the division below from
    // dividing by zero.
    if (total <= 0) {
        return 0;
    }
    // Multiplying before dividing keeps the fraction, and the result rounds down: 1999 of 2000
    // bytes is 99, so 100 appears only once everything is there. More bytes than announced, say
    // 2100 of 2000, give 105 and are held at 100.
    return int(std::clamp<qint64>(completed * 100 / total, 0, 100));
}

QString MCCollectionFormat::downloadText(int percent, const QString& fileSize)
{
    // A finished download shows the plain size again. Below that the percentage stands in
    // brackets, as in "(45%)"; the last percent sign in the pattern has no digit after it, so
    // arg() leaves it alone.
    if (percent >= 100) {
        return fileSize;
    }
    return QStringLiteral("%1 (%2%)").arg(trText("下载中")).arg(percent);
}

// ---- text ----------------------------------------------------------------------------------------

MCCollectionTextDetailVC::MCCollectionTextDetailVC(const MCMessagePtr& message, QWidget* parent)
    : QWidget(parent)
    , m_text(new CollectedTextBrowser(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(m_text);
    m_text->setFrameShape(QFrame::NoFrame);
    // With this off a click on a link only emits anchorClicked; otherwise the browser would load
    // the link's target in place of the text.
    m_text->setOpenLinks(false);
    m_text->setReadOnly(true);
    if (const auto text = std::dynamic_pointer_cast<MCTextMessageBody>(message ? message->body() : nullptr)) {
        const auto source = text->attrText();
        if (source && !source->isEmpty()) {
            // The message's own document stays as it is: isolating the names edits the text, so
            // that is done on a copy, which the text view owns as its parent.
            QTextDocument* doc = source->clone(m_text);
            MCChatMention::isolateMentions(*doc, MCChatRow::fromMessage(message).mentionNames);
            doc->setDocumentMargin(0);
            m_text->setDocument(doc);
        }
    }
}

// ---- link and article ----------------------------------------------------------------------------

QUrl MCCollectionURLDetailVC::addressOf(const MCMessagePtr& message)
{
    // A link gives its URL and an article its web link. Any other body, or no message, gives an
    // empty QUrl.
    const MCMessageBodyPtr body = message ? message->body() : nullptr;
    if (const auto link = std::dynamic_pointer_cast<MCURLMessageBody>(body)) {
        return link->url();
    }
    if (const auto article = std::dynamic_pointer_cast<MCArticleMessageBody>(body)) {
        return article->webLink();
    }
    return {};
}

MCCollectionURLDetailVC::MCCollectionURLDetailVC(const MCMessagePtr& message, QWidget* parent)
    : QWidget(parent)
    , m_address(addressOf(message))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void MCCollectionURLDetailVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The web view is made on the first show, not in the constructor, so a panel that is never
    // shown starts no engine. Either member being set means that was settled; a refusal is
    // therefore not tried again when the widget is hidden and shown once more.
    if (m_view || m_refused) {
        return;
    }
    const auto& create = ShellHooks::instance().createLinkWebView;
    // An unset hook and a hook that returns null end the same way, in the label below. Its text
    // depends on the policy: the engine may start here but gave no view, or it may not start here
    // at all.
    m_view = create ? create(m_address, this) : nullptr;
    if (!m_view) {
        m_refused = new QLabel(MCWebBrowserPolicy::engineMayStartHere() ? MCWebBrowserPolicy::engineMissingText()
                                                                         : MCWebBrowserPolicy::engineRefusedText(),
            this);
        m_refused->setAlignment(Qt::AlignCenter);
        m_refused->setTextFormat(Qt::PlainText);
        layout()->addWidget(m_refused);
        return;
    }
    layout()->addWidget(m_view);
}

// ---- voice ---------------------------------------------------------------------------------------

MCCollectionVoiceDetailVC::MCCollectionVoiceDetailVC(const MCMessagePtr& message, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_current(new QLabel(MCCollectionFormat::voiceTime(0), this))
    , m_duration(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_play(new QPushButton(trText("播放"), this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* border = new QWidget(this);
    border->setObjectName(QStringLiteral("voiceBorder"));
    border->setAttribute(Qt::WA_StyledBackground);
    border->setStyleSheet(QStringLiteral("#voiceBorder { background: #FEFEFE; border: 1px solid #E8E8E8; }"));
    auto* row = new QHBoxLayout(border);
    row->addWidget(m_play);
    row->addWidget(m_current);
    row->addWidget(m_progress, 1);
    row->addWidget(m_duration);
    outer->addWidget(border);
    outer->addStretch();
    m_progress->setTextVisible(false);

    const auto voice = std::dynamic_pointer_cast<MCVoiceMessageBody>(message ? message->body() : nullptr);
    const double duration = voice ? voice->duration() : 0;
    m_duration->setText(MCCollectionFormat::voiceTime(duration));
    // The maximum is at least 1 because Qt draws a range of 0 to 0 as a busy indicator. A voice of
    // 0.6 seconds truncates to 0 and gets the range 0 to 1.
    m_progress->setRange(0, std::max(1, int(duration)));
    m_progress->setValue(0);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &MCCollectionVoiceDetailVC::tick);
    connect(m_play, &QPushButton::clicked, this, &MCCollectionVoiceDetailVC::play);
}

void MCCollectionVoiceDetailVC::play()
{
    const auto voice = std::dynamic_pointer_cast<MCVoiceMessageBody>(m_message ? m_message->body() : nullptr);
    if (!voice) {
        return;
    }
    // Each press starts the display from zero, also while an earlier playback is still running.
    m_current->setText(MCCollectionFormat::voiceTime(0));
    m_progress->setValue(0);
    m_seconds = 0;
    m_timer.start();
    // The number goes up before playVoice is called, so a callback of an earlier press is already
    // out of date even if it runs inside that call. After two presses the first callback carries 1
    // while m_playback is 2, and it leaves the timer running for the second.
    const quint64 playback = ++m_playback;
    QPointer<MCCollectionVoiceDetailVC> self(this);
    voice->playVoice([self, playback](bool) {
        // Only the latest press ends the display.
        if (!self || playback != self->m_playback) {
            return;
        }
        // The callback's flag is ignored: the bar is filled whatever it says. The time label keeps
        // the last second that tick wrote.
        self->m_timer.stop();
        self->m_progress->setValue(self->m_progress->maximum());
    });
}

void MCCollectionVoiceDetailVC::tick()
{
    ++m_seconds;
    m_current->setText(MCCollectionFormat::voiceTime(m_seconds));
    // The bar stops at its maximum while the label counts on: with a length of 5 seconds the sixth
    // tick shows "00:06" and leaves the bar at 5. QProgressBar ignores values outside its range,
    // so the bound keeps the value a valid one.
    m_progress->setValue(std::min(m_seconds, m_progress->maximum()));
}

// ---- file ----------------------------------------------------------------------------------------

MCCollectionFileDetailVC::MCCollectionFileDetailVC(const MCMessagePtr& message, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
    , m_size(new QLabel(this))
    , m_save(blueButton(trText("下载"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 40, 20, 20);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addWidget(m_name, 0, Qt::AlignHCenter);
    layout->addWidget(m_size, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(m_save, 0, Qt::AlignHCenter);
    layout->addStretch();
    m_name->setTextFormat(Qt::PlainText); // the file's name as the sender gave it
    m_name->setWordWrap(true);
    m_name->setAlignment(Qt::AlignCenter);
    m_size->setStyleSheet(QStringLiteral("color: #888888;"));
    // Without a file body the labels stay empty. The button is connected all the same, and
    // download() then returns at once.
    if (const auto file = std::dynamic_pointer_cast<MCFileMessageBody>(message ? message->body() : nullptr)) {
        m_name->setText(file->displayName());
        m_size->setText(file->displayFileSize());
        const QPixmap icon = UICommon::imageNamed(file->displayFileIconImageName());
        m_icon->setPixmap(icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    connect(m_save, &QPushButton::clicked, this, &MCCollectionFileDetailVC::download);
}

void MCCollectionFileDetailVC::download()
{
    const auto file = std::dynamic_pointer_cast<MCFileMessageBody>(m_message ? m_message->body() : nullptr);
    if (!file) {
        return;
    }
    // The same button serves both states: a file already here is only revealed in its folder, with
    // no new transfer.
    if (file->downloaded()) {
        UICommon::showInFinder(QUrl::fromLocalFile(file->getCacheFileAbsolutePath()));
        return;
    }
    UICommon::showLoading(trText("下载中"));
    QPointer<MCCollectionFileDetailVC> self(this);
    file->resumeDownload(
        [self, file](qint64 completed, qint64 total) {
            const int percent = MCCollectionFormat::downloadPercent(completed, total);
            // The label is updated on the application object's thread, whichever thread reports
            // progress. The target is qApp and not the widget, which may be gone by then; self is
            // checked inside, at the moment of use. The captured body stays alive through its
            // shared pointer.
            QMetaObject::invokeMethod(qApp, [self, file, percent] {
                if (self) {
                    self->m_size->setText(MCCollectionFormat::downloadText(percent, file->displayFileSize()));
                    emit self->downloadProgress(percent);
                }
            });
        },
        [self, file](bool success) {
            // The loading display was raised without reference to this widget, so it is taken down
            // before self is checked. Inside the check it would stay up when the panel is closed
            // during a download.
            UICommon::hideLoading();
            if (self) {
                // Replaces the progress text by the plain size, after a failure as well as after a
                // success.
                self->m_size->setText(file->displayFileSize());
            }
            if (!success) {
                UICommon::showError(MCChatCellActions::downloadFailureText(*file));
                return;
            }
            UICommon::showInFinder(QUrl::fromLocalFile(file->getCacheFileAbsolutePath()));
        });
}

// ---- picture and short video ---------------------------------------------------------------------

MCCollectionMediaDetailVC::MCCollectionMediaDetailVC(const MCMessagePtr& message, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_media(new MCChatMediaCache(this))
    , m_picture(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_picture, 1, Qt::AlignCenter);
    m_picture->setMinimumSize(120, 90);
    m_picture->setAlignment(Qt::AlignCenter);
    const MCMessageBodyPtr body = message ? message->body() : nullptr;
    if (const auto video = std::dynamic_pointer_cast<MCShortVideoMessageBody>(body)) {
        auto* bar = new QHBoxLayout;
        m_play = new QPushButton(trText("播放"), this);
        m_duration = new QLabel(MCCollectionFormat::videoLength(video->duration()), this);
        bar->addStretch();
        bar->addWidget(m_play);
        bar->addWidget(m_duration);
        bar->addStretch();
        layout->addLayout(bar);
        m_bar = bar;
        // The lambda holds the video body itself, so playing does not depend on this widget's
        // members.
        connect(m_play, &QPushButton::clicked, this, [video] { MCShortVideoUtil::playShortVideoWithMessageBody(video); });
        // The cache reports changes for other messages too, so the id is compared before asking
        // again. The row is copied into the lambda, which keeps the id at hand without building a
        // row for each report.
        const MCChatRow row = MCChatRow::fromMessage(message);
        connect(m_media, &MCChatMediaCache::changed, this, [this, row](const QString& msgId) {
            if (msgId == row.msgId) {
                askPicture();
            }
        });
    } else if (const auto image = std::dynamic_pointer_cast<MCImageMessageBody>(body)) {
        // The placeholder until the picture is there, and when it does not come.
        m_picture->setPixmap(QPixmap::fromImage(ImageUtil::loadWithName(QStringLiteral("image_placeholder"))));
        // This member decides the path askPicture takes: set, the full picture is loaded; null,
        // the chat cache's preview is used. It has to be set before the first askPicture below.
        m_image = image;
    }
    askPicture();
}

MCPictureFit MCCollectionMediaDetailVC::roomFit() const
{
    // The room is the view's own, less its margins and the video's bar: the label's size
    // follows the picture shown and cannot tell how much room there is. Before the first
    // layout there is none to go by: the screen's then.
    QRect room = contentsRect().marginsRemoved(layout()->contentsMargins());
    // The bar's room is taken from its size hint, which is known before the layout has placed it.
    // A layout may report its spacing as -1, hence the lower bound of 0.
    if (m_bar) {
        room.setHeight(room.height() - std::max(0, layout()->spacing()) - m_bar->sizeHint().height());
    }
    QSize size = room.size();
    // A new child widget is 100 by 30 in Qt. Less the margins of 20 on each side that leaves 60 by
    // -10, so the first request, made in the constructor, goes by the screen's available size.
    if (room.width() <= 0 || room.height() <= 0) {
        const QScreen* shown = screen();
        size = shown ? shown->availableSize() : QSize(1200, 1200);
    }
    const double ratio = devicePixelRatioF();
    // The size is in device pixels, rounded up so the picture is not a pixel short: 301 points at
    // a ratio of 1.5 are 451.5 and become 452.
    return { QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))), Qt::KeepAspectRatio };
}

void MCCollectionMediaDetailVC::askPicture()
{
    // Called from the constructor, on each resize, when a preview changes and after a load that no
    // longer fits, so it has to be cheap to call again with nothing to do.
    const MCPictureFit fit = roomFit();
    if (!m_image) {
        // A video's preview: the chat's picture cache makes it for this size and says when.
        if (m_message) {
            showPicture(m_media->preview(MCChatRow::fromMessage(m_message), fit));
        }
        return;
    }
    // A size already asked for is not loaded twice, and after one failure no resize tries again
    // for as long as this widget lives.
    if (m_loading || m_failed || fit == m_asked) {
        return; // the load under way asks again for the room there is when it ends
    }
    // Both are set before the load starts. Every way out of loadFullPicture has to end in
    // fullPictureLoaded, which clears m_loading; a path that did not would block all later
    // requests.
    m_loading = true;
    m_asked = fit;
    loadFullPicture(fit);
}

void MCCollectionMediaDetailVC::loadFullPicture(const MCPictureFit& fit)
{
    // Not the chat's picture cache: that answers with the thumbnail, whose size and shape are
    // the server's, while the full file is not cached. The message's own file first, read on a
    // worker, else the address through the picture file cache.
    const QString path = m_image->getCacheFileAbsolutePath();
    const QUrl url = m_image->fileURL();
    const QPointer<QObject> guard(this);
    corvanel::Dispatch::pictures([this, guard, path, url, fit] {
        PictureDecoder::Outcome outcome = PictureDecoder::Outcome::NotAPicture;
        const QImage cached = path.isEmpty() ? QImage() : MCChatPictureLoader::decodeFile(path, fit, nullptr, &outcome);
        corvanel::Dispatch::main(guard, [this, url, fit, cached, outcome] {
            // A file that is too large settles the matter without asking the address. An empty
            // path leaves the outcome at NotAPicture, so it goes on to the address like a file
            // that could not be decoded.
            if (!cached.isNull() || outcome == PictureDecoder::Outcome::TooLarge) {
                fullPictureLoaded(fit, cached, outcome == PictureDecoder::Outcome::TooLarge);
                return;
            }
            MCChatPictureLoader::load(url, fit, this, [this, fit](const QImage& picture, const QSize&, bool tooLarge) {
                fullPictureLoaded(fit, picture, tooLarge);
            });
        });
    });
}

void MCCollectionMediaDetailVC::fullPictureLoaded(const MCPictureFit& fit, const QImage& image, bool tooLarge)
{
    // Cleared first, because askPicture further down returns at once while it is set.
    m_loading = false;
    if (image.isNull()) {
        m_failed = true; // the placeholder stays
        if (tooLarge) {
            m_picture->setPixmap(QPixmap());
            m_picture->setText(tooLargeToShowText());
        }
        return;
    }
    showPicture(image);
    // A resize during the load was turned away by askPicture. If 800 by 600 was loaded and the
    // room is now 1000 by 600, this asks for the new size while the smaller picture stays on
    // screen; once the sizes agree the asking ends.
    if (roomFit() != fit) {
        askPicture();
    }
}

void MCCollectionMediaDetailVC::showPicture(const QImage& image)
{
    // Without a new image whatever is shown stays, so a preview that is not there yet does not
    // blank the label.
    if (image.isNull()) {
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // The picture was sized in device pixels by roomFit. With the ratio set, one 1200 pixels wide
    // takes 600 points on a screen of ratio 2; without it, it would be drawn twice as wide.
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    m_picture->setPixmap(pixmap);
}

void MCCollectionMediaDetailVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    askPicture();
}

// ---- the frame -----------------------------------------------------------------------------------

QWidget* MCCollectionDetailOutterVC::detailFor(const MCMessagePtr& message, QWidget* parent)
{
    // No message gives -1, which matches no case and yields nullptr; the caller has to expect
    // that. The type only picks the widget, which then checks the body's class itself, so a new
    // type needs a case here and a body its widget can cast.
    switch (message ? message->mimeType() : -1) {
    case 0:
        return new MCCollectionTextDetailVC(message, parent);
    case 1:
    case 16:
        return new MCCollectionMediaDetailVC(message, parent);
    case 2:
        return new MCCollectionVoiceDetailVC(message, parent);
    case 7:
    case 9:
        return new MCCollectionURLDetailVC(message, parent);
    case 11:
        return new MCCollectionFileDetailVC(message, parent);
    default:
        return nullptr;
    }
}

MCCollectionDetailOutterVC::MCCollectionDetailOutterVC(const MCMessagePtr& message, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_title(new QLabel(this))
    , m_delete(new QPushButton(trText("删除"), this))
    , m_forward(new QPushButton(trText("转发"), this))
{
    setObjectName(QStringLiteral("MCCollectionDetailOutterVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCCollectionDetailOutterVC { background: white; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* nav = new QHBoxLayout;
    nav->setContentsMargins(20, 10, 16, 10);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    m_title->setFont(titleFont);
    m_title->setTextFormat(Qt::PlainText); // a page's or an article's own title
    // An explicit minimum overrides the label's own, which is the width of its whole text; a long
    // page title would otherwise force the panel to be that wide.
    m_title->setMinimumWidth(40);
    nav->addWidget(m_title, 1);
    m_delete->setFlat(true);
    m_forward->setFlat(true);
    nav->addWidget(m_delete);
    nav->addWidget(m_forward);
    layout->addLayout(nav);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: #F0F0F0;"));
    layout->addWidget(line);

    const MCMessageBodyPtr body = message ? message->body() : nullptr;
    // A link's title comes from its page and arrives later, so the label is empty until then, and
    // a page without a title shows its host. The callback holds a guarded pointer to the label
    // because the panel may be closed before the page is parsed. An article brings its title
    // along.
    if (const auto link = std::dynamic_pointer_cast<MCURLMessageBody>(body); link && message->mimeType() == 9) {
        if (!link->url().isEmpty()) {
            QPointer<QLabel> title(m_title);
            WebPageUtil::createInstanceWithURL(link->url())->beginParse(
                [title](const QUrl& url, const QString& pageTitle, const QString&, const QUrl&) {
                    if (title) {
                        title->setText(pageTitle.isEmpty() ? url.host() : pageTitle);
                    }
                });
        }
    } else if (const auto article = std::dynamic_pointer_cast<MCArticleMessageBody>(body)) {
        m_title->setText(article->title());
    }

    m_detail = detailFor(message, this);
    if (m_detail) {
        layout->addWidget(m_detail, 1);
    } else {
        // With no detail widget the stretch takes up the space, keeping the title row at the top.
        layout->addStretch(1);
    }
    connect(m_delete, &QPushButton::clicked, this, &MCCollectionDetailOutterVC::clickDelete);
    connect(m_forward, &QPushButton::clicked, this, &MCCollectionDetailOutterVC::clickForward);
}

void MCCollectionDetailOutterVC::clickDelete()
{
    // One confirmation at a time: a second click while the box is up does nothing.
    if (m_confirm) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, trText("删除收藏"), trText("删除收藏"), QMessageBox::NoButton, window());
    box->setInformativeText(trText("确定删除此条收藏?"));
    // Wide enough for the title bar to show its title whole.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 240px; }"));
    QPushButton* ok = box->addButton(trText("确定"), QMessageBox::AcceptRole);
    box->addButton(trText("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    // open() returns at once and nothing here deletes the box later, so it deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_confirm = box;
    // The answer arrives here, not from open(). With this panel as the context object, a box that
    // outlives it no longer triggers a deletion.
    connect(box, &QMessageBox::buttonClicked, this, [this, ok](QAbstractButton* button) {
        if (button == ok) {
            deleteConfirmed();
        }
    });
    box->open();
}

void MCCollectionDetailOutterVC::deleteConfirmed()
{
    UICommon::showLoading(trText("正在删除"));
    // The callback captures nothing of the panel, so the loading display is taken down and the
    // result reported even if the panel is closed while the request runs. Listeners learn of a
    // success through the notification; a failure without a text of its own gets the general
    // network message.
    CLNCMBiz::deleteCollectionWithMessageId(m_message->msgId(), [](bool success, const QString& failure) {
        UICommon::hideLoading();
        if (success) {
            corvanel::NotificationCenter::defaultCenter().post(kNotifyCollectionDeleted);
        } else {
            UICommon::showError(failure.isEmpty() ? trText("哎呀呀,网络通讯失败了,请稍候再试") : failure);
        }
    });
}

void MCCollectionDetailOutterVC::clickForward()
{
    // The selection window answers later, so the callback holds the message itself and does not
    // reach back into this panel.
    const MCMessagePtr message = m_message;
    MCSelectWC::showSelect({}, { QStringLiteral("sys_3"), QStringLiteral("sys_2"), QStringLiteral("sys_5") }, 10,
        trText("转发"), false, { CLNCommonConfig::currentUserId() }, trText("不能选择自己"),
        [message](bool ok, const QList<MCSelectItem>& items) {
            // Cancelling and confirming an empty selection both end here without a message.
            if (!ok || items.isEmpty()) {
                return;
            }
            if (CLNMessageForwardHelper::forwardMessage(message, items)) {
                UICommon::showSuccess(trText("已转发"));
            }
        });
}
