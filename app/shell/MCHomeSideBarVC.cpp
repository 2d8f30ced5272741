#include "shell/MCHomeSideBarVC.h"

#include "shell/AccountBiz.h"
#include "shell/AppDelegate.h"
#include "shell/AppNotifications.h"
#include "shell/CLNAirplayHomeVC.h"
#include "shell/CachedImageLoader.h"
#include "shell/ImageUtil.h"
#include "shell/MCKeySettingVC.h"
#include "shell/MenubarController.h"
#include "shell/PasswordScreens.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCConversationCache.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCNotifications.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Whether a chat is in whisper mode. Followed for the whole process, not by a side bar: the chat
// ends whisper mode when it closes, which at a logout is after its side bar may be gone, and the
// side bar of the next login must not start covered.
bool g_secretMode = false;

void followSecretMode()
{
    static bool following = false;
    if (following) {
        return;
    }
    following = true;
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.addObserver(kNotifyTurnOnSecretMode, [](const corvanel::Notification&) { g_secretMode = true; });
    center.addObserver(kNotifyTurnOffSecretMode, [](const corvanel::Notification&) { g_secretMode = false; });
}

constexpr int kButton = 40;
constexpr int kIcon = 26;

QIcon iconNamed(const QString& name)
{
    return QIcon(QPixmap::fromImage(ImageUtil::loadWithName(name)));
}

// Asks before leaving when `ask`; staying is the default. `goLabel` names what the confirming
// button does, and `question` says what is asked (quitting or logging out).
void confirmLeaving(bool ask, QWidget* parent, const char* boxName, const QString& title, const QString& goLabel,
    const QString& question, std::function<void()> leave)
{
    if (!ask) {
        leave();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, question, QMessageBox::NoButton, parent);
    box->setObjectName(QLatin1String(boxName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    QPushButton* goButton = box->addButton(goLabel, QMessageBox::DestructiveRole);
    QPushButton* stay = box->addButton(QCoreApplication::translate("MCHomeSideBarVC", "取消"), QMessageBox::RejectRole);
    box->setDefaultButton(stay);
    const QMetaObject::Connection answer = QObject::connect(box, &QMessageBox::buttonClicked, box,
        [goButton, leave = std::move(leave)](QAbstractButton* clicked) {
            if (clicked == goButton) {
                leave();
            }
        });
    // The question is about a session: one that ends meanwhile (kicked off, its token ended)
    // takes it along, so it neither stays over the login screen nor logs out a second time.
    auto& center = corvanel::NotificationCenter::defaultCenter();
    for (const QLatin1String name : { kNotifyForceLogout, kNotifyOnLogout }) {
        center.observe(name, box, [box, answer](const corvanel::Notification&) {
            QObject::disconnect(answer);
            box->hide();
            box->deleteLater();
        });
    }
    box->open();
}

// Messages held while the store cannot write live in memory only, and the server does not send
// again what it has written to the link: quitting or logging out now loses them from this
// computer, so the user is asked first.
void confirmLeavingWithHeldMessages(
    QWidget* parent, const QString& goLabel, const QString& question, std::function<void()> leave)
{
    confirmLeaving(MCChatBiz::isHoldingIncoming(), parent, "quitWithHeldMessagesConfirm",
        QCoreApplication::translate("MCHomeSideBarVC", "消息尚未保存"), goLabel, question, std::move(leave));
}

// What the user handed over and has not gone out yet ends with a logout (a text the server has
// taken but not yet confirmed may still arrive), and nothing of it is kept (the store goes with
// the session): the user is asked first. A quit keeps it as failed rows.
void confirmLogoutWithUnsentMessages(QWidget* parent, std::function<void()> leave)
{
    const auto& unfinished = ShellHooks::instance().sendingUnfinished;
    confirmLeaving(unfinished && unfinished(), parent, "logoutWithUnsentMessagesConfirm",
        QCoreApplication::translate("MCHomeSideBarVC", "消息尚未发送"),
        QCoreApplication::translate("MCHomeSideBarVC", "退出登录"),
        QCoreApplication::translate("MCHomeSideBarVC",
            "还有消息正在发送。现在退出登录，尚未发出的消息将不再发送，已发到服务器的仍可能送达；这些消息都不会保留在本机。确定要退出登录吗？"),
        std::move(leave));
}

QToolButton* makeButton(QWidget* parent, const char* objectName, const QString& image, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setFixedSize(kButton, kButton);
    button->setIconSize(QSize(kIcon, kIcon));
    button->setIcon(iconNamed(image));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         "QToolButton:hover { background: #363A3A; border-radius: 6px; }"));
    return button;
}

