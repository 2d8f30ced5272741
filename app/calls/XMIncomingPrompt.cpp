/*
 * Runs the panel for one incoming call at a time, from ringing to an answer. openWithName stores
 * the call and its result callback, starts the ring and the time-out, and shows the panel near the
 * status item. Accepting fetches the session asynchronously and then joins through XMUtil;
 * refusing, by button or time-out, tells the call server and closes at once. These paths, and a
 * call ended by its caller, meet in finish, which closes the panel and then runs the callback. The
 * phase and the prompt number decide whether a click, time-out or late reply still counts.
 */
#include "calls/XMIncomingPrompt.h"

#include "calls/CallTimer.h"
#include "calls/CallWindowSupport.h"
#include "calls/XMUtil.h"
#include "shell/AppDelegate.h"
#include "shell/UICommon.h"

#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <platform/Logger.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QScreen>
#include <QSoundEffect>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int kPanelWidth = 298;
constexpr int kPanelHeight = 166;

// The ring: two short tones and a pause, as a WAV file.
QByteArray ringWav()
{
    constexpr int rate = 22050;
    constexpr int samples = rate * 2;
    // Two bytes for each 16-bit sample: 44100 samples make 88200 bytes, already silent where no
    // tone is written.
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const bool on = t < 0.4 || (t >= 0.6 && t < 1.0);
        // The 20 Hz factor makes the 880 Hz tone warble. It is also zero at 0, 0.4, 0.6 and 1.0
        // seconds, so each tone starts and stops without a click. The peak stays within 0.3 *
        // 32767, about 9830, far from overflowing a qint16.
        const double v = on ? 0.3 * std::sin(2 * std::numbers::pi * 880 * t) * std::sin(2 * std::numbers::pi * 20 * t) : 0.0;
        qToLittleEndian<qint16>(static_cast<qint16>(v * 32767), pcm.data() + 2 * i);
    }
    QByteArray wav;
    auto put32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    auto put16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, so here 36 + 88200 = 88236.
    put32(36 + pcm.size());
    wav.append("WAVEfmt ");
    // The format chunk is 16 bytes: PCM, one channel, sample rate, bytes per second, bytes per
    // frame, bits per sample. A change to the sample format must be made here and in the loop
    // above.
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(pcm.size());
    wav.append(pcm);
    return wav;
}

} // namespace

QString XMIncomingPrompt::ringSoundFile()
{
    // The user's own runtime folder (Qt checks that it is private to the user), else the
    // cache: no other user can plant a name there. The file is written under a new unique
    // name and renamed over its own, so whatever was found at the name (a link included) is
    // replaced, never followed.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    }
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return {};
    }
    const QDir dir(folder);
    const QString path = dir.filePath(QStringLiteral("corvanel-incomingRing.wav"));
    // Computed once per process; the file itself is written again on each call.
    static const QByteArray wav = ringWav();
    QTemporaryFile file(dir.filePath(QStringLiteral("corvanel-incomingRing-XXXXXX.wav")));
    // Flushed before the rename, so the final name never shows a half-written ring. On failure the
    // temporary file removes itself.
    if (!file.open() || file.write(wav) != wav.size() || !file.flush()) {
        return {};
    }
    // The temporary file lies in the same folder, so this stays a rename within one file system.
    // QFile::rename would not do here, as it refuses to replace an existing file.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        return {};
    }
    file.setAutoRemove(false);
    return path;
}

XMIncomingPrompt::XMIncomingPrompt(QObject* owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The owner is a plain QObject and not the widget's parent, so its end has to be passed on by
    // signal.
    if (owner) {
        connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
    }
    setObjectName(QStringLiteral("XMIncomingPrompt"));
    setFixedSize(kPanelWidth, kPanelHeight);
    // Lets the desktop show through outside the rounded corners of the body, which paints the
    // visible background.
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("#XMIncomingPromptBody { background: #F5F5F5; border-radius: 8px; }"
                                 "QLabel#name { color: #272727; font-size: 16px; }"
                                 "QLabel#type { color: #999999; }"
                                 "QPushButton { border: none; border-radius: 4px; color: white; padding: 6px 18px; }"
                                 "QPushButton#accept { background: #1A85FF; }"
                                 "QPushButton#deny { background: #FB4F4B; }"
                                 "QPushButton:disabled { background: #C8C8C8; }"));
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("XMIncomingPromptBody"));
    body->setGeometry(rect());
    m_imgIcon = new QLabel(body);
    m_imgIcon->setFixedSize(48, 48);
    m_imgIcon->setScaledContents(true);
    m_labName = new QLabel(body);
    m_labName->setObjectName(QStringLiteral("name"));
    m_labType = new QLabel(body);
    m_labType->setObjectName(QStringLiteral("type"));
    // Names of people and groups come from others: never read as markup.
    m_labName->setTextFormat(Qt::PlainText);
    m_labType->setTextFormat(Qt::PlainText);
    m_btnAccept = new QPushButton(QCoreApplication::translate("XMIncomingPrompt", "接听"), body);
    m_btnAccept->setObjectName(QStringLiteral("accept"));
    m_btnDeny = new QPushButton(QCoreApplication::translate("XMIncomingPrompt", "拒绝"), body);
    m_btnDeny->setObjectName(QStringLiteral("deny"));
    connect(m_btnAccept, &QPushButton::clicked, this, &XMIncomingPrompt::clickAtAccept);
    connect(m_btnDeny, &QPushButton::clicked, this, &XMIncomingPrompt::clickAtDeny);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_labName);
    texts->addWidget(m_labType);
    auto* top = new QHBoxLayout;
    top->addWidget(m_imgIcon);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnDeny);
    buttons->addWidget(m_btnAccept);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addLayout(top);
    layout->addStretch();
    layout->addLayout(buttons);
}

