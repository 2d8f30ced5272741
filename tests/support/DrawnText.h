#pragma once

// What a widget draws as text, read from a paint engine that records each run instead of
// drawing it. A run is a piece of one line in one direction and script; the runs of one
// line come in visual order (left to right) at one baseline, so a line is the runs that
// follow each other on one baseline with growing x.

#include <QColor>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QTextItem>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

namespace corvanel::test {

class DrawnText : public QPaintDevice {
public:
    explicit DrawnText(QSize size)
        : m_size(size)
    {
    }
    ~DrawnText() override = default;

    // Every line of text the widget and its children draw, each line's runs joined in the
    // order they were drawn.
    static QStringList linesOf(QWidget* widget)
    {
        DrawnText device(widget->size());
        widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        return device.m_engine.lines;
    }

    // The same lines as a reader sees them, character by character from left to right: each
    // run laid right to left is turned round, and the direction controls (which show nothing)
    // are left out. A name drawn in the wrong order reads differently here.
    static QStringList visualLinesOf(QWidget* widget)
    {
        DrawnText device(widget->size());
        widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        return device.m_engine.visualLines;
    }

    // The same for what `paint` draws on a page of that size.
    // `text` laid out as a screen lays out one line of it, in a left-to-right paragraph.
    static std::unique_ptr<QTextLayout> oneLine(const QString& text)
    {
        auto layout = std::make_unique<QTextLayout>(text, QFont());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout->setTextOption(option);
        layout->beginLayout();
        layout->createLine().setLineWidth(10000);
        layout->endLayout();
        return layout;
    }

    static QStringList visualLinesPainted(QSize size, const std::function<void(QPainter&)>& paint)
    {
        DrawnText device(size);
        QPainter painter(&device);
        paint(painter);
        painter.end();
        return device.m_engine.visualLines;
    }

    // The runs of each line, as drawn: text (in reading order), direction and pen colour.
    struct Run {
        QString text;
        bool rightToLeft = false;
        QColor color;
    };
    static QList<QList<Run>> runsOf(QWidget* widget)
    {
        DrawnText device(widget->size());
        widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        return device.m_engine.runs;
    }

    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override { }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override { }
        void drawRects(const QRectF*, int) override { }
        void drawRects(const QRect*, int) override { }
        void drawLines(const QLineF*, int) override { }
        void drawLines(const QLine*, int) override { }
        void drawEllipse(const QRectF&) override { }
        void drawEllipse(const QRect&) override { }
        void drawPoints(const QPointF*, int) override { }
        void drawPoints(const QPoint*, int) override { }
        Type type() const override { return QPaintEngine::User; }

        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            const QPointF p = painter()->transform().map(at);
            const bool rightToLeft = item.renderFlags().testFlag(QTextItem::RightToLeft);
            QString seen;
            for (const QChar c : item.text()) {
                if (c.category() != QChar::Other_Format) {
                    seen += c;
                }
            }
            if (rightToLeft) {
                std::reverse(seen.begin(), seen.end());
            }
            const Run run { item.text(), rightToLeft, painter()->pen().color() };
            if (!lines.isEmpty() && qFuzzyCompare(p.y() + 1, m_lastY + 1) && p.x() >= m_lastX) {
                lines.last() += item.text();
                visualLines.last() += seen;
                runs.last().append(run);
            } else {
                lines.append(item.text());
                visualLines.append(seen);
                runs.append({ run });
            }
            m_lastX = p.x();
            m_lastY = p.y();
        }

        QStringList lines;
        QStringList visualLines;
        QList<QList<Run>> runs;

    private:
        qreal m_lastX = 0;
        qreal m_lastY = 0;
    };

    QSize m_size;
    mutable Engine m_engine;
};

} // namespace corvanel::test
