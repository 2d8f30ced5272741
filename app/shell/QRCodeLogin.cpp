/*
 * Shows a QR code that logs this device in once a phone approves it. _createQRCode() makes a
 * session id, draws it and registers it with the server; it runs when the panel is shown, on
 * expiry, on refresh and on notifications. An approval reaches notifyDeviceMsgPermission(), which
 * compares its session id with m_pendingUuid, asks for the login state and hands the reply to
 * AccountBiz. Replacing or clearing m_pendingUuid makes registration answers and approvals for an
 * older code fall away. The asynchronous answers hold the panel through a QPointer, since it may
 * be gone by then.
 */
#include "shell/QRCodeLogin.h"

#include "shell/AccountBiz.h"
#include "shell/HelperClient.h"
#include "shell/LoginScreens.h"
#include "shell/MCGlobal.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

#include <qrencode.h>

#include <memory>
#include "shell/AppNotifications.h"
#include <CLNCommon/CLNNotifications.h>
#include <CLNMessage/MCNotifications.h>

namespace {

// Blank modules left on each side of the code, so the image is four modules wider than the code
// itself.
constexpr int kQuietModules = 2;
constexpr int kRefreshDelayMs = 200;

// Four 32-bit words from the system's generator make 16 bytes, written as 32 hex digits. The nonce
// keeps two codes made by one device in the same second apart.
QString newNonce()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

} // namespace

// ---- MCQRCodeUtil -------------------------------------------------------------------------------

QImage MCQRCodeUtil::generateWithDefaultQRCodeData(const QString& text, double width)
{
    const QByteArray bytes = text.toUtf8();
    // The text goes in as bytes with a length; version 0 lets the library pick the smallest symbol
    // that holds them. The pointer frees the code on each way out.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) {
        corvanel::logWarning(QStringLiteral("QR code: the text cannot be encoded"));
        return {};
    }
    const int extent = code->width + 2 * kQuietModules;
    // Rounded down so that modules stay whole pixels. For a width of 180, a code of 41 modules has
    // an extent of 45 and a scale of 4, filling 180 pixels; one of 45 modules has an extent of 49
    // and a scale of 3, giving 147. A width below the extent still gets one pixel per module, so
    // the image is then wider than asked.
    const int scale = std::max(1, int(width / extent));
    QImage image(extent * scale, extent * scale, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of a module's byte is its colour, 1 for black; the higher bits tell what part
            // of the symbol it belongs to and must be masked off.
            if (code->data[y * code->width + x] & 1) {
                painter.fillRect((x + kQuietModules) * scale, (y + kQuietModules) * scale, scale, scale, Qt::black);
            }
        }
    }
    return image;
}

// ---- MCLoginByQRCodeVC --------------------------------------------------------------------------

