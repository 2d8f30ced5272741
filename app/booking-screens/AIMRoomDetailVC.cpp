/*
 * Fetches one meeting room and shows it as a page of three white panels placed by hand.
 * showWithRoomId() asks for the room and, when the reply comes, pushes a new page if the stack
 * still exists. The constructor fills the panels from the room, requests the logo and adds a row
 * per device; layoutSections() then computes the positions from the body's width and runs again on
 * resizes. A click on a repair button reports that device and, on success, turns the button into
 * its reported state. Replies may outlive the page, so the callbacks hold guarded pointers.
 */
#include "booking-screens/AIMRoomDetailVC.h"

#include "booking-screens/AIMNavigation.h"
#include "booking/AIMBiz.h"
#include "shell/CachedImageLoader.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The logo's label, which stretches what it shows to its size.
const QSize kLogoBound(57, 57);

// The palette colour shows only because autoFillBackground is on; a plain child widget otherwise
// lets its parent show through.
void fill(QWidget* widget, const char* color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QString::fromLatin1(color)));
    widget->setPalette(palette);
}

QWidget* section(QWidget* parent, const char* name)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setAttribute(Qt::WA_StyledBackground, true);
    // The rule is bound to the object name, so labels and rows inside do not take on the white
    // background and round corners. Renaming the widget would lose the style.
    view->setStyleSheet(QStringLiteral("QWidget#%1 { background: white; border-radius: 4px; }").arg(QString::fromLatin1(name)));
    return view;
}

QLabel* label(QWidget* parent, const QString& text, int pixelSize, const char* color)
{
    auto* field = new QLabel(text, parent);
    field->setTextFormat(Qt::PlainText); // room, device and people names come from the server
    QFont font = field->font();
    font.setPixelSize(pixelSize);
    field->setFont(font);
    field->setStyleSheet(QStringLiteral("color: #%1; background: transparent;").arg(QString::fromLatin1(color)));
    return field;
}

void styleFixButton(QPushButton* button, const QString& text, const char* color)
{
    QFont font = button->font();
    font.setPixelSize(15);
    button->setFont(font);
    button->setText(text);
    // Both %1 places take the same colour, so text and border match.
    button->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #%1; border: 1px solid #%1; "
                                         "border-radius: 4px; }")
                              .arg(QString::fromLatin1(color)));
}

// An empty URL is invalid and gives false, so a room without a picture keeps the placeholder.
// Scheme and host must both pass: a web scheme with no host is refused too.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

void AIMRoomDetailVC::showWithRoomId(int roomId, AIMNavigationController* nvc)
{
    UICommon::showLoading(tr("加载会议室详情"));
    // The user may leave the stack while the request runs; the guard is then null and no page is
    // created.
    QPointer<AIMNavigationController> guard(nvc);
    AIMBiz::findRoomDetailById(roomId, [guard](bool ok, const QString& msg, const MeetingRoomEntityPtr& room) {
        UICommon::hideLoading();
        // A reply that reports success but carries no room is handled as a failure.
        if (!ok || !room) {
            UICommon::showError(msg);
            return;
        }
        if (guard) {
            // Created without a parent; push() takes ownership.
            guard->push(new AIMRoomDetailVC(room), true);
        }
    });
}

