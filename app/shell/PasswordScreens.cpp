/*
 * Builds the panels that reset a forgotten password by phone or by e-mail, and the popup that
 * changes a known one, with its strength bar. On the phone path the first panel requests a code,
 * shows the second panel nested in it, then posts the number to it through NotificationCenter. The
 * reset panels report closing through one shared notification, which also returns the phone path
 * to its first panel. Replies may arrive after a widget is gone, so the request callbacks hold a
 * QPointer and test it before touching the widget.
 */
#include "shell/PasswordScreens.h"

#include "shell/HelperClient.h"
#include "shell/LoginScreens.h"
#include "shell/ShellMessageLink.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <platform/Clock.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include "shell/AppNotifications.h"

#include <algorithm>

namespace {

// Ticks to wait before the SMS code may be requested again, and the first number shown.
constexpr int kCountDownSeconds = 60;

// Callers replace an empty result with their own text. A reply that does not hold a map converts
// to an empty map, so the lookup finds no entry.
QString replyMsg(const QVariant& reply)
{
    return corvanel::json::toString(corvanel::objectForKeyNullSafe(reply.toMap(), QStringLiteral("msg")));
}

void diagnostic(const QString& line)
{
    corvanel::Logger::instance().diagnostic(line);
}

// The reset panels' frame: title bar with the two tabs and a close button, then the fields.
QVBoxLayout* resetFrame(QWidget* panel, const QString& title, const QString& otherTab, std::function<void()> onOtherTab,
    std::function<void()> onClose)
{
    // A QWidget subclass paints a stylesheet background only with this attribute set.
    panel->setAttribute(Qt::WA_StyledBackground);
    // The selector uses the object name, so the colour stays on the panel and does not spread to
    // its children. Callers must therefore name the panel before calling this function.
    panel->setStyleSheet(QStringLiteral("#%1 { background-color: %2; }")
                             .arg(panel->objectName(), UICommon::colorWithHex(QStringLiteral("F9F9F9")).name()));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(30, 14, 30, 16);
    auto* top = new QHBoxLayout;
    auto* current = new QLabel(title, panel);
    current->setStyleSheet(QStringLiteral("color: #1A85FF; font-size: 15px; border-bottom: 2px solid #1A85FF;"));
    top->addWidget(current);
    auto* other = loginlook::linkButton(otherTab, panel);
    other->setObjectName(QStringLiteral("btnOtherTab"));
    // The panel is the context object, so the connection ends with it and the callback cannot run
    // for a destroyed panel.
    QObject::connect(other, &QPushButton::clicked, panel, std::move(onOtherTab));
    top->addWidget(other);
    top->addStretch();
    auto* close = loginlook::linkButton(QStringLiteral("✕"), panel);
    close->setObjectName(QStringLiteral("btnClose"));
    QObject::connect(close, &QPushButton::clicked, panel, std::move(onClose));
    top->addWidget(close);
    column->addLayout(top);
    column->addSpacing(14);
    return column;
}

} // namespace

// ---- mobile reset, second step ------------------------------------------------------------------

