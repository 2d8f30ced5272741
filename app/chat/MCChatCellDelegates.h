#pragma once

#include "chat/MCChatRow.h"

#include <QCache>
#include <QFont>
#include <QPainterPath>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextDocument>

#include <memory>

class MCChatCellActions;
class MCChatMediaCache;

// Where the pieces of a message cell go, in the cell's own coordinates (y down from the top).
struct MCChatCellLayout {
    QRectF content; // the bubble or card; clicks on it act
    QRectF picture; // pictures and videos: the drawn picture (hit test, edges included)
    double spinnerX = -1; // sent messages: where the spinner and the failed mark go (-1: none)
    double readStateX = -1; // where the read-state label ends on the right (-1: none)
};

// The base of every message cell delegate: avatar, sender name above received group messages,
// the sending spinner, the failed mark and the read-state label, placed beside the content that
// the kind's delegate lays out; clicks on the avatar and on a group read count. GUI thread.
class MCAbstractCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MCAbstractCellDelegate(MCChatMediaCache* media, MCChatCellActions* actions, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // The row height for a table of that width, without the sender's name above it.
    virtual int rowHeight(const MCChatRow& row, int width) const = 0;
    // The layout of the content in a cell of that size (the whole cell, name strip included).
    MCChatCellLayout layout(const MCChatRow& row, const QSizeF& cell) const;
    // How far the row is pushed down so that the sender's name above it is whole (0: no name).
    double nameInset(const MCChatRow& row) const;
    // The layout below the name strip, in a cell of that size (cell coordinates below the strip).
    virtual MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const = 0;

    // Where the read-state label of the row is drawn in a cell of that size (empty: none).
    QRectF readStateRect(const MCChatRow& row, const QSizeF& cell) const;
    QRectF avatarRect(const MCChatRow& row, const QSizeF& cell) const;

    // The bubble outline of pictures and videos: a body rounded by 11 with a tail 26 below
    // the top on the avatar's side; a picture too thin for it keeps its plain box.
    static QPainterPath pictureBubblePath(const QRectF& rect, bool outgoing);

protected:
    virtual void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell,
        const MCChatCellLayout& layout) const = 0;
    // A click inside the cell (cell coordinates); true when it was consumed.
    virtual bool clickContent(const MCChatRow& row, const QPointF& point, const QSizeF& cell,
        const MCChatCellLayout& layout, const QPoint& globalPoint);
    virtual bool hasAvatar() const { return true; }

    static const MCChatRow* rowOf(const QModelIndex& index);
    void paintBubble(QPainter& painter, const QRectF& rect, bool outgoing) const;
    void paintAvatar(QPainter& painter, const MCChatRow& row, const QSizeF& cell) const;
    void paintStatus(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const;
    void paintProgress(QPainter& painter, const QRectF& rect, qint64 done, qint64 total) const;

    QPointer<MCChatMediaCache> m_media;
    QPointer<MCChatCellActions> m_actions;
};

// Text and unsupported content (the fixed text in place of a body) share the text bubble.
// A text message's text can be selected with the mouse (press and drag, double-click for a
// word) and copied (the copy key, or the message's copy action): the delegate hit-tests the
// drawn document and draws the selection itself, so the list keeps no widget per row. With a
// view as its parent it watches that view's mouse and keys.
class MCChatTextCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    MCChatTextCellDelegate(bool unsupported, MCChatMediaCache* media, MCChatCellActions* actions, QObject* parent);

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    // The selected part of a message's text, faces as their codes (empty: none selected there;
    // an empty msgId: whichever message holds the selection).
    QString selectedText(const QString& msgId = QString()) const;
    void clearSelection();
    // Puts selectedText() on the clipboard; false when nothing is selected.
    bool copySelection() const;
    // How many drawn documents and measured text sizes the delegate keeps.
    static constexpr int kDocumentCacheSize = 400;
    static constexpr int kSizeCacheSize = 4000;
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;
    // The text's size within that width: whole points, at least 17 x 23.
    QSizeF textSize(const MCChatRow& row, double width) const;
    static QString unsupportedText();

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
    bool clickContent(const MCChatRow& row, const QPointF& point, const QSizeF& cell, const MCChatCellLayout& layout,
        const QPoint& globalPoint) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The document drawn for a row, in the direction's colour, laid out at that width.
    QTextDocument* document(const MCChatRow& row, double width) const;
    static QString documentKey(const MCChatRow& row);
    // The part of a row's layout keys that follows the directory's names.
    static QString namesGeneration(const MCChatRow& row);
    // The text position under a point of the view's viewport for the row at that index
    // (clamped to the text's start and end above and below it); -1 when it has no text.
    int positionAt(const QModelIndex& index, const QStyleOptionViewItem& option, const QPointF& point) const;
    void repaintSelection() const;

    bool m_unsupported;
    // The selection: a document key, anchor and cursor; the row it lies in while the mouse
    // drags it.
    QString m_selectionKey;
    int m_anchor = -1;
    int m_cursor = -1;
    std::unique_ptr<QTextDocument> m_selectionDocument; // what was selected in, kept whole
    QPersistentModelIndex m_dragRow;
    QStyleOptionViewItem m_dragOption;
    // Both bounded: a long conversation scrolled through keeps no document per message.
    mutable QCache<QString, QTextDocument> m_documents;
    struct MeasuredText {
        QString text;
        QFont font;
        QStringList mentionNames;
        QSizeF size;
    };
    mutable QCache<QString, MeasuredText> m_sizes; // "msgId/direction/width"
};

