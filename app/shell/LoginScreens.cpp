/*
 * Runs the login window: a container places a side bar and four stacked panels and shows one panel
 * at a time. Panels do not call the container; their links post notifications, which it observes
 * and turns into a panel switch. The account panel checks its input, starts an asynchronous login
 * and, on success, sends the message link's token and enters the home view. The side bar polls the
 * link's state while visible and can point the application at another server. Observers capture
 * raw this pointers, so the destructors must remove them.
 */
#include "shell/LoginScreens.h"

#include "shell/AccountBiz.h"
#include "shell/HelperClient.h"
#include "shell/MCGlobal.h"
#include "shell/MCHomeWC.h"
#include "shell/PasswordScreens.h"
#include "shell/QRCodeLogin.h"
#include "shell/ShellMessageLink.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include "shell/AppNotifications.h"

namespace {

// The four panels fill what the side bar leaves of the login window's width.
constexpr int kPanelWidth = MCHomeWC::kLoginWidth - MCLoginHomeVC::kSideBarWidth;

void diagnostic(const QString& line)
{
    corvanel::Logger::instance().diagnostic(line);
}

// Gives the colour in the #rrggbb form that style sheets accept, from six hex digits without the
// number sign.
QString hex(const char* rgb)
{
    return UICommon::colorWithHex(QString::fromLatin1(rgb)).name();
}

// An http(s) URL with a host: anything else is not a server base URL.
bool isServerURL(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace

// ---- shared look --------------------------------------------------------------------------------

namespace loginlook {

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = UICommon::getThinFont(14);
    // The pixel size replaces the point size of the font, so the links keep their width at any
    // screen resolution.
    font.setPixelSize(13);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0 2px; }")
                              .arg(hex("999999")));
    return button;
}

QPushButton* primaryButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(36);
    button->setFont(UICommon::getThinFont(16));
    setPrimaryFilled(button, true);
    return button;
}

// Changes only the look: a pale button stays enabled and still emits clicked, so its handler has
// to check the input itself. The "filled" property records which look is set.
void setPrimaryFilled(QPushButton* button, bool filled)
{
    button->setProperty("filled", filled);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: %1; border: none; border-radius: 4px; }")
                              .arg(filled ? hex("1A85FF") : hex("B5D6FF")));
}

QLineEdit* underlinedField(const QString& placeholder, QWidget* parent, bool secure)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFixedHeight(32);
    if (secure) {
        field->setEchoMode(QLineEdit::Password);
    }
    field->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid %1; background: transparent; font-size: 14px; }")
                             .arg(hex("9DA6B7")));
    return field;
}

void post(const QString& name, const QVariantMap& info)
{
    corvanel::NotificationCenter::defaultCenter().post(name, info);
}

} // namespace loginlook

// ---- side bar -----------------------------------------------------------------------------------