MCForgetPwdResetByMobile2VC::MCForgetPwdResetByMobile2VC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCForgetPwdResetByMobile2VC"));
    // The other tab only posts a notification; this panel does not switch itself.
    QVBoxLayout* column = resetFrame(this, tr("手机找回"), tr("邮箱找回"),
        [] { loginlook::post(kNotifyUserForgetPasswordByEmail); }, [this] { _close(); });
    auto* codeRow = new QHBoxLayout;
    m_txtSMS = loginlook::underlinedField(tr("请输入短信验证码"), this);
    m_txtSMS->setObjectName(QStringLiteral("txtSMS"));
    codeRow->addWidget(m_txtSMS, 1);
    m_labSeconds = new QLabel(this);
    m_labSeconds->setObjectName(QStringLiteral("labSeconds"));
    m_labSeconds->setStyleSheet(QStringLiteral("color: #999999;"));
    codeRow->addWidget(m_labSeconds);
    m_btnResend = loginlook::linkButton(tr("重新发送"), this);
    m_btnResend->setObjectName(QStringLiteral("btnResend"));
    QFont underlined = UICommon::getThinFont(14);
    underlined.setUnderline(true);
    m_btnResend->setFont(underlined);
    m_btnResend->setStyleSheet(QStringLiteral("QPushButton { color: #1A85FF; border: none; background: transparent; }"));
    // Shares the row with the seconds label; _startCountDown() and _tick() show one and hide the
    // other.
    m_btnResend->hide();
    connect(m_btnResend, &QPushButton::clicked, this, &MCForgetPwdResetByMobile2VC::clickAtResend);
    codeRow->addWidget(m_btnResend);
    column->addLayout(codeRow);
    m_txtNewPass = loginlook::underlinedField(tr("请输入新密码"), this, true);
    m_txtNewPass->setObjectName(QStringLiteral("txtNewPass"));
    column->addWidget(m_txtNewPass);
    m_txtConfirmPass = loginlook::underlinedField(tr("请再次输入新密码"), this, true);
    m_txtConfirmPass->setObjectName(QStringLiteral("txtConfirmPass"));
    column->addWidget(m_txtConfirmPass);
    column->addSpacing(12);
    m_btnOk = loginlook::primaryButton(tr("确定"), this);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    connect(m_btnOk, &QPushButton::clicked, this, &MCForgetPwdResetByMobile2VC::clickAtNext);
    column->addWidget(m_btnOk);
    column->addStretch();
    for (QLineEdit* field : { m_txtSMS, m_txtNewPass, m_txtConfirmPass }) {
        connect(field, &QLineEdit::textChanged, this, &MCForgetPwdResetByMobile2VC::updateOk);
    }
    updateOk();

    // Created stopped. The notification observed below starts it through
    // notifyForgetPwdResetByMobile2WillAppear(), so this panel must exist before the first step
    // posts.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &MCForgetPwdResetByMobile2VC::_tick);
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyForgetPwdResetByMobile2WillAppear, this,
        [this](const corvanel::Notification& n) {
            notifyForgetPwdResetByMobile2WillAppear(n.userInfo.value(QStringLiteral("userId")).toString());
        });
}

