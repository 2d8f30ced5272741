#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class SSMarkupEditor;
class SSSelectionView;

// The capture window's top view: the frozen screen under a 30 % black tint. A drag selects a
// rectangle (shown unshaded by the selection view); the release opens the annotation editor on
// the cut-out. The editor's OK puts the marked-up picture on the clipboard and posts
// "notifyScreenSnapFinishedAndWrite2Pasteboard" then "notifyScreenSnapDone"; its Cancel posts
// "notifyScreenSnapDone". A new press starts a new selection and drops the open editor.
// Esc emits escapePressed. Main thread only.
class SSCropView : public QWidget {
    Q_OBJECT
public:
    explicit SSCropView(QWidget* parent = nullptr);
    ~SSCropView() override;

    // The captured screen; its pixels are matched to the view's points by the ratio of sizes.
    void setFullImage(const QPixmap& image);
    const QPixmap& fullImage() const { return m_fullImage; }

    bool dragStart() const { return m_dragStart; }
    SSSelectionView* selectionView() const { return m_selectionView; }
    // The annotation editor while it is open.
    SSMarkupEditor* markupEditor() const;

    // The selection for a drag from a to p in view points: whole points, either direction.
    static QRect selectionFrame(const QPointF& a, const QPointF& p);
    // The pixels of a picture of pixelSize, shown stretched over a view of viewSize, that lie
    // under frame (view points); empty when nothing of the picture is under it.
    static QRect cutRect(const QRect& frame, const QSize& viewSize, const QSize& pixelSize);

    static QColor tintColor();

signals:
    void escapePressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void dragEnd();
    void closeEditor();
    void markupFinished(const QImage& image);
    void markupFailed();

    QPixmap m_fullImage;
    QPointF m_startPoint;
    SSSelectionView* m_selectionView = nullptr;
    QPointer<SSMarkupEditor> m_editor;
    bool m_dragStart = false;
};
