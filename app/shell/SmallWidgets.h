#pragma once

#include "corvanel_app_export.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

// Small shared widgets: each changes one behaviour of its Qt base. Main thread only.

// Draws the unread-count badge: a red rounded shape with the count in white; above 99 "...".
class CORVANEL_APP_EXPORT MCBadgeView : public QWidget {
    Q_OBJECT
public:
    explicit MCBadgeView(QWidget* parent = nullptr);
    qint64 badgeNumber() const { return m_badgeNumber; }
    void setBadgeNumber(qint64 number);
    // The text drawn for a count.
    static QString textForNumber(qint64 number);

    static constexpr qint64 kLimit = 99;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_badgeNumber = 0;
};

// A scroll bar with a transparent track and a visible handle.
class CORVANEL_APP_EXPORT MCClearScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit MCClearScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
};

// A scroll bar that draws nothing and still scrolls.
class CORVANEL_APP_EXPORT MCHiddenScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit MCHiddenScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A scroll area that hands wheel events on, so an enclosing scroll area scrolls.
class CORVANEL_APP_EXPORT MCNotScrollScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit MCNotScrollScrollView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A search field that posts "notifyKeyDownInSearchField" {"key": Qt key} when the arrows up
// or down, Enter or Return are released.
class CORVANEL_APP_EXPORT MCSearchFieldWithKeyDownSupport : public QLineEdit {
    Q_OBJECT
public:
    explicit MCSearchFieldWithKeyDownSupport(QWidget* parent = nullptr);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
};

class CORVANEL_APP_EXPORT MCTableViewWithKeyDownDelegate {
public:
    virtual ~MCTableViewWithKeyDownDelegate() = default;
    virtual void tableViewDidHandleEvent(QTableView* tableView, QKeyEvent* event) = 0;
};

// A table whose keys go to its delegate instead of its own handling (without a delegate a key
// does nothing).
class CORVANEL_APP_EXPORT MCTableViewWithKeyDown : public QTableView {
    Q_OBJECT
public:
    explicit MCTableViewWithKeyDown(QWidget* parent = nullptr);
    void setEventDelegate(MCTableViewWithKeyDownDelegate* delegate) { m_delegate = delegate; }
    MCTableViewWithKeyDownDelegate* eventDelegate() const { return m_delegate; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    MCTableViewWithKeyDownDelegate* m_delegate = nullptr;
};

// Row backgrounds of the lists: `cellBGColor` when not selected, white 0.88 when selected.
class CORVANEL_APP_EXPORT MCHighlighTableRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MCHighlighTableRowDelegate(QObject* parent = nullptr);
    QColor cellBGColor() const { return m_cellBGColor; }
    void setCellBGColor(const QColor& color) { m_cellBGColor = color; }
    static QColor selectionColor() { return QColor::fromRgbF(0.88f, 0.88f, 0.88f, 1.0f); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QColor m_cellBGColor = Qt::white;
};

// Background "E0E0E0" while the pointer is over it, "FFFFFF" otherwise.
class CORVANEL_APP_EXPORT MCHoverView : public QWidget {
    Q_OBJECT
public:
    explicit MCHoverView(QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setBackground(const QString& hex);
};

// A splitter whose divider is one device pixel.
class CORVANEL_APP_EXPORT MCThinLineSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit MCThinLineSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);
};

// Transparent; a left click posts the four "notifyHomeNeedHide..." notifications that close
// the home screen's right-hand panels.
class CORVANEL_APP_EXPORT MaskView : public QWidget {
    Q_OBJECT
public:
    explicit MaskView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A left click hides the view itself.
class CORVANEL_APP_EXPORT MCMouseDownHideView : public QWidget {
    Q_OBJECT
public:
    explicit MCMouseDownHideView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Filled with "9DA6B7" under its content.
class CORVANEL_APP_EXPORT MCBackgroundColorView : public QWidget {
    Q_OBJECT
public:
    explicit MCBackgroundColorView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Never the target of a click: clicks reach the widgets beneath. The blur cover is one.
class CORVANEL_APP_EXPORT MCDisableView : public QWidget {
    Q_OBJECT
public:
    explicit MCDisableView(QWidget* parent = nullptr);
};

// A plain-text area with a grey ("999999") placeholder; without one set, the feedback
// form's "请输入您的反馈意见（500字以内）".
class CORVANEL_APP_EXPORT NSTextViewWithPlaceHolder : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NSTextViewWithPlaceHolder(QWidget* parent = nullptr);
    QString placeholderStr() const { return placeholderText(); }
    void setPlaceholderStr(const QString& text) { setPlaceholderText(text); }
};

// Vertical centring of a one-part text in its bounds: the title rectangle starts at
// bounds.y + (bounds.height - textHeight) / 2 (above the top when the text is taller than the
// bounds). `shorten` also takes the offset off the height, as the centred text cell does; the
// application-wide fix keeps the base height.
struct CORVANEL_APP_EXPORT MCVAlignFix {
    static QRect titleRect(const QRect& baseTitleRect, const QRect& bounds, int textHeight, bool shorten);
};

// A label whose text is drawn in the vertically centred title rectangle of its contents.
class CORVANEL_APP_EXPORT VerticallyCenteredTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit VerticallyCenteredTextFieldCell(const QString& text = {}, QWidget* parent = nullptr);
    // Where the text is drawn for the current size and text.
    QRect titleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