MCForgetPwdResetByMobile2VC::~MCForgetPwdResetByMobile2VC()
{
    // The observer's callback captures this, so it must be removed before the object goes.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

// Fills the button only when all three fields hold text. clickAtNext() tests the same fields
// itself and does not rely on the button's look.
void MCForgetPwdResetByMobile2VC::updateOk()
{
    loginlook::setPrimaryFilled(m_btnOk,
        !m_txtSMS->text().isEmpty() && !m_txtNewPass->text().isEmpty() && !m_txtConfirmPass->text().isEmpty());
}

// Starts the step for one number. The number is kept because both the resend and the final reset
// send it, and resending is barred until a full countdown has run.
void MCForgetPwdResetByMobile2VC::notifyForgetPwdResetByMobile2WillAppear(const QString& mobile)
{
    m_mobile = mobile;
    m_seconds = kCountDownSeconds;
    m_mayResend = false;
    _startCountDown();
}

// Restarts from 60, for a new number as well as after a resend. It leaves m_mayResend alone, so a
// caller must have set it to false first.
void MCForgetPwdResetByMobile2VC::_startCountDown()
{
    m_timer->stop(); // one countdown at a time
    m_btnResend->hide();
    m_labSeconds->show();
    m_seconds = kCountDownSeconds;
    m_labSeconds->setText(tr("%1 s").arg(m_seconds));
    // The timer repeats until _tick() or _close() stops it; its interval is whatever
    // Clock::scaled() makes of 1000 ms.
    m_timer->start(corvanel::Clock::scaled(1000));
}

void MCForgetPwdResetByMobile2VC::_tick()
{
    // The test uses the value before the decrement: 60 leaves 59 and shows "59 s", 2 shows "1 s",
    // and 1 drops to 0 and falls through. The resend link thus appears on the sixtieth tick, and
    // "0 s" is never shown.
    const int before = m_seconds--;
    if (before > 1) {
        m_labSeconds->setText(tr("%1 s").arg(m_seconds));
        return;
    }
    m_mayResend = true;
    m_labSeconds->hide();
    m_btnResend->show();
    m_timer->stop();
}

// Requests another code for the stored number; does nothing while the countdown runs or a resend
// is pending.
void MCForgetPwdResetByMobile2VC::clickAtResend()
{
    if (!m_mayResend) {
        return;
    }
    // Cleared before the request goes out, so a second click cannot send twice; the end of the
    // next countdown sets it again.
    m_mayResend = false;
    UICommon::showLoading(QStringLiteral(""));
    QPointer<MCForgetPwdResetByMobile2VC> self(this);
    HelperClient::resetPasswordByPhone(m_mobile, [self](const CLNRequestTaskPtr&, const QVariant& reply) {
        UICommon::hideLoading();
        if (!self) {
            return;
        }
        // Restarts before the result is looked at, so a failed send also has to wait out the
        // countdown before the next try.
        self->_startCountDown();
        // A true result takes the failure branch, as in MCAccountChangePwdVC::saveChange().
        if (HelperClient::checkErrorAbsent(reply)) {
            UICommon::showError(tr("短信发送失败"));
        }
    });
}

// Accepts 6 to 20 word characters that are neither all digits nor all letters. "abc123" matches;
// "123456" fails the first lookahead, "abcdef" the second, and "abc 123" fails because a space is
// not a word character.
bool MCForgetPwdResetByMobile2VC::_checkPassWordStrength(const QString& text)
{
    // Built once and reused. The anchoring makes the pattern cover the whole text; without it, a
    // matching run inside a longer text would be enough.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(?![0-9]+$)(?![a-zA-Z]+$)\\w{6,20}")));
    return pattern.match(text).hasMatch();
}

// The local checks stop at the first failure, so their order decides which message the user sees.
// An empty field returns without a message.
void MCForgetPwdResetByMobile2VC::clickAtNext()
{
    const QString code = m_txtSMS->text();
    const QString password = m_txtNewPass->text();
    const QString confirm = m_txtConfirmPass->text();
    if (code.isEmpty() || password.isEmpty() || confirm.isEmpty()) {
        return;
    }
    // Together with the test for 21 below, this admits lengths 6 to 20.
    if (password.size() <= 5) {
        UICommon::showError(tr("密码长度不能少于6位"));
        return;
    }
    if (password != confirm) {
        UICommon::showError(tr("两次输入的密码不一致"));
        return;
    }
    if (password.size() >= 21) {
        UICommon::showError(tr("密码不能超过20个字符"));
        return;
    }
    // The length is already within 6 to 20 here, so a mismatch comes from the characters used.
    if (!_checkPassWordStrength(password)) {
        UICommon::showError(tr("密码中必须包含字母和数字"));
        return;
    }
    UICommon::showLoading(tr("修改密码……"));
    QPointer<MCForgetPwdResetByMobile2VC> self(this);
    HelperClient::resetPasswordByPhoneStep2(m_mobile, password, code, [self](const CLNRequestTaskPtr&, const QVariant& reply) {
        // Runs before the test of self, so the loading indicator goes away even if the panel was
        // destroyed meanwhile.
        UICommon::hideLoading();
        // A true result ends the handling with the fields left as they are, so the user can
        // correct them and try again.
        if (HelperClient::checkErrorAndProc(reply)) {
            return;
        }
        // A reset the server accepted is a success, whatever its text says.
        const QString msg = replyMsg(reply);
        UICommon::showSuccess(msg.isEmpty() ? tr("密码重置成功") : msg);
        if (self) {
            self->_close();
        }
    });
}

// Stops the countdown and empties the code and both passwords, so nothing typed is left when the
// panel is shown again. The notification comes last and makes MCForgetPwdResetByMobile1VC bring
// its own panel back.
void MCForgetPwdResetByMobile2VC::_close()
{
    m_timer->stop();
    m_txtSMS->clear();
    m_txtNewPass->clear();
    m_txtConfirmPass->clear();
    loginlook::post(kNotifyUserForgetPasswordClose);
}

// ---- mobile reset, first step -------------------------------------------------------------------

MCForgetPwdResetByMobile1VC::MCForgetPwdResetByMobile1VC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCForgetPwdResetByMobile1VC"));
    m_viewRightPanel = new QWidget(this);
    m_viewRightPanel->setObjectName(QStringLiteral("viewRightPanel"));
    QVBoxLayout* column = resetFrame(m_viewRightPanel, tr("手机找回"), tr("邮箱找回"),
        [] { loginlook::post(kNotifyUserForgetPasswordByEmail); }, [this] { clickAtClose(); });
    m_txtMobile = loginlook::underlinedField(tr("请输入手机号"), m_viewRightPanel);
    m_txtMobile->setObjectName(QStringLiteral("txtMobile"));
    column->addWidget(m_txtMobile);
    column->addSpacing(12);
    m_btnOk = loginlook::primaryButton(tr("下一步"), m_viewRightPanel);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    connect(m_btnOk, &QPushButton::clicked, this, &MCForgetPwdResetByMobile1VC::clickAtNext);
    column->addWidget(m_btnOk);
    column->addStretch();
    connect(m_txtMobile, &QLineEdit::textChanged, this,
        [this](const QString& text) { loginlook::setPrimaryFilled(m_btnOk, !text.isEmpty()); });
    loginlook::setPrimaryFilled(m_btnOk, false);

    // Constructed together with the first step, so its observer is registered before clickAtNext()
    // posts the number.
    m_viewNext = new MCForgetPwdResetByMobile2VC(this);
    m_viewNext->hide();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // Both panels sit in one layout; a hidden widget takes no room there, so the visible one gets
    // the space.
    stack->addWidget(m_viewRightPanel);
    stack->addWidget(m_viewNext);

    // Posted by both phone steps and by the e-mail panel. Whichever closes, the phone path starts
    // again at an empty number field.
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyUserForgetPasswordClose, this,
        [this](const auto&) {
            m_viewNext->hide();
            m_viewRightPanel->show();
            m_txtMobile->clear();
        });
}

