#pragma once

#include <QImage>
#include <QPointer>
#include <QVector>
#include <QWidget>

class QButtonGroup;
class QToolButton;

// The marks the annotation editor draws: free-hand pen, rectangle and arrow.
enum class SSMarkupTool { Pen, Rectangle, Arrow };

// The cut-out being marked up, laid exactly over the selection: the picture and the marks,
// drawn with the mouse in the chosen tool.
class SSMarkupCanvas : public QWidget {
    Q_OBJECT
public:
    SSMarkupCanvas(const QImage& picture, QWidget* parent);

    void setTool(SSMarkupTool tool) { m_tool = tool; }
    SSMarkupTool tool() const { return m_tool; }
    int markCount() const { return int(m_marks.size()); }
    // The picture at its own pixel size with the marks drawn on it.
    QImage rendered() const;

    static QColor markColor();
    static constexpr double kMarkWidth = 3.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Mark {
        SSMarkupTool tool = SSMarkupTool::Pen;
        QVector<QPointF> points; // view points; rectangle and arrow use the first and last
    };
    static void drawMark(QPainter& painter, const Mark& mark);

    QImage m_picture;
    QVector<Mark> m_marks;
    SSMarkupTool m_tool = SSMarkupTool::Rectangle;
    bool m_drawing = false;
};

// The annotation editor of the screenshot tool: a tool strip beside the selection (pen,
// rectangle, arrow, Cancel, OK) and the canvas over the selection. OK emits finished with the
// marked-up picture; Cancel emits cancelled. Both are children of the crop view.
class SSMarkupEditor : public QWidget {
    Q_OBJECT
public:
    // picture: the cut-out in pixels; selection: where it lies in the parent, in points.
    SSMarkupEditor(const QImage& picture, const QRect& selection, QWidget* parent);
    ~SSMarkupEditor() override;

    // Lays the canvas over the selection and the strip beside it, and shows both.
    void showAtSelection();

    SSMarkupCanvas* canvas() const { return m_canvas; }
    QToolButton* penButton() const { return m_pen; }
    QToolButton* rectangleButton() const { return m_rectangle; }
    QToolButton* arrowButton() const { return m_arrow; }
    QToolButton* okButton() const { return m_ok; }
    QToolButton* cancelButton() const { return m_cancel; }

    // Where a strip of barSize goes for a selection inside bounds: below it, right-aligned; else
    // above it; else inside its bottom edge; always kept within bounds.
    static QRect stripFrame(const QRect& selection, const QSize& barSize, const QRect& bounds);
    static constexpr int kStripGap = 6;

signals:
    void finished(const QImage& image);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QToolButton* toolButton(const QString& image, const QString& tip, SSMarkupTool tool);

    QRect m_selection;
    QPointer<SSMarkupCanvas> m_canvas;
    QButtonGroup* m_tools = nullptr;
    QToolButton* m_pen = nullptr;
    QToolButton* m_rectangle = nullptr;
    QToolButton* m_arrow = nullptr;
    QToolButton* m_ok = nullptr;
    QToolButton* m_cancel = nullptr;
};