MCLoginSideBarVC::MCLoginSideBarVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCLoginSideBarVC"));
    setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the gradient to the bar itself; without it the child widgets would
    // inherit the rule.
    setStyleSheet(QStringLiteral("#MCLoginSideBarVC { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); }")
                      .arg(hex("1A85FF"), hex("0A5BC4")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 24, 18, 12);

    auto* logo = new QLabel(this);
    logo->setPixmap(UICommon::imageNamed(QStringLiteral("corvanel")).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    column->addWidget(logo);
    auto* desc = new QLabel(this);
    desc->setObjectName(QStringLiteral("labAppDesc"));
    desc->setWordWrap(true);
    desc->setText(QStringLiteral("%1\n%2").arg(tr("1个平台+30余种办公应用，助力企业移动信息化"),
        tr("7大智能办公模块，统一管理后台，助力企业智能办公。定制开发、系统整合，为您量身打造新一代智能办公应用")));
    desc->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 230); font-size: 12px;"));
    column->addWidget(desc);
    column->addStretch();

    m_viewDebug = new QWidget(this);
    m_viewDebug->setObjectName(QStringLiteral("viewDebug"));
    m_viewDebug->setAttribute(Qt::WA_StyledBackground);
    m_viewDebug->setStyleSheet(QStringLiteral("#viewDebug { background-color: rgba(255, 255, 255, 77); } QLabel { color: white; font-size: 11px; }"));
    auto* debug = new QVBoxLayout(m_viewDebug);
    debug->setContentsMargins(6, 6, 6, 6);
    m_labDeviceId = new QLabel(m_viewDebug);
    // Plain text keeps the label from reading anything in the device id as markup.
    m_labDeviceId->setTextFormat(Qt::PlainText);
    m_labDeviceId->setText(tr("设备编号: %1").arg(UICommon::deviceIdentityCode()));
    m_labDeviceId->setWordWrap(true);
    debug->addWidget(m_labDeviceId);
    m_labMINAState = new QLabel(m_viewDebug);
    m_labMINAState->setObjectName(QStringLiteral("labMINAState"));
    debug->addWidget(m_labMINAState);
    m_segServer = new QComboBox(m_viewDebug);
    // The entries pair with serverPresets() by index: entry 0 is the built-in default, entry 1 the
    // first configured preset. Reordering them breaks that pairing.
    m_segServer->addItems({ tr("默认"), tr("内网测试"), tr("测试服务器"), tr("内网HTTPS") });
    // The activated signal comes only from the user's choice, and also when the current entry is
    // picked again, so picking it once more restores the preset over a hand-edited address.
    connect(m_segServer, &QComboBox::activated, this, &MCLoginSideBarVC::changeSegServer);
    debug->addWidget(m_segServer);
    auto* row = new QHBoxLayout;
    m_txtServer = new QLineEdit(m_viewDebug);
    m_txtServer->setObjectName(QStringLiteral("txtServer"));
    m_txtServer->setText(MCGlobal::serverURL());
    row->addWidget(m_txtServer, 1);
    auto* save = new QPushButton(tr("保存"), m_viewDebug);
    save->setObjectName(QStringLiteral("btnSaveServer"));
    connect(save, &QPushButton::clicked, this, &MCLoginSideBarVC::clickAtSaveServer);
    row->addWidget(save);
    debug->addLayout(row);
    m_viewDebug->hide();
    column->addWidget(m_viewDebug);

    // An unmarked spot that reveals the debug panel.
    m_btnHidden = new QPushButton(this);
    m_btnHidden->setObjectName(QStringLiteral("btnHidden"));
    m_btnHidden->setFlat(true);
    m_btnHidden->setFixedSize(40, 16);
    m_btnHidden->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_btnHidden, &QPushButton::clicked, this, &MCLoginSideBarVC::clickAtHiddenButton);
    column->addWidget(m_btnHidden);
    // Fills the state label at once, since the timer starts only when the bar is shown.
    updateLinkState();
}

MCLoginSideBarVC::~MCLoginSideBarVC()
{
    // Hiding the bar already drops the timer; this stops one that still exists when the bar is
    // destroyed.
    if (m_timer) {
        m_timer->invalidate();
    }
}

QStringList MCLoginSideBarVC::serverPresets()
{
    // The operator's presets (setting "loginServerPresets"), after the built-in default.
    QStringList presets { HelperClient::getDefaultURL() };
    // Without the setting the list holds just the default, so the selector's later entries have
    // nothing behind them.
    presets += corvanel::UserDefaults::standard().value(QStringLiteral("loginServerPresets")).toStringList();
    return presets;
}

void MCLoginSideBarVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The check keeps a repeated show event from starting a second timer beside the first.
    if (!m_timer) {
        // The timer's callback may outlive the bar, so it holds a guarded pointer that turns null
        // when the bar is destroyed.
        QPointer<MCLoginSideBarVC> self(this);
        m_timer = RNTimer::createTimer(1.0, [self] {
            if (self) {
                self->updateLinkState();
            }
        });
    }
}

void MCLoginSideBarVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_timer) {
        // Polling stops while the bar is out of sight; the reset lets the next showEvent() create
        // a new timer.
        m_timer->invalidate();
        m_timer.reset();
    }
}

void MCLoginSideBarVC::updateLinkState()
{
    const bool connected = CLNMessageSocketMgr::sharedInstance().isMINAConnected();
    m_labMINAState->setText(tr("MINA服务: %1").arg(connected ? tr("连接成功") : tr("尚未连接")));
}

void MCLoginSideBarVC::changeSegServer(int segment)
{
    const QStringList presets = serverPresets();
    // The selector has four entries whatever the settings hold. With two configured presets the
    // list has three items, so segment 3 leaves the field untouched. A valid segment fills only
    // the field; nothing takes effect until clickAtSaveServer().
    if (segment >= 0 && segment < presets.size() && !presets.at(segment).isEmpty()) {
        m_txtServer->setText(presets.at(segment));
    }
}

void MCLoginSideBarVC::clickAtSaveServer()
{
    const QString text = m_txtServer->text().trimmed();
    // A refused address returns before any state changes, so the current server and link stay as
    // they are.
    if (!isServerURL(text)) {
        UICommon::showError(tr("服务器地址不正确"));
        return;
    }
    // Set first, because the steps below announce the change and then read the server URL back
    // from CLNCommonConfig for the link.
    HelperClient::setServerURL(text);
    loginlook::post(kNotifyLoginQRCodeNeedChanged);
    // The link keeps the message port it was started with.
    ShellMessageLink::setServer(CLNCommonConfig::serverURL(), CLNMessageSocketMgr::port());
    // The running link is dropped before the new one is opened; in the other order the bar would
    // end up closing the link it had just started.
    ShellMessageLink::disConnectAndNotReConnect();
    ShellMessageLink::connect();
    diagnostic(QStringLiteral("服务器地址已修改"));
}

void MCLoginSideBarVC::clickAtHiddenButton()
{
    // One way for the life of this bar: nothing here hides the panel again or brings the button
    // back.
    m_viewDebug->show();
    m_btnHidden->hide();
}

// ---- account panel ------------------------------------------------------------------------------