void setStatusImage(const QString& name)
{
    AppDelegate* delegate = AppDelegate::instance();
    if (delegate && delegate->menubarController()) {
        delegate->menubarController()->statusItemView()->setImage(QPixmap::fromImage(ImageUtil::loadWithName(name)));
    }
}

} // namespace

MCHomeSideBarVC::MCHomeSideBarVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCHomeSideBarVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCHomeSideBarVC { background-color: #262929; }"));
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 24, 12, 16);
    column->setSpacing(14);
    m_btnMyPhoto = makeButton(this, "btnMyPhoto", QStringLiteral("common_icon_unkown_person"), {});
    m_btnMyPhoto->setIconSize(QSize(kButton, kButton));
    m_btnMyPhoto->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    column->addWidget(m_btnMyPhoto);
    column->addSpacing(10);
    m_btnDialog = makeButton(this, "btnDialog", QStringLiteral("menu_icon_dialogue01"), tr("消息"));
    m_btnContact = makeButton(this, "btnContact", QStringLiteral("menu_icon_group01"), tr("通讯录"));
    m_btnMeeting = makeButton(this, "btnMeeting", QStringLiteral("tab_icon_meeting01"), tr("会议"));
    m_btnApp = makeButton(this, "btnApp", QStringLiteral("menu_icon_app"), tr("应用"));
    for (QToolButton* button : { m_btnDialog, m_btnContact, m_btnMeeting, m_btnApp }) {
        column->addWidget(button);
    }
    column->addStretch();
    m_btnAirplay = makeButton(this, "btnAirplay", QStringLiteral("menu_icon_airplay"), tr("无线投屏"));
    m_btnSetting = makeButton(this, "btnSetting", QStringLiteral("menu_icon_setting"), tr("设置"));
    column->addWidget(m_btnAirplay);
    column->addWidget(m_btnSetting);

    connect(m_btnDialog, &QToolButton::clicked, this, &MCHomeSideBarVC::clickAtDialog);
    connect(m_btnContact, &QToolButton::clicked, this, &MCHomeSideBarVC::clickAtContact);
    connect(m_btnMeeting, &QToolButton::clicked, this, &MCHomeSideBarVC::clickAtMeeting);
    connect(m_btnApp, &QToolButton::clicked, this, &MCHomeSideBarVC::clickAtApp);
    connect(m_btnSetting, &QToolButton::clicked, this, &MCHomeSideBarVC::clickAtSetting);
    connect(m_btnMyPhoto, &QToolButton::clicked, this, &MCHomeSideBarVC::clickAtMyPhoto);
    connect(m_btnAirplay, &QToolButton::clicked, this, &MCHomeSideBarVC::clickAtAirplayMirror);

    _downloadPhoto();

    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifySidebarShouldHighlightDialog, this, [this](const auto&) { clickAtDialog(); });
    center.observe(kNotifySidebarShouldHighlightContact, this, [this](const auto&) { clickAtContact(); });
    center.observe(kNotifySidebarShouldHighlightMeeting, this, [this](const auto&) { clickAtMeeting(); });
    center.observe(kNotifyConnectStateChange, this, [this](const corvanel::Notification& n) {
        notifyMINAConnectStateChange(n.userInfo.value(kNotifyKeyConnect).toBool());
    });
    // The grey photo alone does not say why the link is down when its certificate is refused.
    const auto sayRefused = [this] { m_btnMyPhoto->setToolTip(tr("消息服务器的证书未通过验证，连接已被拒绝")); };
    center.observe(kNotifyConnectCertificateRefused, this, [sayRefused](const auto&) { sayRefused(); });
    if (!CLNMessageSocketMgr::sharedInstance().certificateRefusal().isEmpty()) {
        sayRefused(); // refused before this bar was made
    }
    followSecretMode();
    center.observe(kNotifyTurnOnSecretMode, this, [this](const auto&) { notifyTurnOnSecretMode(); });
    center.observe(kNotifyTurnOffSecretMode, this, [this](const auto&) { notifyTurnOffSecretMode(); });
    center.observe(kNotifyUserAvatarUpdatedByMessage, this, [this](const corvanel::Notification& n) {
        notifyUserAvatarUpdatedByMessage(n.userInfo.value(kNotifyKeyEmployId).toString());
    });
    center.observe(kNotifyContactUpdated, this, [this](const auto&) { followDirectoryPhoto(); });
    // A side bar made while a chat is still in whisper mode starts covered.
    if (g_secretMode) {
        notifyTurnOnSecretMode();
    }
}

