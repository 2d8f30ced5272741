#pragma once

#include <CLNContact/ContactTypes.h>

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;
class QPropertyAnimation;

// The employee profile: a small transient window beside an avatar with the picture, name,
// job, department, mobile and office numbers, e-mail and a send-message button. One is open
// at a time; opening another, clicking outside, the close button, sending a message or a click
// on a chat avatar closes it.
class MCContactEmployDetailVC : public QWidget {
    Q_OBJECT
public:
    // Edges of the anchor at which the profile opens.
    enum Edge { EdgeLeft = 0, EdgeBottom = 1, EdgeRight = 2, EdgeTop = 3 };

    // Beside a chat message's avatar: the cell and the avatar's frame in it. Edge 2 (own
    // message, avatar at the right end) opens to the left, any other edge to the right.
    static MCContactEmployDetailVC* showInParent(QWidget* parent, const EmployEntityPtr& employ, QWidget* cell,
        const QRect& avatarFrame, int preferredEdge);
    // Beside a view, at the given edge of its rectangle (0, 0, 380, 425) moved by the point;
    // nothing when the view is not in a shown window.
    static MCContactEmployDetailVC* showInParent(QWidget* parent, const EmployEntityPtr& employ, QWidget* fromView,
        const QPoint& point, int preferredEdge);
    // Beside a rectangle of a view (a list row), at the given edge; nothing when the view is
    // not in a shown window.
    static MCContactEmployDetailVC* showBesideRect(QWidget* parent, const EmployEntityPtr& employ, QWidget* view,
        const QRect& rectInView, int preferredEdge);
    // The open profile, or null.
    static MCContactEmployDetailVC* current();

    // Where the profile goes beside a cell's avatar: the anchor in the cell and the edge at
    // which it opens.
    static QRect anchorInCell(const QRect& cellBounds, const QRect& avatarFrame, int preferredEdge, int* openEdge);
    // The top-left corner (global) of a window of `size` opened at `edge` of the global anchor,
    // centred on the anchor along that edge.
    static QPoint placeBeside(const QRect& anchor, int edge, const QSize& size);
    // Where the profile stands (global frame): at `edge` of the anchor, or at the opposite one
    // when only that one has room; level with the anchor, moved only as far as it must to lie
    // within the window it was opened from (when it fits there) and wholly within `available`.
    static QRect frameBeside(const QRect& anchor, int edge, const QSize& size, const QRect& window, const QRect& available);

    // Opens or selects the one-to-one conversation and tells the side bar and the list, at
    // once; nothing for the signed-in user.
    static void openConversationWith(const QString& employId);

    ~MCContactEmployDetailVC() override;

    EmployEntityPtr employ() const { return m_employ; }
    QWidget* parentVC() const { return m_parentVC; }
    // The edge of the anchor at which it opened.
    int openEdge() const { return m_openEdge; }

    QLabel* labName() const { return m_labName; }
    QLabel* labDetailName() const { return m_labDetailName; }
    QLabel* labDetailJob() const { return m_labDetailJob; }
    QLabel* labDetailDept() const { return m_labDetailDept; }
    QLabel* labDetailPhoneNumber() const { return m_labDetailPhoneNumber; }
    QLabel* labDetailFixNumber() const { return m_labDetailFixNumber; }
    QLabel* labDetailEmail() const { return m_labDetailEmail; }
    QPushButton* btnSendMsg() const { return m_btnSendMsg; }
    QPushButton* btnClose() const { return m_btnClose; }
    QPushButton* imgAvatar() const { return m_imgAvatar; }
    QWidget* viewZoomAvatar() const { return m_viewZoomAvatar; }
    QPushButton* imgZoomAvatar() const { return m_imgZoomAvatar; }

    void clickAtClose();
    void clickAtSendMsg();
    void showZoomedAvatar();
    void clickAtEmployAvatar();
    void clickAtZoomedAvatar();

private:
    MCContactEmployDetailVC(const EmployEntityPtr& employ, QWidget* parentVC);
    static MCContactEmployDetailVC* create(QWidget* parent, const EmployEntityPtr& employ);
    void buildUI();
    void setupWithEmploy();
    void setAvatar(const QImage& image);
    void closeMe();
    // Lays the profile out at its final size and places it beside the global anchor.
    void placeAt(const QRect& anchor, int edge);

    EmployEntityPtr m_employ;
    QPointer<QWidget> m_parentVC;
    int m_openEdge = EdgeRight;
    QLabel* m_labName = nullptr;
    QLabel* m_labDetailName = nullptr;
    QLabel* m_labDetailJob = nullptr;
    QLabel* m_labDetailDept = nullptr;
    QLabel* m_labDetailPhoneNumber = nullptr;
    QLabel* m_labDetailFixNumber = nullptr;
    QLabel* m_labDetailEmail = nullptr;
    QPushButton* m_btnSendMsg = nullptr;
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_imgAvatar = nullptr;
    QWidget* m_viewZoomAvatar = nullptr;
    QPushButton* m_imgZoomAvatar = nullptr;
    QPropertyAnimation* m_zoomAnimation = nullptr;
    QImage m_avatarImage;
    QMetaObject::Connection m_avatarArrival; // the picture being waited for
};