MCForgetPwdResetByMobile1VC::~MCForgetPwdResetByMobile1VC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

void MCForgetPwdResetByMobile1VC::clickAtNext()
{
    const QString mobile = m_txtMobile->text();
    if (mobile.isEmpty()) {
        return;
    }
    UICommon::showLoading(QStringLiteral(""));
    QPointer<MCForgetPwdResetByMobile1VC> self(this);
    // The number is captured by value, so the second step gets the one the code was requested for,
    // even if the field is edited while waiting.
    HelperClient::resetPasswordByPhone(mobile, [self, mobile](const CLNRequestTaskPtr&, const QVariant& reply) {
        UICommon::hideLoading();
        // The error check stands first in the condition, so its handling runs even when the panel
        // is gone.
        if (HelperClient::checkErrorAndProc(reply) || !self) {
            return;
        }
        self->m_viewNext->show();
        self->m_viewRightPanel->hide();
        // Carries the number under "userId", the key the second step's observer reads; this post
        // also starts the countdown.
        loginlook::post(kNotifyForgetPwdResetByMobile2WillAppear, { { QStringLiteral("userId"), mobile } });
    });
}

// The observer registered in the constructor receives this post too and resets both panels.
void MCForgetPwdResetByMobile1VC::clickAtClose()
{
    m_txtMobile->clear();
    loginlook::post(kNotifyUserForgetPasswordClose);
}

// ---- e-mail reset -------------------------------------------------------------------------------

MCForgetPwdResetByEmail1VC::MCForgetPwdResetByEmail1VC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCForgetPwdResetByEmail1VC"));
    QVBoxLayout* column = resetFrame(this, tr("邮箱找回"), tr("手机找回"),
        [] { loginlook::post(kNotifyUserForgetPasswordByMobile); }, [this] { _close(); });
    m_txtEmail = loginlook::underlinedField(tr("请输入邮箱地址"), this);
    m_txtEmail->setObjectName(QStringLiteral("txtEmail"));
    column->addWidget(m_txtEmail);
    column->addSpacing(12);
    m_btnOk = loginlook::primaryButton(tr("确定"), this);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    connect(m_btnOk, &QPushButton::clicked, this, &MCForgetPwdResetByEmail1VC::clickAtNext);
    column->addWidget(m_btnOk);
    column->addStretch();
    connect(m_txtEmail, &QLineEdit::textChanged, this,
        [this](const QString& text) { loginlook::setPrimaryFilled(m_btnOk, !text.isEmpty()); });
    loginlook::setPrimaryFilled(m_btnOk, false);
}