// A null room becomes a default one, so the code below reads m_room without checks. The panels and
// rows have to be complete before the closing layoutSections(), which uses them all.
AIMRoomDetailVC::AIMRoomDetailVC(const MeetingRoomEntityPtr& room, QWidget* parent)
    : QWidget(parent)
    , m_room(room ? room : std::make_shared<MeetingRoomEntity>())
{
    setObjectName(QStringLiteral("AIMRoomDetailVC"));
    fill(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("会议室详情"), true, this);
    QPointer<AIMRoomDetailVC> guard(this);
    auto* frame = new QWidget(this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(16, 0, 16, 0);
    // The frame's side margins make the body 32 pixels narrower than the page. Panel positions are
    // in the body's coordinates, so those margins do not appear in them.
    m_body = new QWidget(frame);
    m_body->setObjectName(QStringLiteral("AIMRoomDetailBody"));
    frameLayout->addWidget(m_body);
    // The panels are placed by hand: again whenever the body takes its width from the layout.
    m_body->installEventFilter(this);
    layout->addWidget(frame, 1);

    // Picture, name and introduction.
    m_viewSection0 = section(m_body, "viewSection0");
    m_imgLogo = new QLabel(m_viewSection0);
    m_imgLogo->setObjectName(QStringLiteral("imgLogo"));
    m_imgLogo->setGeometry(10, 10, 57, 57);
    m_imgLogo->setScaledContents(true);
    m_imgLogo->setPixmap(QPixmap::fromImage(ImageUtil::loadWithName(QStringLiteral("image_placeholder.png"))));
    m_labName = label(m_viewSection0, m_room->name().isNull() ? QStringLiteral("") : m_room->name(), 16, "000000");
    m_labName->setObjectName(QStringLiteral("labName"));
    m_labIntro = label(m_viewSection0, m_room->remark().isNull() ? QStringLiteral("") : m_room->remark(), 13, "898989");
    m_labIntro->setObjectName(QStringLiteral("labIntro"));
    m_labIntro->setWordWrap(true);

    const QUrl logo = m_room->imageURL();
    // Only pictures of the web: a room record must not make us read a local file or another
    // kind of address.
    if (isWebAddress(logo)) {
        // Records that a request was made, not that a picture arrived.
        m_logoRequested = true;
        // Decoded on a worker, no larger than the screen shows it.
        CachedImageLoader::Shape shape;
        // The bound is in device pixels: at a ratio of 2 it is 114 by 114, which stays sharp in
        // the 57 pixel label. The lower limit of 1.0 keeps it from falling below the label's size.
        shape.bound = kLogoBound * std::max<qreal>(1.0, devicePixelRatioF());
        CachedImageLoader::loadInBackground(logo, shape, [guard](const QUrl&, const CachedImageLoader::Picture& picture) {
            if (guard) {
                guard->m_imgLogo->setPixmap(QPixmap::fromImage(picture.image));
            }
        });
    }

    // Devices.
    m_viewSection1 = section(m_body, "viewSection1");
    const int n = static_cast<int>(m_room->devices().size());
    for (int i = 0; i < n; ++i) {
        addDevice(i, n);
    }
    m_viewSection1->setVisible(n > 0);

    // Administrator, approval, service.
    m_viewSection2 = section(m_body, "viewSection2");
    // The administrator may be unknown; the row then shows an empty value.
    const EmployEntityPtr admin = C2Biz::findEmployByIdNullSafe(m_room->admin());
    const QString rows[3][2] = {
        { tr("管理员"), admin ? admin->name() : QStringLiteral("") },
        { tr("需要审批"), m_room->audit() != 0 ? tr("是") : tr("否") },
        { tr("会议服务"), m_room->service() ? tr("有") : tr("无") },
    };
    // The three arrays run in parallel: entry r of each belongs to row r, and the addresses let
    // the loop fill the members.
    QLabel** values[3] = { &m_labAdmin, &m_labAduit, &m_labService };
    const char* names[3] = { "labAdmin", "labAduit", "labService" };
    for (int r = 0; r < 3; ++r) {
        QLabel* caption = label(m_viewSection2, rows[r][0], 15, "898989");
        caption->setGeometry(10, r * 44 + 10, 120, 24);
        QLabel* value = label(m_viewSection2, rows[r][1], 15, "000000");
        value->setObjectName(QString::fromLatin1(names[r]));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *values[r] = value;
        // Lines sit above rows 1 and 2, at y = 44 and y = 88. The width of 100 is provisional;
        // layoutSections() stretches it and keeps y.
        if (r > 0) {
            auto* line = new QWidget(m_viewSection2);
            line->setObjectName(r == 1 ? QStringLiteral("viewLine") : QStringLiteral("viewLine2"));
            fill(line, "EDEDED");
            line->setGeometry(10, r * 44, 100, 1);
        }
    }
    layoutSections();
}

void AIMRoomDetailVC::addDevice(int index, int total)
{
    const QVariantMap device = m_room->devices().at(index).toMap();
    auto* row = new QWidget(m_viewSection1);
    row->setObjectName(QStringLiteral("AIMDeviceRow"));
    QLabel* name = label(row, device.value(QStringLiteral("deviceName")).toString(), 15, "000000");
    name->setObjectName(QStringLiteral("AIMDeviceName"));
    name->setGeometry(10, 10, 200, 24);
    auto* button = new QPushButton(row);
    button->setObjectName(QStringLiteral("AIMDeviceFix"));
    // The tag counts from 1, while the click handler gets the index counting from 0.
    button->setProperty("tag", index + 1);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // A device already under repair gets no click handler at all.
    if (device.value(QStringLiteral("fixing")).toBool()) {
        markFixing(button);
    } else {
        styleFixButton(button, tr("报修"), "3EA4E7");
        connect(button, &QPushButton::clicked, this, [this, index] { clickAtDeviceFix(index); });
    }
    m_deviceRows.append(row);
    m_deviceButtons.append(button);
    // A line follows each row but the last: three devices give two lines.
    if (index < total - 1) {
        auto* line = new QWidget(m_viewSection1);
        line->setObjectName(QStringLiteral("AIMDeviceLine"));
        fill(line, "EDEDED");
        m_deviceLines.append(line);
    }
}

// Serves devices marked when their row is built as well as those just reported. It is static so
// that the reply can call it without the page.
void AIMRoomDetailVC::markFixing(QPushButton* button)
{
    // Under repair: the button shows it and no longer reports.
    button->disconnect();
    styleFixButton(button, tr("已报修"), "F14343");
    button->setCursor(Qt::ArrowCursor);
}

// Places the panels from the body's current width and the number of rows. With three devices the
// second panel starts at 97 and is 132 high, so the third starts at 97 + 132 + 20 = 249 and ends
// at 380, which gives a minimum height of 390. With none, the third starts at 117.
void AIMRoomDetailVC::layoutSections()
{
    const int width = m_body->width();
    const int n = static_cast<int>(m_deviceRows.size());
    m_viewSection0->setGeometry(0, 10, width, 77);
    m_imgLogo->setGeometry(10, 10, 57, 57);
    // 87 is the left offset of 77 plus a right margin of 10; the limit at 0 avoids a negative
    // width in a narrow body.
    m_labName->setGeometry(77, 10, std::max(0, width - 87), 24);
    m_labIntro->setGeometry(77, 36, std::max(0, width - 87), 36);
    m_viewSection1->setGeometry(0, kSection1Top, width, kDeviceRowHeight * n);
    for (int i = 0; i < n; ++i) {
        QWidget* row = m_deviceRows.at(i);
        row->setGeometry(0, i * kDeviceRowHeight, width, kDeviceRowHeight);
        // At a width of 400 the button starts at x = 324 and leaves 10 on the right. With 9 above
        // and below, its 26 pixels are centred in the 44 of the row.
        m_deviceButtons.at(i)->setGeometry(width - 66 - 10, 9, 66, 26);
    }
    for (int i = 0; i < m_deviceLines.size(); ++i) {
        // The line takes the last pixel row of row i, y = 43 for the first, and is raised so that
        // no row covers it.
        m_deviceLines.at(i)->setGeometry(10, (i + 1) * kDeviceRowHeight - 1, std::max(0, width - 20), 1);
        m_deviceLines.at(i)->raise();
    }
    m_viewSection2->setGeometry(0, kSection1Top + kDeviceRowHeight * n + kSection2Gap, width, kSection2Height);
    for (QLabel* value : { m_labAdmin, m_labAduit, m_labService }) {
        const int r = value == m_labAdmin ? 0 : value == m_labAduit ? 1 : 2;
        value->setGeometry(130, r * 44 + 10, std::max(0, width - 140), 24);
    }
    // The separators are not kept in members but found by name; one whose name lacks this prefix
    // would stay 100 wide.
    for (QWidget* line : m_viewSection2->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (line->objectName().startsWith(QLatin1String("viewLine"))) {
            line->setGeometry(10, line->y(), std::max(0, width - 20), 1);
        }
    }
    m_body->setMinimumHeight(m_viewSection2->geometry().bottom() + 10);
}

void AIMRoomDetailVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The body can get its new width from the layout at another moment than the page;
    // eventFilter() covers that case.
    layoutSections();
}

bool AIMRoomDetailVC::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::Resize) {
        layoutSections();
    }
    return QWidget::eventFilter(watched, event);
}

void AIMRoomDetailVC::clickAtDeviceFix(int index)
{
    const QVariantList devices = m_room->devices();
    // Devices and buttons share their index, so it must be valid in both lists.
    if (index < 0 || index >= devices.size() || index >= m_deviceButtons.size()) {
        return;
    }
    const QString deviceId = devices.at(index).toMap().value(QStringLiteral("deviceId")).toString();
    UICommon::showLoading(tr("请稍侯"));
    // Only the button is captured, so the result is still announced when the page has been closed
    // meanwhile.
    QPointer<QPushButton> button = m_deviceButtons.at(index);
    AIMBiz::reportDeviceErrorWithRoomId(m_room->roomId(), deviceId, [button](bool ok, const QString& msg) {
        UICommon::hideLoading();
        // On failure the button keeps its handler, and the user can report again.
        if (!ok) {
            UICommon::showError(msg);
            return;
        }
        UICommon::showSuccess(tr("设备故障上报成功"));
        if (button) {
            markFixing(button);
        }
    });
}