XMIncomingPrompt::~XMIncomingPrompt()
{
    stopRinging();
}

void XMIncomingPrompt::openWithName(
    const QString& name, const QString& channelId, const QString& sessionId, qint64 type, Result block)
{
    // A prompt still open is ended as refused first: its caller hears no answer twice.
    if (m_phase != Phase::Closed) {
        finish(false);
    }
    // Raised before anything else is stored: if prompt 3 waits for its accept reply when prompt 4
    // opens, that reply carries 3 and is dropped.
    ++m_prompt;
    m_phase = Phase::Ringing;
    m_channelId = channelId;
    m_sessionId = sessionId;
    // Decides which join clickAtAccept uses; a type other than 102 is joined as voice.
    m_isVideo = type == 102;
    m_labName->setText(name.isEmpty() ? QCoreApplication::translate("XMIncomingPrompt", "未知") : name);
    if (type == 101) {
        m_imgIcon->setPixmap(UICommon::imageNamed(QStringLiteral("icon_vioce.png")));
        m_labType->setText(QCoreApplication::translate("XMIncomingPrompt", "发起了语音会议……"));
    } else if (type == 102) {
        m_imgIcon->setPixmap(UICommon::imageNamed(QStringLiteral("agora_icon_video.png")));
        m_labType->setText(QCoreApplication::translate("XMIncomingPrompt", "发起了视频会议……"));
    }
    m_block = std::move(block);
    setButtonsEnabled(true);
    startRinging();
    // The time-out takes the same path as the refuse button, so the server is told of it too.
    m_autoDismissTimer = CallTimer::create(kAutoRefuseMs, [this] { clickAtDeny(); });
    placeAndShow();
}

void XMIncomingPrompt::setGroupName(const QString& groupName)
{
    if (groupName.isEmpty()) {
        return;
    }
    // Builds on the text openWithName has just set, so it must come after it, once per prompt.
    // Both values go into one arg call, so a group name that itself contains "%2" is not filled in
    // again.
    m_labType->setText(QStringLiteral("%1\n%2").arg(
        QCoreApplication::translate("XMIncomingPrompt", "群组：%1").arg(groupName), m_labType->text()));
}

void XMIncomingPrompt::setHasActivePanel(bool active)
{
    const bool wasActive = m_hasActivePanel;
    m_hasActivePanel = active;
    if (wasActive && !active) {
        closePanel();
    }
    // After a change from true to false the observers hear false twice, once from closePanel and
    // once from here.
    emit hasActivePanelChanged(active);
}

void XMIncomingPrompt::clickAtAccept()
{
    if (m_phase != Phase::Ringing) {
        return;
    }
    // Set before the request goes out: from here a second click, a refusal or callEnded finds the
    // phase no longer Ringing and does nothing, and the reply alone settles the prompt.
    m_phase = Phase::Accepting;
    setButtonsEnabled(false);
    m_autoDismissTimer.reset();
    const quint64 prompt = m_prompt;
    CLNAbstractServiceBiz::currentDetail(m_sessionId,
        [self = QPointer<XMIncomingPrompt>(this), prompt](
            bool ok, const QString&, const CAASTelPtr& tel, const QVariantMap&) {
            // The reply may come after the panel is destroyed or after another prompt has replaced
            // this one.
            if (!self || self->m_prompt != prompt || self->m_phase != Phase::Accepting) {
                return;
            }
            if (!ok) {
                // XMUtil::promptWithCaller set this flag before opening the prompt. Left set, it
                // would have the next caller refused as busy.
                XMUtil::setInChat(false);
                UICommon::showError(QCoreApplication::translate("XMIncomingPrompt", "会议已结束"));
                self->finish(false);
                return;
            }
            // Must come before the join, which reads the session id and the channel key from the
            // current tel.
            XMUtil::setCurrentTel(tel);
            const bool joined = self->m_isVideo ? XMUtil::joinVideoWithChannelId(self->m_channelId)
                                                : XMUtil::joinAudioWithChannelId(self->m_channelId);
            if (!joined) {
                XMUtil::setInChat(false);
            }
            // The callback runs with the real outcome of the join; the one from XMUtil opens the
            // meeting window on true.
            self->finish(joined);
        });
}