// An empty address returns silently and a malformed one shows an error, both before a request is
// sent.
void MCForgetPwdResetByEmail1VC::clickAtNext()
{
    const QString email = m_txtEmail->text();
    if (email.isEmpty()) {
        return;
    }
    if (!UICommon::isValidEmail(email)) {
        UICommon::showError(tr("邮件格式不正确"));
        return;
    }
    UICommon::showLoading(tr("正在处理"));
    QPointer<MCForgetPwdResetByEmail1VC> self(this);
    HelperClient::resetPasswordByEmail(email, [self](const CLNRequestTaskPtr&, const QVariant& reply) {
        UICommon::hideLoading();
        if (HelperClient::checkErrorAndProc(reply)) {
            return;
        }
        // The server's own text is preferred; the built-in one is used when it is empty. The
        // message appears even when the panel is gone, since only closing needs the panel.
        const QString msg = replyMsg(reply);
        UICommon::showSuccess(msg.isEmpty() ? tr("重置邮件已发送，请查收") : msg);
        if (self) {
            self->_close();
        }
    });
}

void MCForgetPwdResetByEmail1VC::_close()
{
    m_txtEmail->clear();
    loginlook::post(kNotifyUserForgetPasswordClose);
}

// ---- strength bar -------------------------------------------------------------------------------

namespace {

// Marked for translation here and translated where used. The context must equal the class name,
// because paintEvent() looks the labels up with tr() while segmentWidth() names the context
// itself; a mismatch would measure other words than are drawn.
const char* const kStrengthLabels[] = { QT_TRANSLATE_NOOP("MCPasswordIndicatorView", "弱"),
    QT_TRANSLATE_NOOP("MCPasswordIndicatorView", "中"), QT_TRANSLATE_NOOP("MCPasswordIndicatorView", "强") };

// Used for measuring and for drawing, so the labels are measured at the size they are painted.
QFont strengthFont(QFont font)
{
    font.setPointSize(13);
    return font;
}

// 48 wide, or wider where the language's words need it (spaced 7 apart).
int segmentWidth(const QFont& font)
{
    const QFontMetrics metrics(strengthFont(font));
    // The least width. A label 30 wide needs 40 and leaves this at 48; one 50 wide raises it to
    // 60, and all three segments then take that width.
    int width = 48;
    for (const char* label : kStrengthLabels) {
        width = std::max(width, metrics.horizontalAdvance(QCoreApplication::translate("MCPasswordIndicatorView", label)) + 10);
    }
    return width;
}

} // namespace

MCPasswordIndicatorView::MCPasswordIndicatorView(QWidget* parent)
    : QWidget(parent)
{
    const int width = segmentWidth(font());
    // Three segments and the two gaps between them: at width 48 that is 3 * 48 + 2 * 7 = 158.
    // paintEvent() uses the same 7 and 18, so the numbers must change together.
    setFixedSize(3 * width + 2 * 7, 18);
}

// No range is enforced: paintEvent() compares the value with the segment indexes, so 0 or less
// lights none and 3 or more lights all.
void MCPasswordIndicatorView::setStrength(qint64 strength)
{
    m_strength = strength;
    update();
}

void MCPasswordIndicatorView::paintEvent(QPaintEvent*)
{
    static const char* const kColours[] = { "FB7074", "E2BE23", "3FC638" };
    QPainter painter(this);
    painter.setFont(strengthFont(painter.font()));
    const int width = segmentWidth(font());
    for (int i = 0; i < 3; ++i) {
        // At width 48 the segments start at 0, 55 and 110, and the last ends at 158.
        const QRect segment((width + 7) * i, 0, width, 18);
        // Strength 2 lights segments 0 and 1 in their own colours and leaves the third grey.
        const bool lit = m_strength > i;
        painter.fillRect(segment, UICommon::colorWithHex(QString::fromLatin1(lit ? kColours[i] : "D3D3D3")));
        painter.setPen(Qt::white);
        painter.drawText(segment, Qt::AlignCenter, tr(kStrengthLabels[i]));
    }
}

