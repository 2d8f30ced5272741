#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>

struct MCDialogRow;

// Draws one conversation of the list (60 px, taller where the fonts need it): the round picture with the partner's presence,
// the title and time, the preview with its red "[草稿]" / "[有人@我]" prefix, and at the right
// the unread count, or a plain dot for silenced conversations and the public-account entry,
// the do-not-disturb and whisper marks. Pinned rows have a pale blue ground. All texts are
// drawn as plain text.
class MCDialogCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kAvatarSide = 40;

    explicit MCDialogCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What a row shows at the right, as the painter decides it (tests read it).
    enum class Mark { None, Badge, Dot };
    static Mark unreadMark(const MCDialogRow& row);
    static bool showsSilentMark(const MCDialogRow& row) ;
    static bool showsWhisperMark(const MCDialogRow& row);
    // The picture resource of the presence mark; empty for none.
    static QString presenceImage(const MCDialogRow& row);
    // The picture of the row as drawn (grey for an offline partner), before rounding.
    QImage avatarOf(const MCDialogRow& row) const;
    // The height of every row: 60 px, or what the title and preview lines need in the fonts
    // of this run when that is more.
    static int rowHeight();
    static QFont titleFont();
    static QFont previewFont();
    // Where the parts of a row lie.
    static QRect avatarRect(const QRect& row);
    // The title and preview lines, each as high as its font's line.
    static QRect titleRect(const QRect& row, int right);
    static QRect previewRect(const QRect& row, int right);
    static QRect badgeRect(const QRect& row, const QString& text, const QFont& font);

private:
};