void XMIncomingPrompt::clickAtDeny()
{
    if (m_phase != Phase::Ringing) {
        return;
    }
    m_autoDismissTimer.reset();
    XMUtil::setInChat(false);
    // Nothing waits for the server here: the panel closes at once and a failed refusal is only
    // logged. The callback captures nothing, so it does not depend on this panel still existing.
    CLNAgoraBiz::denyCallWithSessionId(m_sessionId, XMUtil::refusalDeclined(), [](bool ok, const QString& text) {
        if (!ok) {
            corvanel::Logger::instance().diagnostic(QStringLiteral("拒绝接听失败 %1").arg(text));
        }
    });
    finish(false);
}

void XMIncomingPrompt::callEnded(const QString& sessionId)
{
    // The empty check keeps an event without a session id from matching a prompt that has none
    // either.
    if (m_phase != Phase::Ringing || sessionId.isEmpty() || sessionId != m_sessionId) {
        return;
    }
    XMUtil::setInChat(false);
    finish(false);
}

void XMIncomingPrompt::finish(bool accepted)
{
    m_autoDismissTimer.reset();
    m_phase = Phase::Closed;
    // Taken out of the member first, so the callback runs once and may itself open a new prompt
    // without its block being overwritten here. A moved-from std::function has no defined content,
    // hence the explicit nullptr.
    Result block = std::move(m_block);
    m_block = nullptr;
    closePanel();
    if (block) {
        block(accepted);
    }
}

void XMIncomingPrompt::closePanel()
{
    m_hasActivePanel = false;
    emit hasActivePanelChanged(false);
    stopRinging();
    setWindowOpacity(0.0);
    // The panel turns invisible at once and is hidden 200 ms later. If a new prompt opens within
    // that time, say after 100 ms, the phase is Ringing again and the hide is skipped.
    QTimer::singleShot(200, this, [this] {
        if (m_phase == Phase::Closed) {
            hide();
        }
    });
}

void XMIncomingPrompt::setButtonsEnabled(bool enabled)
{
    m_btnAccept->setEnabled(enabled);
    m_btnDeny->setEnabled(enabled);
}

void XMIncomingPrompt::keyPressEvent(QKeyEvent* event)
{
    // Esc does not end a prompt: only the two buttons and the time-out do.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void XMIncomingPrompt::placeAndShow()
{
    QScreen* screen = UICommon::currentScreen();
    QRect status;
    if (AppDelegate* delegate = AppDelegate::instance(); delegate && delegate->menubarController()) {
        if (const StatusItemView* item = delegate->menubarController()->statusItemView()) {
            status = item->globalRect();
        }
    }
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    if (status.isEmpty()) {
        // No tray item to drop from: the top centre of the screen.
        status = QRect(area.center().x() - 12, area.top(), 24, 24);
    }
    int x = status.center().x() - kPanelWidth / 2;
    int y = status.bottom() + 1;
    if (y + kPanelHeight > area.bottom()) {
        y = status.top() - kPanelHeight; // a tray at the bottom of the screen
    }
    // QRect::right() is the last pixel inside, hence the + 1. With right() 1279 and x 1100, the
    // panel would end at 1398, so x moves back by 118 to 982.
    if (x + kPanelWidth > area.right() + 1) {
        x -= x + kPanelWidth - area.right() - 1;
    }
    // Done after the right-hand correction, so on an area narrower than the panel the left edge
    // stays visible.
    x = std::max(x, area.left());
    setGeometry(x, std::max(y, area.top()), kPanelWidth, kPanelHeight);
    // Undoes the zero opacity closePanel left behind; without it a second prompt would ring
    // unseen.
    setWindowOpacity(1.0);
    show();
    raise();
}

bool XMIncomingPrompt::isRinging() const
{
    return callwindows::ringPlays(m_sound);
}

void XMIncomingPrompt::startRinging()
{
    // The previous effect is handed over and the member takes whatever comes back, so stopRinging
    // and isRinging refer to the current ring.
    m_sound = callwindows::playRingLoop(this, m_sound);
}

void XMIncomingPrompt::stopRinging()
{
    // Still null when the panel is destroyed without having rung.
    if (m_sound) {
        m_sound->stop();
    }
}