// ---- change password ----------------------------------------------------------------------------

MCAccountChangePwdVC::MCAccountChangePwdVC(QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
{
    setObjectName(QStringLiteral("MCAccountChangePwdVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCAccountChangePwdVC { background-color: white; }"));
    setFixedSize(380, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    auto* titleView = new QWidget(this);
    titleView->setFixedHeight(36);
    MCPopupWindowHelper::makeGradientTitle(titleView);
    auto* titleRow = new QHBoxLayout(titleView);
    auto* title = new QLabel(tr("修改密码"), titleView);
    title->setStyleSheet(QStringLiteral("background: transparent; color: #333333;"));
    titleRow->addWidget(title, 0, Qt::AlignCenter);
    column->addWidget(titleView);

    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(30, 16, 30, 0);
    const QString frame = QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 4px; padding: 4px; }")
                              .arg(UICommon::colorWithHex(QStringLiteral("D0D0D0")).name());
    // Adds each field to the layout as it is created, so the order of calls is the order on
    // screen; the indicator is added between two calls to stand under the first new-password
    // field. The captures are by reference, so the lambda must not outlive the constructor.
    auto secureField = [&](const QString& placeholder, const char* name) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(placeholder);
        field->setStyleSheet(frame);
        fields->addWidget(field);
        return field;
    };
    m_txtOldPwd = secureField(tr("旧密码"), "txtOldPwd");
    m_txtNewPwd1 = secureField(tr("新密码"), "txtNewPwd1");
    m_passwordIndicator = new MCPasswordIndicatorView(this);
    m_passwordIndicator->setObjectName(QStringLiteral("passwordIndicator"));
    fields->addWidget(m_passwordIndicator);
    m_txtNewPwd2 = secureField(tr("确认新密码"), "txtNewPwd2");
    fields->addSpacing(10);
    m_btnOk = new QPushButton(tr("确定"), this);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setFont(UICommon::getThinFont(16));
    m_btnOk->setFixedHeight(34);
    // The disabled colour shows while saveChange() waits for its reply.
    m_btnOk->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: #0099FB; border: none; border-radius: 4px; }"
                                          "QPushButton:disabled { background-color: #9CCFF5; }"));
    connect(m_btnOk, &QPushButton::clicked, this, &MCAccountChangePwdVC::saveChange);
    m_btnCancel = new QPushButton(tr("取消"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setFont(UICommon::getThinFont(16));
    m_btnCancel->setFixedHeight(34);
    m_btnCancel->setStyleSheet(QStringLiteral("QPushButton { color: #333333; background-color: white; border: 1px solid #D0D0D0; border-radius: 4px; }"));
    connect(m_btnCancel, &QPushButton::clicked, this, &MCAccountChangePwdVC::closeWindow);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnOk);
    fields->addLayout(buttons);
    column->addLayout(fields);
    column->addStretch();

    // Uses the rules available now; the download started below repeats the test when it finishes.
    m_passwordIndicator->setVisible(_showPasswordStreng());
    // Recomputed on each edit even while the bar is hidden, so the value is current if the bar
    // appears later. Empty text gives 0 without consulting the rules.
    connect(m_txtNewPwd1, &QLineEdit::textChanged, this, [this](const QString& text) {
        const qint64 strength = text.isEmpty()
            ? 0
            : corvanel::json::toInt64(CLNAccountBiz::checkPasswordWithRule(text, CLNCommonConfig::currentUserId())
                      .value(QStringLiteral("strength")));
        m_passwordIndicator->setStrength(strength);
    });
    QPointer<MCAccountChangePwdVC> self(this);
    // The result flag is ignored: visibility is worked out again whatever it reports.
    CLNAccountBiz::downloadAndSavePasswordRule([self](bool) {
        if (self) {
            self->m_passwordIndicator->setVisible(self->_showPasswordStreng());
        }
    });
}

