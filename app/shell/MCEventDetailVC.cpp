/*
 * Fetches one schedule event and shows it as text, with two answer buttons while the user's state
 * is 0. The constructor builds the widgets and starts the load; the reply fills the label, decides
 * whether the button bar shows and emits loadFinished. A click sends 1 or 2 through _answer, which
 * emits answerFinished and closes the window on success. Both replies hold the window through a
 * QPointer, because it can be gone before they arrive.
 */
#include "shell/MCEventDetailVC.h"

#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QSize kWindowSize(420, 300);

QPushButton* answerButton(const QString& text, const QString& background, const QString& colour,
    const QString& border, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(UICommon::getThinFont(14));
    button->setFixedSize(88, 30);
    button->setCursor(Qt::PointingHandCursor);
    // The background is given as bare hex digits because the pattern supplies the "#": "1A85FF"
    // becomes "#1A85FF". Text colour and border go in as they stand, so "white" and "none" are
    // valid there.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: #%1; color: %2; border: %3; border-radius: 4px; }"
                                         "QPushButton:disabled { color: #999999; }")
                              .arg(background, colour, border));
    return button;
}

} // namespace

MCEventDetailVC::MCEventDetailVC(qint64 eventId, QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
    , m_eventId(eventId)
{
    setObjectName(QStringLiteral("MCEventDetailVC"));
    setWindowTitle(tr("日程详情"));
    // Without this attribute a QWidget subclass does not paint a style sheet background. The
    // selector is the object name set above, so the two must change together, and the white stays
    // off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCEventDetailVC { background-color: #FFFFFF; }"));
    resize(kWindowSize);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_viewTitle = new QWidget(this);
    m_viewTitle->setObjectName(QStringLiteral("viewTitle"));
    m_viewTitle->setFixedHeight(36);
    MCPopupWindowHelper::makeGradientTitle(m_viewTitle);
    auto* titleRow = new QHBoxLayout(m_viewTitle);
    titleRow->setContentsMargins(8, 0, 8, 0);
    QToolButton* close = MCPopupWindowHelper::makeTitleCloseButton(m_viewTitle);
    connect(close, &QToolButton::clicked, this, [this] { closeWindow(); });
    titleRow->addSpacing(close->width()); // keeps the title centred
    auto* title = new QLabel(tr("日程详情"), m_viewTitle);
    title->setFont(UICommon::getThinFont(14));
    title->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(close);
    column->addWidget(m_viewTitle);
    m_titleLine = new QWidget(this);
    m_titleLine->setFixedHeight(1);
    m_titleLine->setAttribute(Qt::WA_StyledBackground);
    m_titleLine->setStyleSheet(QStringLiteral("background-color: #CBCBCB;"));
    column->addWidget(m_titleLine);

    m_labAllText = new QLabel(this);
    m_labAllText->setObjectName(QStringLiteral("labAllText"));
    m_labAllText->setWordWrap(true);
    m_labAllText->setTextFormat(Qt::PlainText); // the subject is the organiser's text
    m_labAllText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labAllText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_labAllText->setFont(UICommon::getThinFont(14));
    m_labAllText->setStyleSheet(QStringLiteral("color: #272727; padding: 20px 24px 12px 24px;"));
    // The only stretching row: of 300 px, the title and line take 37, leaving 263 for the text, or
    // 211 while the 52 px button bar shows.
    column->addWidget(m_labAllText, 1);

    m_viewBottom = new QWidget(this);
    m_viewBottom->setObjectName(QStringLiteral("viewBottom"));
    m_viewBottom->setAttribute(Qt::WA_StyledBackground);
    m_viewBottom->setStyleSheet(QStringLiteral("#viewBottom { background-color: #E5E9F3; }"));
    m_viewBottom->setFixedHeight(52);
    auto* buttons = new QHBoxLayout(m_viewBottom);
    buttons->addStretch();
    m_btnDeny = answerButton(tr("拒绝"), QStringLiteral("FFFFFF"), QStringLiteral("black"),
        QStringLiteral("1px solid black"), m_viewBottom);
    m_btnDeny->setObjectName(QStringLiteral("btnDeny"));
    buttons->addWidget(m_btnDeny);
    buttons->addSpacing(16);
    m_btnAgree = answerButton(tr("同意"), QStringLiteral("1A85FF"), QStringLiteral("white"), QStringLiteral("none"),
        m_viewBottom);
    m_btnAgree->setObjectName(QStringLiteral("btnAgree"));
    buttons->addWidget(m_btnAgree);
    buttons->addSpacing(16);
    column->addWidget(m_viewBottom);
    // Stays hidden until the load has shown that the share is unanswered, so no answer can be
    // clicked before that.
    m_viewBottom->hide();
    connect(m_btnAgree, &QPushButton::clicked, this, &MCEventDetailVC::clickAtAgree);
    connect(m_btnDeny, &QPushButton::clicked, this, &MCEventDetailVC::clickAtDeny);

    // Comes last because the reply writes to the label and the button bar built above.
    _load();
}

MCEventDetailVC::~MCEventDetailVC() = default;

MCEventDetailVC* MCEventDetailVC::showInParent(QWidget* parentWindow, qint64 eventId)
{
    auto* controller = new MCEventDetailVC(eventId);
    auto* helper = new MCPopupWindowHelper(controller);
    controller->setWindowHelper(helper);
    helper->createOtherWindow(kWindowSize, controller, parentWindow ? parentWindow->frameGeometry() : QRect(), false);
    return controller;
}

// Converts to the computer's time zone first. The locale follows the interface language, not the
// system's, so the weekday matches the labels around it.
QString MCEventDetailVC::formatTime(const QDateTime& time)
{
    // The pattern is a translated text; its weekday field is written the Unicode way.
    QString pattern = tr("yyyy-MM-dd EEE HH:mm");
    // Qt's date patterns have no E field; "ddd" is its short weekday name, so "EEE HH:mm" gives
    // "Mon 09:05" in English.
    pattern.replace(QLatin1String("EEE"), QLatin1String("ddd"));
    const QLocale locale(I18NUtil::isChinese() ? QLocale::Chinese : QLocale::English,
        I18NUtil::isChinese() ? QLocale::China : QLocale::UnitedStates);
    return locale.toString(time.toLocalTime(), pattern);
}

QString MCEventDetailVC::textFor(const CSEvent& event, qint64 userState)
{
    // All values go into one arg() call, which replaces the markers in a single pass: a subject
    // containing "%2" is shown as typed. Chained calls would substitute into it.
    QString text = QStringLiteral("%1: %2\n\n%3: %4\n\n%5: %6")
                       .arg(tr("日程内容"), event.subject, tr("开始时间"), formatTime(event.beginTime), tr("结束时间"),
                           formatTime(event.endTime));
    if (userState != 0) {
        // The finished text is an argument here, not part of the pattern, again to keep percent
        // signs in the subject intact. State 1 reads as accepted and every other non-zero state as
        // refused, which covers the 2 that clickAtDeny sends.
        text = QStringLiteral("%1\n\n%2: %3").arg(text, tr("是否接受"), userState == 1 ? tr("已接受") : tr("已拒绝"));
    }
    return text;
}

void MCEventDetailVC::_load()
{
    QPointer<MCEventDetailVC> self(this);
    CSEventBiz::getEventDetail(m_eventId, [self](bool success, const CSEventPtr& event) {
        if (!self) {
            return;
        }
        if (!success || !event) {
            UICommon::showError(tr("日程加载失败"));
            // Emitted before closeWindow, so listeners hear of the failure while the window is
            // still open.
            Q_EMIT self->loadFinished(false);
            self->closeWindow();
            return;
        }
        // The event, the bar and the text are all set before loadFinished, so a slot can already
        // read them through the accessors.
        self->m_event = event;
        // The answer of this event's own share list, never another event's.
        const qint64 state = event->userStateFor(CLNCommonConfig::currentUserId());
        self->m_viewBottom->setVisible(state == 0);
        self->m_labAllText->setText(textFor(*event, state));
        Q_EMIT self->loadFinished(true);
    });
}

void MCEventDetailVC::clickAtAgree()
{
    _answer(1);
}

void MCEventDetailVC::clickAtDeny()
{
    _answer(2);
}

// The buttons are locked until the reply. A success closes the window without refreshing its text;
// a failure leaves it open with the buttons usable, so the user can try again.
void MCEventDetailVC::_answer(qint64 code)
{
    UICommon::showLoading(tr("正在提交"), this);
    // One answer at a time: a second click while the first is on its way would send both.
    m_btnAgree->setEnabled(false);
    m_btnDeny->setEnabled(false);
    QPointer<MCEventDetailVC> self(this);
    CSEventBiz::responseEventShare(m_eventId, code, [self](bool success) {
        if (!self) {
            return;
        }
        UICommon::hideLoadingInView(self);
        self->m_btnAgree->setEnabled(true);
        self->m_btnDeny->setEnabled(true);
        Q_EMIT self->answerFinished(success);
        if (success) {
            self->closeWindow();
        } else {
            UICommon::showError(tr("提交失败"), self);
        }
    });
}