MCLoginByAccountVC::MCLoginByAccountVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCLoginByAccountVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCLoginByAccountVC { background-color: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 30, 40, 16);

    auto* title = new QLabel(tr("账号登录"), this);
    title->setStyleSheet(QStringLiteral("color: #333333; font-size: 18px;"));
    column->addWidget(title);
    column->addSpacing(12);
    m_labNotice = new QLabel(this);
    m_labNotice->setObjectName(QStringLiteral("labNotice"));
    m_labNotice->setWordWrap(true);
    m_labNotice->setStyleSheet(QStringLiteral("color: #d9534f; font-size: 12px;"));
    // The panel is not visible yet, so this call only looks at the pending password notice and
    // leaves it for showEvent() to use up.
    refreshNotice();
    column->addWidget(m_labNotice);
    m_txtName = loginlook::underlinedField(tr("请输入账号"), this);
    m_txtName->setObjectName(QStringLiteral("txtName"));
    m_txtName->setText(UserConfig::loadLastRememberMeAccount());
    column->addWidget(m_txtName);
    column->addSpacing(6);
    m_txtPwd = loginlook::underlinedField(tr("请输入密码"), this, true);
    m_txtPwd->setObjectName(QStringLiteral("txtPwd"));
    column->addWidget(m_txtPwd);
    column->addSpacing(8);

    auto* row = new QHBoxLayout;
    m_btnRememberMe = new QCheckBox(tr("记住我"), this);
    m_btnRememberMe->setObjectName(QStringLiteral("btnRememberMe"));
    m_btnRememberMe->setChecked(true);
    // In pixels, as the links beside it: a point size grows with the screen's resolution and
    // left "Remember me" no room beside "Forgot password?".
    QFont rememberFont = UICommon::getThinFont(14);
    rememberFont.setPixelSize(14);
    m_btnRememberMe->setFont(rememberFont);
    m_btnRememberMe->setMinimumWidth(m_btnRememberMe->sizeHint().width());
    m_btnRememberMe->setStyleSheet(QStringLiteral("color: %1;").arg(hex("999999")));
    row->addWidget(m_btnRememberMe);
    row->addStretch();
    auto* forget = loginlook::linkButton(tr("忘记密码？"), this);
    forget->setObjectName(QStringLiteral("btnForgetPassword"));
    connect(forget, &QPushButton::clicked, this, [] { loginlook::post(kNotifyUserForgetPasswordByMobile); });
    row->addWidget(forget);
    column->addLayout(row);
    column->addSpacing(10);

    m_btnLogin = loginlook::primaryButton(tr("登录"), this);
    m_btnLogin->setObjectName(QStringLiteral("btnLogin"));
    connect(m_btnLogin, &QPushButton::clicked, this, &MCLoginByAccountVC::clickAtLoginBtn);
    column->addWidget(m_btnLogin);
    column->addStretch();

    auto* bottom = new QHBoxLayout;
    auto* license = loginlook::linkButton(tr("服务协议"), this);
    license->setObjectName(QStringLiteral("btnLicense"));
    connect(license, &QPushButton::clicked, this, [] { UICommon::openURLByInnerBrowser(UICommon::licenseURL()); });
    bottom->addWidget(license);
    bottom->addStretch();
    auto* toQRCode = loginlook::linkButton(tr("扫码登录"), this);
    toQRCode->setObjectName(QStringLiteral("btnSwitch"));
    connect(toQRCode, &QPushButton::clicked, this, [] { loginlook::post(kNotifyLoginShowQRCodeView); });
    bottom->addWidget(toQRCode);
    column->addLayout(bottom);

    connect(m_txtName, &QLineEdit::returnPressed, this, [this] { m_txtPwd->setFocus(); });
    // Enter goes through the button, so it runs the same handler as a mouse click and has no
    // effect if the button is disabled.
    connect(m_txtPwd, &QLineEdit::returnPressed, this, [this] { m_btnLogin->click(); });

    // Replaces both fields with the values from the notification. A missing key yields an empty
    // string, which clears its field.
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyLoginDebugAccountChanged, this,
        [this](const corvanel::Notification& n) {
            m_txtName->setText(n.userInfo.value(QStringLiteral("username")).toString());
            m_txtPwd->setText(n.userInfo.value(QStringLiteral("userpwd")).toString());
        });
}

// Only the http scheme can give true; https and an empty address give false. "localhost" and
// loopback IP addresses count as this machine. Any other host name is not resolved: it makes a
// null QHostAddress and is taken as remote. Addresses on the local network count as remote too.
bool MCLoginByAccountVC::isPlainTextToRemote(const QString& serverURL)
{
    const QUrl url(serverURL.trimmed());
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}

void MCLoginByAccountVC::refreshNotice()
{
    // The text is rebuilt from nothing on each call, so a warning whose cause is gone disappears
    // and none is listed twice.
    QStringList lines;
    if (isPlainTextToRemote(MCGlobal::serverURL())) {
        lines << tr("服务器地址使用未加密的 http:// 连接，账号、密码和消息可能被网络上的他人看到。");
    }
    // Used up only once the panel is seen: a quit builds the login screens on its way out.
    if (isVisible() ? UserConfig::takePasswordNotStoredNotice() : UserConfig::passwordNotStoredNoticePending()) {
        lines << tr("本机没有密钥服务，密码不会被保存，下次登录请重新输入密码。");
    }
    m_labNotice->setText(lines.join(QLatin1Char('\n')));
    // A hidden label takes no room in the layout, and showEvent() reads this hidden state to tell
    // whether a notice is on screen.
    m_labNotice->setVisible(!lines.isEmpty());
}

void MCLoginByAccountVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // isHidden() tests the label's own flag, whatever the state of its parents. The constructor
    // left the notice pending, so it is used up here, while the text stays until the next
    // refreshNotice().
    if (!m_labNotice->isHidden() && UserConfig::passwordNotStoredNoticePending()) {
        UserConfig::takePasswordNotStoredNotice(); // said now
    }
}

MCLoginByAccountVC::~MCLoginByAccountVC()
{
    // The observer's callback writes to the text fields through this, so it must be gone before
    // they are.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    diagnostic(QStringLiteral("MCLoginByAccountVC [dealloc]"));
}

// Checks the input, then hands over to AccountBiz::login(); the outcome arrives in the callback,
// which either enters the home view or shows the error and leaves the panel ready for another try.
void MCLoginByAccountVC::clickAtLoginBtn()
{
    // Nothing here disables the button during a login, so this flag is what makes a second click
    // or Enter start no second request.
    if (m_loginInFlight) {
        return;
    }
    // With no server configured the built-in default is stored in both MCGlobal and HelperClient,
    // before the login needs it.
    if (MCGlobal::serverURL().isEmpty()) {
        const QString url = HelperClient::getDefaultURL();
        MCGlobal::setServerURL(url);
        HelperClient::setServerURL(url);
    }
    const QString account = m_txtName->text();
    const QString password = m_txtPwd->text();
    // Each failed check returns before the in-flight flag is set and puts the cursor in the field
    // to fill, so the user can go on at once.
    if (account.isEmpty()) {
        UICommon::showError(tr("请填写用户名"));
        m_txtName->setFocus();
        return;
    }
    if (password.isEmpty()) {
        UICommon::showError(tr("请填写密码"));
        m_txtPwd->setFocus();
        return;
    }
    UICommon::showLoading(tr("正在验证……"));
    // Read now rather than in the callback: the box may change, or the panel may go, before the
    // reply comes.
    const bool rememberMe = m_btnRememberMe->checkState() != Qt::Unchecked;
    // Set before the call: if the callback ran inside login(), setting the flag afterwards would
    // leave it true and block later logins.
    m_loginInFlight = true;
    // The panel can be destroyed before the reply. The callback then skips only the flag; hiding
    // the loading display, entering the home view and reporting the error do not need the panel.
    QPointer<MCLoginByAccountVC> self(this);
    AccountBiz::login(account, password, rememberMe, [self](bool success, const QString& message) {
        UICommon::hideLoading();
        if (self) {
            self->m_loginInFlight = false;
        }
        if (success) {
            CLNMessageSocketMgr::sharedInstance().sendTokenSN();
            NCLoginHelper::comeInHomeWithUserId(CLNCommonConfig::currentUserId());
            return;
        }
        UICommon::showError(message);
    });
}

// ---- container ----------------------------------------------------------------------------------