void MCAccountChangePwdVC::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        closeWindow();
        return;
    }
    // Other keys must go on to the base class, or its own handling of them would be lost.
    MCLogoutAutoCloseViewController::keyPressEvent(event);
}

MCAccountChangePwdVC::~MCAccountChangePwdVC()
{
    diagnostic(QStringLiteral("MCAccountChangePwdVC [dealloc]"));
}

// The controller starts without a parent and is given its helper before the helper creates the
// window. A null parentWindow passes an empty rectangle instead of a frame.
MCAccountChangePwdVC* MCAccountChangePwdVC::showInParent(QWidget* parentWindow)
{
    auto* controller = new MCAccountChangePwdVC;
    auto* helper = new MCPopupWindowHelper(controller);
    controller->setWindowHelper(helper);
    helper->createOtherWindow(controller->size(), controller, parentWindow ? parentWindow->frameGeometry() : QRect(), false);
    return controller;
}

// Runs the rule check on a fixed sample and reads only the echoStrength entry, not whether the
// sample passes.
bool MCAccountChangePwdVC::_showPasswordStreng() const
{
    return corvanel::json::toBool(CLNAccountBiz::checkPasswordWithRule(QStringLiteral("123"), CLNCommonConfig::currentUserId())
                                      .value(QStringLiteral("echoStrength")));
}

// Only a null text becomes the network message; an empty but non-null one is shown as given.
// saveChange() hands errMsg straight on, so a check result without that entry arrives here as
// null.
void MCAccountChangePwdVC::_prompt(const QString& text)
{
    UICommon::showError(text.isNull() ? tr("网络通讯异常") : text, this);
}

// Stops at the first failed check, in this order: old password present, new one accepted by the
// rules, confirmation present, both equal. An empty new password has no test of its own and is
// left to the rules.
void MCAccountChangePwdVC::saveChange()
{
    const QString oldPassword = m_txtOldPwd->text();
    const QString newPassword = m_txtNewPwd1->text();
    const QString confirm = m_txtNewPwd2->text();
    if (oldPassword.isEmpty()) {
        _prompt(tr("请输入旧密码"));
        return;
    }
    const QVariantMap check = CLNAccountBiz::checkPasswordWithRule(newPassword, CLNCommonConfig::currentUserId());
    if (!corvanel::json::toBool(check.value(QStringLiteral("pass")))) {
        _prompt(check.value(QStringLiteral("errMsg")).toString());
        return;
    }
    if (confirm.isEmpty()) {
        _prompt(tr("请再次输入新密码"));
        return;
    }
    if (newPassword != confirm) {
        _prompt(tr("两次输入的新密码不一致"));
        return;
    }
    // Bars a second save while one is pending; success and failure both enable it again if the
    // popup still exists.
    m_btnOk->setEnabled(false);
    UICommon::showLoading(tr("正在保存……"), this);
    // The message link stays up: the session (and its token) outlives the change.
    QPointer<MCAccountChangePwdVC> self(this);
    // The new password is captured by value because the stored one must be updated even when the
    // popup and its fields are gone.
    HelperClient::updateMyPwd(oldPassword, newPassword, [self, newPassword](const CLNRequestTaskPtr&, const QVariant& reply) {
        UICommon::hideLoading();
        if (HelperClient::checkErrorAbsent(reply)) {
            if (self) {
                // After a failure the popup stays open with its entries, so the user can try
                // again.
                self->m_btnOk->setEnabled(true);
                const QString msg = replyMsg(reply);
                self->_prompt(msg.isEmpty() ? tr("密码修改失败") : msg);
            }
            return;
        }
        // Reached only when the reply passed the error check, so a refused change leaves the
        // stored password as it was.
        UserConfig::updatePasswordAfterChange(newPassword);
        ShellMessageLink::connect(); // a link that dropped meanwhile comes back
        if (self) {
            self->m_btnOk->setEnabled(true);
            // When the controller is hosted in another window, that window has to close, or an
            // empty frame would remain. When it is a window itself, window() returns the
            // controller and it closes directly.
            if (QWidget* window = self->window(); window && window != self) {
                window->close();
            } else {
                self->close();
            }
        }
        UICommon::showSuccess(tr("密码修改成功"));
    });
}
