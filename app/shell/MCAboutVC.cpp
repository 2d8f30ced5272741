/*
 * Builds two popups: one shows the version with a link to the agreement, the other sends the
 * user's feedback to the server. Each constructor sets the object name, has popupFrame lay out the
 * title bar, then adds its own widgets below. The feedback popup finishes by requesting the list
 * of types, and the reply fills the combo box and m_feedbackIds together. saveChange checks the
 * form against both and sends it. Replies may come after the popup has gone, so they reach it
 * through a guarded pointer that turns null.
 */
#include "shell/MCAboutVC.h"

#include "shell/DeviceInfo.h"
#include "shell/HelperClient.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <platform/Json.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QSize kAboutSize(360, 240);
const QSize kFeedbackSize(460, 380);

// The shared frame of the two popups: background, gradient title bar with its close button,
// and the line under it.
QVBoxLayout* popupFrame(QWidget* popup, const QString& title, QToolButton** closeButton)
{
    // The popup must have its object name by now, because the style rule is built from it:
    // MCAboutVC gives a rule for #MCAboutVC, which colours the popup and not its children. A
    // QWidget subclass paints a style sheet background only with this attribute set.
    popup->setAttribute(Qt::WA_StyledBackground);
    popup->setStyleSheet(QStringLiteral("#%1 { background-color: #F0F0F0; }").arg(popup->objectName()));
    popup->setWindowTitle(title);
    // This becomes the popup's own layout, so the popup must not have one yet. The caller gets it
    // back with the title bar and line already in it and appends its content below them.
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* viewTitle = new QWidget(popup);
    viewTitle->setObjectName(QStringLiteral("viewTitle"));
    viewTitle->setFixedHeight(36);
    MCPopupWindowHelper::makeGradientTitle(viewTitle);
    auto* row = new QHBoxLayout(viewTitle);
    row->setContentsMargins(8, 0, 8, 0);
    *closeButton = MCPopupWindowHelper::makeTitleCloseButton(viewTitle);
    row->addSpacing((*closeButton)->width()); // keeps the title centred
    auto* label = new QLabel(title, viewTitle);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(UICommon::getThinFont(14));
    row->addWidget(label, 1);
    row->addWidget(*closeButton);
    column->addWidget(viewTitle);
    auto* line = new QWidget(popup);
    line->setObjectName(QStringLiteral("titleLine"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background-color: #CBCBCB;"));
    column->addWidget(line);
    return column;
}

// Gives exactly three numbers: 14.5 is padded to 14.5.0, 22.04 loses its leading zero and becomes
// 22.4.0, a fourth part is cut off, and an empty version becomes 0.0.0.
QString osVersionText()
{
    QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    while (parts.size() < 3) {
        parts.append(QStringLiteral("0"));
    }
    for (QString& part : parts) {
        part = QString::number(part.toLongLong());
    }
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

} // namespace

// ---- about ----------------------------------------------------------------------------------

MCAboutVC::MCAboutVC(QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
{
    setObjectName(QStringLiteral("MCAboutVC"));
    resize(kAboutSize);
    QToolButton* close = nullptr;
    QVBoxLayout* column = popupFrame(this, tr("关于"), &close);
    connect(close, &QToolButton::clicked, this, [this] { closeWindow(); });
    column->addStretch();
    auto* logo = new QLabel(this);
    logo->setPixmap(UICommon::imageNamed(QStringLiteral("corvanel")).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    column->addSpacing(12);
    m_labVersion = new QLabel(versionText(), this);
    m_labVersion->setObjectName(QStringLiteral("labVersion"));
    m_labVersion->setAlignment(Qt::AlignCenter);
    m_labVersion->setFont(UICommon::getThinFont(15));
    column->addWidget(m_labVersion);
    column->addSpacing(8);
    m_btnLicense = new QPushButton(tr("服务协议"), this);
    m_btnLicense->setObjectName(QStringLiteral("btnLicense"));
    m_btnLicense->setCursor(Qt::PointingHandCursor);
    m_btnLicense->setFlat(true);
    m_btnLicense->setStyleSheet(QStringLiteral("QPushButton { color: #1A85FF; border: none; text-decoration: underline; }"));
    connect(m_btnLicense, &QPushButton::clicked, this, &MCAboutVC::clickAtLicense);
    column->addWidget(m_btnLicense, 0, Qt::AlignHCenter);
    column->addStretch();
}

// The popup is created without a parent widget; parentWindow only lends its frame rectangle, and a
// null one gives an empty rectangle. The controller gets its helper before the window is created.
MCAboutVC* MCAboutVC::showInParent(QWidget* parentWindow)
{
    auto* controller = new MCAboutVC;
    auto* helper = new MCPopupWindowHelper(controller);
    controller->setWindowHelper(helper);
    helper->createOtherWindow(kAboutSize, controller, parentWindow ? parentWindow->frameGeometry() : QRect(), false);
    return controller;
}

QString MCAboutVC::versionText()
{
    // The build number in brackets only where it tells something the version does not.
    const QString version = CLNCommonConfig::clientVersion();
    const QString build = QCoreApplication::applicationVersion();
    // With version 3.2.1, a build that is empty or also 3.2.1 gives "Corvanel3 3.2.1", and a build
    // of 4567 gives "Corvanel3 3.2.1 (4567)".
    if (build.isEmpty() || build == version) {
        return QStringLiteral("%1 %2").arg(tr("Corvanel3"), version);
    }
    return QStringLiteral("%1 %2 (%3)").arg(tr("Corvanel3"), version, build);
}

void MCAboutVC::clickAtLicense()
{
    UICommon::openURLByInnerBrowser(UICommon::licenseURL());
    closeWindow();
}

// ---- feedback -------------------------------------------------------------------------------

MCFeedbackVC::MCFeedbackVC(QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
{
    setObjectName(QStringLiteral("MCFeedbackVC"));
    resize(kFeedbackSize);
    QToolButton* close = nullptr;
    QVBoxLayout* frame = popupFrame(this, tr("意见反馈"), &close);
    connect(close, &QToolButton::clicked, this, [this] { closeWindow(); });
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 16, 24, 16);
    body->setSpacing(10);
    auto* typeRow = new QHBoxLayout;
    auto* typeLabel = new QLabel(tr("反馈类型"), this);
    typeLabel->setFont(UICommon::getThinFont(14));
    typeRow->addWidget(typeLabel);
    m_feedbackType = new QComboBox(this);
    m_feedbackType->setObjectName(QStringLiteral("feedbackType"));
    m_feedbackType->setMinimumWidth(200);
    typeRow->addWidget(m_feedbackType, 1);
    body->addLayout(typeRow);

    m_viewText1 = new QWidget(this);
    m_viewText1->setObjectName(QStringLiteral("viewText1"));
    m_viewText1->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the border on this box; a bare rule would pass it on to the
    // text field inside, whose own frame is switched off.
    m_viewText1->setStyleSheet(
        QStringLiteral("#viewText1 { background: white; border: 1px solid #D0D0D0; border-radius: 4px; }"));
    auto* textBox = new QVBoxLayout(m_viewText1);
    textBox->setContentsMargins(4, 4, 4, 4);
    m_txtView = new QPlainTextEdit(m_viewText1);
    m_txtView->setObjectName(QStringLiteral("txtView"));
    m_txtView->setFrameShape(QFrame::NoFrame);
    // The field itself does not stop at 500 characters; saveChange enforces kMaxLength. The number
    // is also written out here and in the error text there, so the three must change together.
    m_txtView->setPlaceholderText(tr("请输入您的意见或建议（500字以内）"));
    textBox->addWidget(m_txtView);
    body->addWidget(m_viewText1, 1);

    m_labError = new QLabel(this);
    m_labError->setObjectName(QStringLiteral("labError"));
    m_labError->setStyleSheet(QStringLiteral("color: #E0393E;"));
    m_labError->setWordWrap(true);
    body->addWidget(m_labError);

    m_btnOk = new QPushButton(tr("发送"), this);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setFont(UICommon::getThinFont(16));
    m_btnOk->setFixedSize(120, 34);
    m_btnOk->setCursor(Qt::PointingHandCursor);
    m_btnOk->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: #0099FB; border-radius: 4px; }"
                                          "QPushButton:disabled { background-color: #9CCFF2; }"));
    connect(m_btnOk, &QPushButton::clicked, this, &MCFeedbackVC::clickAtChangePwd);
    body->addWidget(m_btnOk, 0, Qt::AlignHCenter);
    frame->addLayout(body, 1);

    // An error message goes as soon as the text or the chosen type changes. Filling the combo box
    // changes its index too, so a complaint about a missing type clears when the list arrives.
    connect(m_txtView, &QPlainTextEdit::textChanged, m_labError, &QLabel::clear);
    connect(m_feedbackType, &QComboBox::currentIndexChanged, m_labError, &QLabel::clear);
    // Comes last because the reply handler fills m_feedbackType, which has to exist by then.
    _loadTypes();
}

MCFeedbackVC* MCFeedbackVC::showInParent(QWidget* parentWindow)
{
    auto* controller = new MCFeedbackVC;
    auto* helper = new MCPopupWindowHelper(controller);
    controller->setWindowHelper(helper);
    helper->createOtherWindow(kFeedbackSize, controller, parentWindow ? parentWindow->frameGeometry() : QRect(), false);
    return controller;
}

void MCFeedbackVC::_loadTypes()
{
    QPointer<MCFeedbackVC> self(this);
    HelperClient::commonPostRequest(QStringLiteral("vclient/feedback/getTypeList"), {},
        [self](const CLNRequestTaskPtr&, const QVariant& reply) {
            UICommon::hideLoading();
            if (!self) {
                return;
            }
            // A true result is the failure case. The combo box and the ids stay as they were, so
            // without an earlier list saveChange will refuse to send.
            if (HelperClient::checkErrorAbsent(reply)) {
                UICommon::showError(tr("无法获取反馈类型"));
                Q_EMIT self->typesLoaded(false);
                return;
            }
            const QVariantList types = corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("resObjs"));
            if (!types.isEmpty()) {
                // The combo box and m_feedbackIds are cleared and filled in step: the id for row i
                // is m_feedbackIds.at(i), which is how saveChange finds it.
                self->m_feedbackType->clear();
                self->m_feedbackIds.clear();
                for (const QVariant& entry : types) {
                    const QVariantMap type = entry.toMap();
                    self->m_feedbackType->addItem(corvanel::json::toString(type.value(QStringLiteral("name"))));
                    self->m_feedbackIds.append(type.value(QStringLiteral("id")));
                }
                self->m_feedbackType->setCurrentIndex(0);
            }
            Q_EMIT self->typesLoaded(true);
        });
}

void MCFeedbackVC::_showError(const QString& text)
{
    m_labError->setText(text);
}

QVariantMap MCFeedbackVC::feedbackParameters(const QString& content, const QVariant& typeId)
{
    const DeviceFacts facts = DeviceInfo::current();
    return {
        { QStringLiteral("content"), content },
        { QStringLiteral("typeId"), typeId },
        { QStringLiteral("version"), CLNCommonConfig::clientVersion() },
        { QStringLiteral("terminalCompany"), facts.deviceCompany },
        { QStringLiteral("terminalSystem"), QStringLiteral("MAC") },
        { QStringLiteral("terminalProduct"), facts.machineName },
        { QStringLiteral("terminalVersion"), osVersionText() },
    };
}

void MCFeedbackVC::clickAtChangePwd()
{
    saveChange();
}

// Checks the text, its length and the type in that order; the first failure shows its message and
// nothing is sent. The button and the loading sign change only after all three pass.
void MCFeedbackVC::saveChange()
{
    const QString text = m_txtView->toPlainText();
    if (!UICommon::notEmpty(text)) {
        _showError(tr("反馈意见不能为空"));
        return;
    }
    // QString::size() counts UTF-16 units: 500 pass and 501 do not, and a character outside the
    // basic plane, such as many emoji, counts as two.
    if (text.size() > kMaxLength) {
        _showError(tr("反馈意见不能超过500个字"));
        return;
    }
    const int index = m_feedbackType->currentIndex();
    // An empty combo box has index -1. The upper bound protects the at() below, which needs a
    // valid index.
    if (index < 0 || index >= m_feedbackIds.size()) {
        // No type to file it under: the list did not load, or came back empty.
        _showError(tr("请选择反馈类型"));
        return;
    }
    // Stops a second click from sending the same text while the request runs. Only the failure
    // branch turns the button back on, since success closes the popup.
    m_btnOk->setEnabled(false);
    UICommon::showLoading(tr("发送中"));
    QPointer<MCFeedbackVC> self(this);
    HelperClient::commonPostRequest(QStringLiteral("vclient/feedback/saveFeedback"),
        feedbackParameters(text, m_feedbackIds.at(index)), [self](const CLNRequestTaskPtr&, const QVariant& reply) {
            // Comes before the pointer check so that the loading sign goes away even when the
            // popup was closed while sending.
            UICommon::hideLoading();
            if (!self) {
                return;
            }
            if (HelperClient::checkErrorAbsent(reply)) {
                UICommon::showError(tr("发送失败, 请稍候再试"));
                // The text is still there: the user may send it again.
                self->m_btnOk->setEnabled(true);
                Q_EMIT self->sendFinished(false);
                return;
            }
            // Listeners are told before the popup is closed. After closeWindow() the handler no
            // longer uses self.
            Q_EMIT self->sendFinished(true);
            self->closeWindow();
            UICommon::showSuccess(tr("感谢您对Corvanel的关注与支持，我们会认真处理您的反馈，尽快修复和完善相关功能"));
        });
}