MCHomeSideBarVC::~MCHomeSideBarVC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCHomeSideBarVC [dealloc]"));
}

bool MCHomeSideBarVC::isSecretMode()
{
    return g_secretMode;
}

QString MCHomeSideBarVC::homePageURL()
{
    return corvanel::UserDefaults::standard().stringValue(
        QStringLiteral("homePageURL"), QStringLiteral("https://www.corvanel.com/"));
}

// ---- tabs --------------------------------------------------------------------------------------

void MCHomeSideBarVC::_restoreButtonsImage()
{
    m_btnDialog->setIcon(iconNamed(QStringLiteral("menu_icon_dialogue01")));
    m_btnMeeting->setIcon(iconNamed(QStringLiteral("tab_icon_meeting01")));
    m_btnContact->setIcon(iconNamed(QStringLiteral("menu_icon_group01")));
    m_highlighted = nullptr;
}

void MCHomeSideBarVC::_highlight(QToolButton* button, const QString& key)
{
    _restoreButtonsImage();
    if (button == m_btnDialog) {
        button->setIcon(iconNamed(QStringLiteral("menu_icon_dialogue02")));
    } else if (button == m_btnContact) {
        button->setIcon(iconNamed(QStringLiteral("menu_icon_group02")));
    } else if (button == m_btnMeeting) {
        button->setIcon(iconNamed(QStringLiteral("tab_icon_meeting02")));
    }
    m_highlighted = button;
    corvanel::NotificationCenter::defaultCenter().post(kNotifyTabbarChanged, { { kNotifyKeyKey, key } });
}

void MCHomeSideBarVC::clickAtDialog()
{
    _highlight(m_btnDialog, QStringLiteral("dialog"));
}

void MCHomeSideBarVC::clickAtContact()
{
    _highlight(m_btnContact, QStringLiteral("entContact"));
}

void MCHomeSideBarVC::clickAtMeeting()
{
    _highlight(m_btnMeeting, QStringLiteral("meeting"));
}

void MCHomeSideBarVC::clickAtApp()
{
    _restoreButtonsImage();
    corvanel::NotificationCenter::defaultCenter().post(kNotifyTabbarChanged, { { kNotifyKeyKey, QStringLiteral("app") } });
}

// ---- settings menu -----------------------------------------------------------------------------