MCLoginByQRCodeVC::MCLoginByQRCodeVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCLoginByQRCodeVC"));
    // A QWidget subclass paints a style sheet background only with this attribute, and the sheet
    // below finds the panel by its object name.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCLoginByQRCodeVC { background-color: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 18, 30, 16);
    auto* title = new QLabel(tr("扫码登录"), this);
    title->setStyleSheet(QStringLiteral("color: #333333; font-size: 18px;"));
    column->addWidget(title);
    m_imgQRCode = new QLabel(this);
    m_imgQRCode->setObjectName(QStringLiteral("imgQRCode"));
    m_imgQRCode->setFixedSize(kImageSide, kImageSide);
    m_imgQRCode->setAlignment(Qt::AlignCenter);
    column->addWidget(m_imgQRCode, 0, Qt::AlignHCenter);
    auto* hint = new QLabel(tr("请使用手机客户端扫描二维码登录"), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true); // longer in some languages than the panel is wide
    hint->setObjectName(QStringLiteral("labHint"));
    hint->setStyleSheet(QStringLiteral("color: #999999; font-size: 13px;"));
    column->addWidget(hint);
    // Notes under the code, each shown only while what it says holds.
    const auto note = [this, column](const QString& text, const QString& name, const QString& color) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color));
        label->hide();
        column->addWidget(label);
        return label;
    };
    m_labUnreachable = note(tr("无法连接服务器，此二维码暂时不能用于登录。请检查网络或服务器地址，或使用账号登录。"),
        QStringLiteral("labUnreachable"), QStringLiteral("#d9534f"));
    m_labGuestSession = note(tr("正在以访客身份参加会议，离开会议后可扫码登录。"), QStringLiteral("labGuestSession"), QStringLiteral("#999999"));
    column->addStretch();
    auto* bottom = new QHBoxLayout;
    auto* refresh = loginlook::linkButton(tr("刷新二维码"), this);
    refresh->setObjectName(QStringLiteral("btnUpdateQRCode"));
    connect(refresh, &QPushButton::clicked, this, &MCLoginByQRCodeVC::clickAtUpdateQRCode);
    bottom->addWidget(refresh);
    auto* license = loginlook::linkButton(tr("服务协议"), this);
    license->setObjectName(QStringLiteral("btnLicense"));
    connect(license, &QPushButton::clicked, this, [] { UICommon::openURLByInnerBrowser(UICommon::licenseURL()); });
    bottom->addWidget(license);
    bottom->addStretch();
    auto* toAccount = loginlook::linkButton(tr("账号登录"), this);
    toAccount->setObjectName(QStringLiteral("btnSwitch"));
    connect(toAccount, &QPushButton::clicked, this, [] { loginlook::post(kNotifyLoginShowAccountView); });
    bottom->addWidget(toAccount);
    column->addLayout(bottom);

    m_expiry = new QTimer(this);
    // One shot per code: each _createQRCode() that draws a code starts the timer again, which also
    // cancels the previous code's countdown.
    m_expiry->setSingleShot(true);
    connect(m_expiry, &QTimer::timeout, this, &MCLoginByQRCodeVC::expire);

    // Observed for the panel's whole life: the code stays valid while another panel covers it.
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyLoginQRCodeNeedChanged, this, [this](const auto&) { _createQRCode(); });
    // A guest's session that ended leaves the panel free for a code again.
    center.observe(kNotifyOnLogout, this, [this](const auto&) {
        // A hidden panel can wait, as showEvent() makes a code when it appears.
        if (isVisible()) {
            _createQRCode();
        }
    });
    center.observe(kNotifyDeviceMsgPermission, this,
        [this](const corvanel::Notification& n) { notifyDeviceMsgPermission(n.userInfo); });
}

MCLoginByQRCodeVC::~MCLoginByQRCodeVC()
{
    // The observers capture this, so they must go before the panel does.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCLoginByQRCodeVC [dealloc]"));
}

QString MCLoginByQRCodeVC::contentFor(const QString& uuid, const QString& serverURL)
{
    return QStringLiteral("corvanel://login?uuid=%1&clientType=mac&Domain=%2").arg(uuid, serverURL);
}

void MCLoginByQRCodeVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _createQRCode();
}

void MCLoginByQRCodeVC::pauseForGuestSession()
{
    // Stopping the timer keeps expire() from running for a code that is gone. The empty id turns
    // away approvals and makes a registration answer still under way drop out.
    m_expiry->stop();
    m_pendingUuid.clear();
    m_content.clear();
    m_imgQRCode->clear();
    m_imgQRCode->setGraphicsEffect(nullptr);
    m_labUnreachable->hide();
    m_labGuestSession->show();
}

void MCLoginByQRCodeVC::_createQRCode()
{
    // A guest in a meeting holds the window: this device counts as logged in, so an approved code
    // would log nobody in, and the server takes no code from a guest's session. None is shown
    // until the guest's session ends.
    if (UserConfig::isGuestUser()) {
        pauseForGuestSession();
        return;
    }
    m_labGuestSession->hide();
    // The address is part of the code's text, so it is loaded before the text is built.
    if (MCGlobal::serverURL().isEmpty()) {
        HelperClient::loadServerURL();
    }
    const qint64 seconds = corvanel::Clock::nowMsecsSinceEpoch() / 1000;
    // The id reads device, seconds, nonce, joined by underscores. It is both the uuid in the code
    // and the session id an approval must name.
    m_pendingUuid = QStringLiteral("%1_%2_%3").arg(UICommon::deviceIdentityCode()).arg(seconds).arg(newNonce());
    m_content = contentFor(m_pendingUuid, MCGlobal::serverURL());
    // The deadline is kept beside the timer: the timer replaces the code, while the deadline lets
    // an approval be refused even if the timer has yet to fire.
    m_expiresAt = corvanel::Clock::now().addMSecs(kLifetimeMs);
    m_expiry->start(corvanel::Clock::scaled(kLifetimeMs));
    m_imgQRCode->setPixmap(QPixmap::fromImage(MCQRCodeUtil::generateWithDefaultQRCodeData(m_content, kImageSide)));
    // The server learns the code, so a scan can name it. A code the server never learnt can
    // never be approved: the panel says so (each refresh tries again) instead of looking ready.
    QPointer<MCLoginByQRCodeVC> self(this);
    // A copy, because m_pendingUuid may name a newer code when the answer comes.
    const QString uuid = m_pendingUuid;
    AccountBiz::saveQRCodeUUID(m_pendingUuid, [self, uuid](bool success, const QString&) {
        if (!success) {
            corvanel::logInfo(QStringLiteral("QR code not registered with the server"));
        }
        // An answer about a replaced code says nothing of the one on show, so it must not change
        // the note or the fading.
        if (!self || self->m_pendingUuid != uuid) {
            return;
        }
        self->m_labUnreachable->setVisible(!success);
        if (success) {
            self->m_imgQRCode->setGraphicsEffect(nullptr);
        } else {
            // The label owns its effect and deletes the old one when another, or null, is set.
            auto* faded = new QGraphicsOpacityEffect(self->m_imgQRCode);
            faded->setOpacity(0.15);
            self->m_imgQRCode->setGraphicsEffect(faded);
        }
    });
}