MCLoginHomeVC::MCLoginHomeVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCLoginHomeVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCLoginHomeVC { background-color: white; }"));
    // The size is fixed because the children are placed by coordinates, without a layout that
    // could follow a resize.
    setFixedSize(MCHomeWC::kLoginWidth, MCHomeWC::kLoginHeight);

    m_sideBar = new MCLoginSideBarVC(this);
    m_sideBar->setGeometry(0, 0, kSideBarWidth, MCHomeWC::kLoginHeight);
    const QSize panelSize(kPanelWidth, MCHomeWC::kLoginHeight);
    m_viewQRCode = new MCLoginByQRCodeVC(this);
    m_viewAccount = new MCLoginByAccountVC(this);
    m_viewForgetPwd = new MCForgetPwdResetByMobile1VC(this);
    m_viewForgetPwdEmail = new MCForgetPwdResetByEmail1VC(this);
    // The casts give the braced list one element type, which the loop needs since the panels are
    // of different classes.
    for (QWidget* panel : { static_cast<QWidget*>(m_viewQRCode), static_cast<QWidget*>(m_viewAccount),
             static_cast<QWidget*>(m_viewForgetPwd), static_cast<QWidget*>(m_viewForgetPwdEmail) }) {
        // All four panels get the same rectangle, right of the side bar at x = 214, so which one
        // is seen depends on visibility and stacking alone.
        panel->setGeometry(QRect(m_panelPosition, panelSize));
    }
    // The QR code comes first; the account panel waits out of sight at the right.
    m_viewAccount->move(width(), 0);
    m_viewAccount->hide();
    m_viewForgetPwd->hide();
    m_viewForgetPwdEmail->hide();
    // A password the last login could not keep must be typed again, and the panel for that is
    // the one that says why.
    if (UserConfig::passwordNotStoredNoticePending()) {
        // Overrides the QR code start set up above; showOnly() also brings the account panel back
        // from its place at the right.
        showOnly(m_viewAccount);
    }

    auto& center = corvanel::NotificationCenter::defaultCenter();
    // Any code can switch panels by posting one of these names, as the account panel's links do
    // through loginlook::post(), without holding a pointer to the container.
    center.observe(kNotifyLoginShowAccountView, this, [this](const auto&) { _showAccountView(); });
    center.observe(kNotifyLoginShowQRCodeView, this, [this](const auto&) { _showQRCodeView(); });
    center.observe(kNotifyUserForgetPasswordByMobile, this,
        [this](const auto&) { notifyUserForgetPasswordByMobile(); });
    center.observe(kNotifyUserForgetPasswordByEmail, this,
        [this](const auto&) { notifyUserForgetPasswordByEmail(); });
    center.observe(kNotifyUserForgetPasswordClose, this,
        [this](const auto&) { notifyUserForgetPasswordClose(); });
}

MCLoginHomeVC::~MCLoginHomeVC()
{
    // The callbacks use this and the panels, so they are removed before the base class deletes the
    // child widgets.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    diagnostic(QStringLiteral("MCLoginHomeVC [dealloc]"));
}

// Expects one of the four panels. The others are hidden first, so that no two are visible together
// once the chosen one appears.
void MCLoginHomeVC::showOnly(QWidget* panel)
{
    for (QWidget* each : { static_cast<QWidget*>(m_viewQRCode), static_cast<QWidget*>(m_viewAccount),
             static_cast<QWidget*>(m_viewForgetPwd), static_cast<QWidget*>(m_viewForgetPwdEmail) }) {
        if (each != panel) {
            each->hide();
        }
    }
    // Needed for the account panel, which may be parked at x = width(), outside the window; the
    // move returns it to x = 214. For the others the position is unchanged.
    panel->move(m_panelPosition);
    panel->show();
    panel->raise();
}

void MCLoginHomeVC::_showAccountView()
{
    showOnly(m_viewAccount);
    // Puts the cursor in the account field, so the user can type without a click.
    m_viewAccount->txtName()->setFocus();
}

void MCLoginHomeVC::_showQRCodeView()
{
    showOnly(m_viewQRCode);
    // Parks the hidden account panel beyond the right edge again, as the constructor does;
    // showOnly() undoes this when the panel is next wanted.
    m_viewAccount->move(width(), 0);
}

void MCLoginHomeVC::notifyUserForgetPasswordByMobile()
{
    showOnly(m_viewForgetPwd);
}

void MCLoginHomeVC::notifyUserForgetPasswordByEmail()
{
    showOnly(m_viewForgetPwdEmail);
}

// Closing a password reset leads to the account panel, not the QR code, whichever reset panel was
// open. Unlike _showAccountView(), it leaves the focus alone.
void MCLoginHomeVC::notifyUserForgetPasswordClose()
{
    showOnly(m_viewAccount);
}
