/*
 * Lets the user record the two hot keys and stores each accepted change at once.
 * MCShortcutRecorder turns key presses into a HotKeyValue and emits changed() when its value
 * really differs; MCKeySettingVC compares it with the other recorder's value and either stores it
 * or puts the stored one back. The popup switches the hot keys off when it is built, so that a
 * combination being pressed reaches the recorder instead of firing. Its destructor switches them
 * on again, and that is when new values take effect.
 */
#include "shell/MCKeySettingVC.h"

#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <platform/Logger.h>

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// ---- MCShortcutRecorder -------------------------------------------------------------------------

MCShortcutRecorder::MCShortcutRecorder(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(200, 28);
    setCursor(Qt::PointingHandCursor);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("clearShortcut"));
    m_clear->setText(QStringLiteral("×"));
    m_clear->setToolTip(tr("清除快捷键"));
    m_clear->setAutoRaise(true);
    m_clear->setFocusPolicy(Qt::NoFocus);
    // The button covers x 174 to 198 of the 200 wide field; paintEvent() ends its text at 172 to
    // stay clear of it.
    m_clear->setGeometry(width() - 26, 2, 24, 24);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        setRecording(false);
        setValue({});
    });
}

// Emits changed() only when the masked value differs from the current one. m_value is assigned
// before the signal goes out because a receiver may call setValue() again, as
// MCKeySettingVC::changed() does for a duplicate.
void MCShortcutRecorder::setValue(const HotKeyValue& value)
{
    const HotKeyValue shown = HotKeyValue::make(value.keyCode, value.modifierFlags);
    m_hint.clear();
    if (shown == m_value) {
        update();
        return;
    }
    m_value = shown;
    m_clear->setVisible(!m_value.isNone());
    update();
    emit changed(m_value);
}

void MCShortcutRecorder::setRecording(bool recording)
{
    m_recording = recording;
    m_hint.clear();
    update();
}

void MCShortcutRecorder::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    setRecording(true);
}

// Losing the focus ends the recording and keeps the earlier value.
void MCShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    setRecording(false);
}

// While recording, no key goes to the base class, so the event stays accepted and the popup does
// not see it. Otherwise unused keys are passed on to the parent.
void MCShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            setRecording(true);
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_unknown) {
        return; // wait for the key that completes the combination
    }
    // Keypad keys carry an extra modifier. Without it, Delete on the keypad clears the field too,
    // and Alt with the keypad 7 records the same as Alt+7, code 26.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // This test and the next come before the Alt rule, which would otherwise answer a plain Escape
    // or Backspace with the hint.
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
        setRecording(false);
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        setRecording(false);
        setValue({});
        return;
    }
    const auto value = HotKeyValue::fromKeyEvent(key, modifiers);
    // Alt+Shift+X has flags 0xA0000 and passes the test against 0x80000; Ctrl+X has 0x40000 and
    // does not. A refused press leaves the recording on, so the user can try again straight away.
    if (!value || !(value->modifierFlags & HotKeyValue::kOption)) {
        m_hint = tr("快捷键需包含Alt键");
        update();
        return;
    }
    // Set directly, since setValue() clears the hint and repaints whether or not the value
    // changed.
    m_recording = false;
    setValue(*value);
}

void MCShortcutRecorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the one pixel pen on pixel centres, which keeps the border sharp
    // and inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_recording ? UICommon::colorWithHex(QStringLiteral("2E8CFF")) : UICommon::colorWithHex(QStringLiteral("C8C8C8")), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(frame, 4, 4);
    QString text;
    QColor color = UICommon::colorWithHex(QStringLiteral("333333"));
    // A hint outranks the recording prompt, because recording is still on while it shows.
    if (!m_hint.isEmpty()) {
        text = m_hint;
        color = UICommon::colorWithHex(QStringLiteral("E64340"));
    } else if (m_recording) {
        text = tr("请按下快捷键");
        color = UICommon::colorWithHex(QStringLiteral("999999"));
    } else if (m_value.isNone()) {
        text = tr("点击录制快捷键");
        color = UICommon::colorWithHex(QStringLiteral("999999"));
    } else {
        text = m_value.sequence().toString(QKeySequence::NativeText);
    }
    painter.setPen(color);
    // Some languages say it longer than the field is wide: a smaller size first, then "…".
    const QRect area = rect().adjusted(8, 0, -28, 0);
    QFont font = painter.font();
    // A 10 point font goes to 9.5, 9 and 8.5 and stops there; text still too wide is elided. A
    // font sized in pixels reports -1 points and skips the loop.
    while (QFontMetrics(font).horizontalAdvance(text) > area.width() && font.pointSizeF() > 8.5) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    painter.setFont(font);
    text = QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, text);
}