// Group system texts, actions and revoke notices: a centred grey text, no bubble.
class MCChatNoticeCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    using MCAbstractCellDelegate::MCAbstractCellDelegate;
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;
    static QFont noticeFont();

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
    bool hasAvatar() const override { return false; }
};

class MCChatImageCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    using MCAbstractCellDelegate::MCAbstractCellDelegate;
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
    bool clickContent(const MCChatRow& row, const QPointF& point, const QSizeF& cell, const MCChatCellLayout& layout,
        const QPoint& globalPoint) override;
};

class MCChatShortVideoCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    using MCAbstractCellDelegate::MCAbstractCellDelegate;
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;
    static QSizeF previewSize(const MCChatRow& row);

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
    bool clickContent(const MCChatRow& row, const QPointF& point, const QSizeF& cell, const MCChatCellLayout& layout,
        const QPoint& globalPoint) override;
};

class MCChatVoiceCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    using MCAbstractCellDelegate::MCAbstractCellDelegate;
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;
    // Where the length label starts (x) for a row in a cell of that width.
    static double durationX(const MCChatRow& row, double width);

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
    bool clickContent(const MCChatRow& row, const QPointF& point, const QSizeF& cell, const MCChatCellLayout& layout,
        const QPoint& globalPoint) override;
};

class MCChatFileCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    using MCAbstractCellDelegate::MCAbstractCellDelegate;
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;
    // The width of the name label: fitted, at most W - 240 (+8), at least 150.
    static double nameWidth(const MCChatRow& row, double width);

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
    bool clickContent(const MCChatRow& row, const QPointF& point, const QSizeF& cell, const MCChatCellLayout& layout,
        const QPoint& globalPoint) override;
};

// Call records (both kinds, both directions): the sent-colour bubble with the call's icon.
class MCChatAgoraCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    using MCAbstractCellDelegate::MCAbstractCellDelegate;
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
};

class MCChatArticleCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    using MCAbstractCellDelegate::MCAbstractCellDelegate;
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
    bool clickContent(const MCChatRow& row, const QPointF& point, const QSizeF& cell, const MCChatCellLayout& layout,
        const QPoint& globalPoint) override;
};

class MCChatGPSCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    using MCAbstractCellDelegate::MCAbstractCellDelegate;
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
    bool clickContent(const MCChatRow& row, const QPointF& point, const QSizeF& cell, const MCChatCellLayout& layout,
        const QPoint& globalPoint) override;
};

// Links and votes share the 288 x 65 card.
class MCChatCardCellDelegate : public MCAbstractCellDelegate {
    Q_OBJECT
public:
    MCChatCardCellDelegate(bool vote, MCChatMediaCache* media, MCChatCellActions* actions, QObject* parent);
    int rowHeight(const MCChatRow& row, int width) const override;
    MCChatCellLayout contentLayout(const MCChatRow& row, const QSizeF& cell) const override;

protected:
    void paintContent(QPainter& painter, const MCChatRow& row, const QSizeF& cell, const MCChatCellLayout& layout) const override;
    bool clickContent(const MCChatRow& row, const QPointF& point, const QSizeF& cell, const MCChatCellLayout& layout,
        const QPoint& globalPoint) override;

private:
    bool m_vote;
};

// The placeholder row of a send that failed for the network.
class MCChatNetworkErrorCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Time separators, the "load more" row and the "no data" row.
class MCChatTimeCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Kinds without a cell: an empty row of the kind's height.
class MCChatEmptyCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