QMenu* MCHomeSideBarVC::createSettingMenu()
{
    // Not a child of the side bar: logging out from it ends the side bar.
    auto* menu = new QMenu(QStringLiteral("Setting Menu"));
    menu->setObjectName(QStringLiteral("settingMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MCHomeSideBarVC> self(this);
    // Each entry runs once the menu has closed, so nothing it ends is still on the stack.
    auto add = [menu, self](const QString& title, const char* name, std::function<void(MCHomeSideBarVC*)> run) {
        QAction* action = menu->addAction(title);
        action->setObjectName(QLatin1String(name));
        QObject::connect(action, &QAction::triggered, self, [self, run] {
            if (self) {
                run(self);
            }
        }, Qt::QueuedConnection);
        return action;
    };
    add(tr("我的收藏"), "menuCollection", [](MCHomeSideBarVC* bar) {
        bar->_restoreButtonsImage();
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyTabbarChanged, { { kNotifyKeyKey, QStringLiteral("myCollection") } });
    });
    add(tr("修改密码"), "menuChangePassword", [](MCHomeSideBarVC* bar) { MCAccountChangePwdVC::showInParent(bar->window()); });
    add(tr("设置热键"), "menuKeySetting", [](MCHomeSideBarVC* bar) { MCKeySettingVC::showInParent(bar->window()); });
    const ShellHooks& hooks = ShellHooks::instance();
    add(tr("意见反馈"), "menuFeedback", [](MCHomeSideBarVC* bar) {
        if (const auto& show = ShellHooks::instance().showFeedback) {
            show(bar->window());
        }
    })->setEnabled(bool(hooks.showFeedback));
    add(tr("关于Corvanel"), "menuAbout", [](MCHomeSideBarVC* bar) {
        if (const auto& show = ShellHooks::instance().showAbout) {
            show(bar->window());
        }
    })->setEnabled(bool(hooks.showAbout));
    add(tr("Corvanel官网"), "menuHomePage", [](MCHomeSideBarVC*) { UICommon::openURLBySystemBrowser(QUrl(homePageURL())); });
    menu->addSeparator();
    add(tr("退出登录"), "menuLogout", [](MCHomeSideBarVC* bar) {
        confirmLeavingWithHeldMessages(bar->window(), tr("退出登录"),
            tr("磁盘空间不足，收到的消息还在等待保存。现在退出登录，这些消息不会保存到本机，服务器也不会再次推送；"
               "之后打开相应的聊天，点击输入框右上方的“历史消息”即可找到它们。释放磁盘空间后，消息会自动保存。确定要退出登录吗？"),
            [bar = QPointer<MCHomeSideBarVC>(bar)] {
            if (!bar) {
                return;
            }
            confirmLogoutWithUnsentMessages(bar->window(), [bar] {
                if (bar) {
                    NCLoginHelper::saveUserWindowFrame(bar->window());
                }
                UserConfig::logout();
            });
        });
    });
    add(tr("退出Corvanel"), "menuExit", [](MCHomeSideBarVC* bar) {
        confirmLeavingWithHeldMessages(bar->window(), tr("退出"),
            tr("磁盘空间不足，收到的消息还在等待保存。现在退出，这些消息不会保存到本机，服务器也不会再次推送；"
               "之后打开相应的聊天，点击输入框右上方的“历史消息”即可找到它们。释放磁盘空间后，消息会自动保存。确定要退出吗？"),
            [] {
            // As every quit: the window goes first, so that the login screens the session's end
            // brings back are not on show (their notices stay for the next start) and the open
            // chat hands its text over as a draft.
            AppDelegate::requestQuit();
        });
    });
    return menu;
}

void MCHomeSideBarVC::clickAtSetting()
{
    QMenu* menu = createSettingMenu();
    menu->popup(m_btnSetting->mapToGlobal(QPoint(m_btnSetting->width(), 0)));
}

void MCHomeSideBarVC::clickAtMyPhoto()
{
    const QString userId = UserConfig::getUserId();
    if (const auto& show = ShellHooks::instance().showEmployCard) {
        show(m_btnMyPhoto, userId);
    } else {
        corvanel::logInfo(QStringLiteral("side bar: no employee card in this build"));
    }
}

void MCHomeSideBarVC::clickAtAirplayMirror()
{
    CLNAirplayHomeVC::showInParent(window());
}

// ---- photo and link state ------------------------------------------------------------------------

void MCHomeSideBarVC::_downloadPhoto()
{
    const QUrl url(UserConfig::getUserImage());
    QPointer<MCHomeSideBarVC> self(this);
    auto failed = [self](const QUrl&) {
        if (self) {
            self->_showPhoto(ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person")));
        }
    };
    if (!url.isValid() || url.isRelative()) {
        failed(url);
        return;
    }
    // Decoded, and its grey copy for a broken link made, on a worker; kept large enough to
    // cover the round button at the screen's pixel ratio, and on the disk as the square every
    // avatar is kept as (the user's own photo is a phone's, megabytes).
    CachedImageLoader::Shape shape;
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    shape.bound = QSize(kButton * 4, kButton * 4) * ratio;
    shape.grey = true;
    shape.storedSide = CachedImageLoader::kAvatarStoredSide;
    CachedImageLoader::loadInBackground(url, shape, [self](const QUrl&, const CachedImageLoader::Picture& picture) {
        if (!self) {
            return;
        }
        self->m_userImage = picture.image;
        self->m_userGrey = picture.grey;
        self->_showPhoto(picture.image);
    }, failed);
}

void MCHomeSideBarVC::_showPhoto(const QImage& image)
{
    const QPixmap round = ImageUtil::circlePixmap(QPixmap::fromImage(image).scaled(
        kButton * 2, kButton * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    m_btnMyPhoto->setIcon(QIcon(round));
}

void MCHomeSideBarVC::notifyMINAConnectStateChange(bool connected)
{
    if (connected) {
        m_btnMyPhoto->setToolTip(QString());
    }
    if (m_userImage.isNull()) {
        return;
    }
    if (connected) {
        setStatusImage(QStringLiteral("Status"));
        _showPhoto(m_userImage);
    } else {
        setStatusImage(QStringLiteral("Status_Broken"));
        _showPhoto(m_userGrey);
    }
}

void MCHomeSideBarVC::notifyUserAvatarUpdatedByMessage(const QString& employId)
{
    if (employId.isEmpty() || employId != CLNCommonConfig::currentUserId()) {
        return;
    }
    const EmployEntityPtr employ = C2Biz::findEmployById(employId, true);
    if (!employ || !employ->url4Avatar().isValid()) {
        return;
    }
    UserConfig::setUserImage(employ->url4Avatar().toString());
    _downloadPhoto();
}

// The directory's picture of the user once it has one not older than the one shown: a first
// login learns it after the home screen opened, and the enterprise may change it later.
void MCHomeSideBarVC::followDirectoryPhoto()
{
    const QString me = CLNCommonConfig::currentUserId();
    const EmployEntityPtr employ = me.isEmpty() ? nullptr : C2Biz::findEmployById(me);
    const QUrl directory = employ ? employ->url4Avatar() : QUrl();
    const QUrl shown(UserConfig::getUserImage());
    if (!directory.isValid() || directory.isEmpty() || directory == shown) {
        return;
    }
    const auto directoryStamp = MCConversationCache::avatarStamp(directory);
    const auto shownStamp = MCConversationCache::avatarStamp(shown);
    if (shownStamp && (!directoryStamp || *directoryStamp < *shownStamp)) {
        return; // a message brought a newer one than the directory has
    }
    UserConfig::setUserImage(directory.toString());
    _downloadPhoto();
}

// ---- whisper mode ------------------------------------------------------------------------------

void MCHomeSideBarVC::notifyTurnOnSecretMode()
{
    delete m_blurView;
    m_blurView = UICommon::addBlurToView(this);
    setSubViewsEnabled(false);
}

void MCHomeSideBarVC::notifyTurnOffSecretMode()
{
    delete m_blurView;
    corvanel::NotificationCenter::defaultCenter().post(kNotifyDialogListVCJustReload);
    setSubViewsEnabled(true);
}

void MCHomeSideBarVC::setSubViewsEnabled(bool enabled)
{
    for (QToolButton* button : findChildren<QToolButton*>()) {
        button->setEnabled(enabled);
    }
}

void MCHomeSideBarVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_blurView) {
        m_blurView->setGeometry(rect());
    }
}