// ---- MCKeySettingVC -----------------------------------------------------------------------------

MCKeySettingVC::MCKeySettingVC(QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
{
    setObjectName(QStringLiteral("MCKeySettingVC"));
    // A QWidget subclass needs this attribute to paint the background of its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCKeySettingVC { background-color: #F0F0F0; }"));
    setFixedSize(460, 300);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    auto* titleView = new QWidget(this);
    titleView->setFixedHeight(36);
    MCPopupWindowHelper::makeGradientTitle(titleView);
    auto* titleRow = new QHBoxLayout(titleView);
    setWindowTitle(tr("设置热键")); // the window frame's title, where the desktop draws one
    auto* title = new QLabel(tr("设置热键"), titleView);
    title->setStyleSheet(QStringLiteral("background: transparent; color: #333333;"));
    titleRow->addWidget(title, 0, Qt::AlignCenter);
    column->addWidget(titleView);
    auto* titleLine = new QWidget(this);
    titleLine->setFixedHeight(1);
    titleLine->setStyleSheet(QStringLiteral("background-color: #CBCBCB;"));
    column->addWidget(titleLine);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(28, 18, 28, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    auto status = [this]() {
        auto* label = new QLabel(this);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: #E64340; font-size: 12px;"));
        return label;
    };
    m_shortcutScreenSnap = new MCShortcutRecorder(this);
    m_shortcutScreenSnap->setObjectName(QStringLiteral("shortcutScreenSnap"));
    m_screenSnapStatus = status();
    m_screenSnapStatus->setObjectName(QStringLiteral("screenSnapStatus"));
    m_shortcutFocus = new MCShortcutRecorder(this);
    m_shortcutFocus->setObjectName(QStringLiteral("shortcutFocus"));
    m_focusStatus = status();
    m_focusStatus->setObjectName(QStringLiteral("focusStatus"));
    grid->addWidget(new QLabel(tr("截屏"), this), 0, 0);
    grid->addWidget(m_shortcutScreenSnap, 0, 1);
    grid->addWidget(m_screenSnapStatus, 1, 1);
    grid->addWidget(new QLabel(tr("打开未读消息"), this), 2, 0);
    grid->addWidget(m_shortcutFocus, 2, 1);
    grid->addWidget(m_focusStatus, 3, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    auto* help = new QLabel(tr("点击输入框后按下新的组合键（需包含Alt键），按退格键清除。关闭窗口后生效。"), this);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("color: #999999; font-size: 12px;"));
    help->setContentsMargins(28, 8, 28, 0);
    column->addWidget(help);
    column->addStretch();
    // Where the desktop draws no frame this is the way out (and the hot keys are off until then).
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(tr("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] { closeWindow(); });
    buttons->addWidget(close);
    buttons->addSpacing(16);
    column->addLayout(buttons);

    // A missing or unreadable value shows its default; a stored "none" shows as none.
    m_shortcutScreenSnap->setValue(MCKeyHelper::storedValue(MCKeyHelper::key4screensnap(), MCKeyHelper::defaultScreenSnap()));
    m_shortcutFocus->setValue(MCKeyHelper::storedValue(MCKeyHelper::key4focus(), MCKeyHelper::defaultFocus()));
    MCKeyHelper& helper = MCKeyHelper::sharedInstance();
    // The states are read before removeMonitor(), which sets both to Off and would leave the
    // labels empty.
    m_screenSnapStatus->setText(stateText(helper.screenSnapState()));
    m_focusStatus->setText(stateText(helper.focusState()));
    // Remembered so that the destructor does not switch on hot keys that were off when the popup
    // opened.
    m_reinstall = helper.isMonitoring();
    helper.removeMonitor();

    // Connected only after the recorders are filled; otherwise showing a default would also write
    // it to the settings.
    connect(m_shortcutScreenSnap, &MCShortcutRecorder::changed, this, [this](const HotKeyValue& value) {
        changed(m_shortcutScreenSnap, m_shortcutFocus, MCKeyHelper::key4screensnap(), value);
    });
    connect(m_shortcutFocus, &MCShortcutRecorder::changed, this, [this](const HotKeyValue& value) {
        changed(m_shortcutFocus, m_shortcutScreenSnap, MCKeyHelper::key4focus(), value);
    });
}

MCKeySettingVC::~MCKeySettingVC()
{
    // When the user has logged out in the meantime, the hot keys stay off. addMonitor() reads the
    // settings again, which picks up what was recorded here.
    if (m_reinstall && UserConfig::getUserAlreadyLogin()) {
        MCKeyHelper::sharedInstance().addMonitor();
    }
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCKeySettingVC [dealloc]"));
}

void MCKeySettingVC::keyPressEvent(QKeyEvent* event)
{
    // A recorder that is recording keeps its Escape; otherwise Escape closes the popup.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeWindow();
        return;
    }
    MCLogoutAutoCloseViewController::keyPressEvent(event);
}

MCKeySettingVC* MCKeySettingVC::showInParent(QWidget* parentWindow)
{
    // One popup: a second one would switch the hot keys back on while the first records.
    static QPointer<MCKeySettingVC> shown;
    // The QPointer turns null once the popup is deleted, so a later call makes a new one. The
    // window around the popup is raised, since the popup itself may be a child of it.
    if (shown && shown->isVisible()) {
        QWidget* frame = shown->window();
        frame->raise();
        frame->activateWindow();
        return shown;
    }
    auto* controller = new MCKeySettingVC;
    shown = controller;
    auto* helper = new MCPopupWindowHelper(controller);
    controller->setWindowHelper(helper);
    helper->createOtherWindow(controller->size(), controller, parentWindow ? parentWindow->frameGeometry() : QRect(), false);
    return controller;
}

// Only the states that confine a key to the client's own windows have a text; the others leave the
// label empty.
QString MCKeySettingVC::stateText(MCKeyHelper::HotKeyState state)
{
    switch (state) {
    case MCKeyHelper::HotKeyState::Refused:
        return tr("该快捷键已被其他程序占用，仅在本程序窗口内有效");
    case MCKeyHelper::HotKeyState::InAppOnly:
        return tr("当前桌面不支持全局热键，仅在本程序窗口内有效");
    case MCKeyHelper::HotKeyState::Off:
    case MCKeyHelper::HotKeyState::Global:
        break;
    }
    return {};
}

void MCKeySettingVC::changed(MCShortcutRecorder* recorder, MCShortcutRecorder* other, const QString& key, const HotKeyValue& value)
{
    // Both hot keys may be cleared at the same time, so two empty values are no duplicate.
    if (!value.isNone() && value == other->value()) {
        UICommon::showError(tr("快捷键重复"), this);
        // The refused key never replaces the one the user had: the recorder shows the stored
        // key again, and clearing it instead would switch a working hot key off unasked.
        const HotKeyValue fallback
            = key == MCKeyHelper::key4screensnap() ? MCKeyHelper::defaultScreenSnap() : MCKeyHelper::defaultFocus();
        // This call can emit changed() and re-enter this method. With capture on Alt+Shift+X and
        // focus on Alt+Shift+Z, recording Alt+Shift+Z for capture is refused; the nested call then
        // gets Alt+Shift+X, finds no duplicate and stores it again. If the stored value is already
        // shown, setValue() emits nothing, which ends the nesting.
        recorder->setValue(MCKeyHelper::storedValue(key, fallback));
        return;
    }
    // Written at once rather than on closing; only the binding waits for the popup to go.
    MCKeyHelper::storeValue(key, value);
    QLabel* status = recorder == m_shortcutScreenSnap ? m_screenSnapStatus : m_focusStatus;
    status->clear(); // how the new value is in force is known once the popup closes
}