void MCLoginByQRCodeVC::expire()
{
    // A hidden panel only forgets its code, so nothing is registered that nobody can scan; the
    // next showEvent() draws a new one.
    if (isVisible()) {
        _createQRCode();
        return;
    }
    m_pendingUuid.clear();
    m_content.clear();
}

// Fades the code, then replaces it after kRefreshDelayMs. Until that moment m_pendingUuid is
// unchanged, so the faded code can still be approved.
void MCLoginByQRCodeVC::clickAtUpdateQRCode()
{
    auto* effect = new QGraphicsOpacityEffect(m_imgQRCode);
    effect->setOpacity(0.3);
    m_imgQRCode->setGraphicsEffect(effect);
    QPointer<MCLoginByQRCodeVC> self(this);
    corvanel::Dispatch::after(kRefreshDelayMs, [self] {
        if (self) {
            self->_createQRCode();
            self->m_imgQRCode->setGraphicsEffect(nullptr);
        }
    });
}

void MCLoginByQRCodeVC::notifyDeviceMsgPermission(const QVariantMap& message)
{
    // The flag keeps a repeated message from starting a second login while the first awaits its
    // answers.
    if (UserConfig::getUserAlreadyLogin() || m_loginInFlight) {
        return;
    }
    const QVariant ext = message.value(QStringLiteral("ext"));
    // The device's code alone never equals a pending id, which has the seconds and nonce added, so
    // a message without a string sessionId is refused below.
    QString sessionId = UICommon::deviceIdentityCode();
    if (ext.typeId() == QMetaType::QVariantMap) {
        const QVariant id = ext.toMap().value(QStringLiteral("sessionId"));
        if (id.typeId() == QMetaType::QString) {
            sessionId = id.toString();
        }
    }
    // Only the code on show, before it expires, may log this device in.
    if (m_pendingUuid.isEmpty() || sessionId != m_pendingUuid || corvanel::Clock::now() >= m_expiresAt) {
        corvanel::logInfo(QStringLiteral("QR-code permission ignored: not for the code on show"));
        return;
    }
    UICommon::showLoading(tr("正在进行登录……"));
    // Stays set across both requests; each outcome below clears it if the panel still exists, or
    // later approvals would be ignored.
    m_loginInFlight = true;
    QPointer<MCLoginByQRCodeVC> self(this);
    AccountBiz::checkLoginState(sessionId, [self](int code, const QString& msg, const QVariantMap& reply) {
        // The pending id is kept on this path, so the same code can be approved again until it
        // expires.
        if (code != 0) {
            UICommon::hideLoading();
            if (self) {
                self->m_loginInFlight = false;
            }
            UICommon::showError(msg);
            return;
        }
        if (self) {
            self->m_pendingUuid.clear(); // one login per code
        }
        AccountBiz::loginSuccessWithResponseObject(reply, QStringLiteral(""), false, true,
            [self](bool success, const QString& message) {
                // Hidden before the panel is checked, since the loading notice does not belong to
                // the panel and must go even when the panel has gone.
                UICommon::hideLoading();
                if (!self) {
                    return;
                }
                self->m_loginInFlight = false;
                if (!success) {
                    UICommon::showError(message);
                    // The old code's id was cleared before this attempt, so another try needs a
                    // new code.
                    self->_createQRCode();
                    return;
                }
                CLNMessageSocketMgr::sharedInstance().sendTokenSN();
                NCLoginHelper::comeInHomeWithUserId(CLNCommonConfig::currentUserId());
            });
    });
}
