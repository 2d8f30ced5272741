#pragma once

// How far down a list's delegate inks a row's text at the width the view draws the row: the
// row is drawn alone, given far more height than it has, so nothing cuts the text and what
// would run past the row's bottom shows.

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QStyleOptionViewItem>

#include "TestSupport.h"
#include <gtest/gtest.h>

namespace corvanel::test {

struct RowInk {
    QRect rect;     // the row as the view lays it out (viewport coordinates)
    int bottom = 0; // the lowest line of dark pixels below the row's top, plus one; 0: none
};

// The row as the view's delegate draws it on white, given `below` more pixels than it has.
inline QImage drawnRow(QAbstractItemView* view, const QModelIndex& index, int below = 0)
{
    const QRect rect = view->visualRect(index);
    QImage page(rect.width(), rect.height() + below, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter painter(&page);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = page.rect();
    option.widget = view;
    view->itemDelegateForIndex(index)->paint(&painter, option, index);
    painter.end();
    return page;
}

// Dark pixels only: text is drawn black or dark grey, rules and fills are lighter.
inline RowInk inkOfRow(QAbstractItemView* view, const QModelIndex& index)
{
    RowInk ink;
    ink.rect = view->visualRect(index);
    const QImage page = drawnRow(view, index, 800);
    for (int y = page.height() - 1; y >= 0 && ink.bottom == 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            if (qGray(line[x]) < 160) {
                ink.bottom = y + 1;
                break;
            }
        }
    }
    return ink;
}

// Scrolled to its end, each text row of the list holds its text whole: the text starts below
// `textTop`, ends before the next row starts (the last one before the end of what scrolls, so
// it can be scrolled into view), stays inside the visible width, and leaves less than `margin`
// and a line blank under it.
inline void expectRowsHoldTheirText(QAbstractItemView* view, int textTop, int margin, const QFont& font)
{
    // Once the list has laid its rows out for its present width (a layout it put off, or one a
    // scroll bar coming brought), what scrolls ends where the last row does.
    const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
    QScrollBar* bar = view->verticalScrollBar();
    const auto scrollEnd = [&] { return bar->maximum() + view->viewport()->height(); };
    const auto lastRowEnd = [&] { return view->visualRect(last).bottom() + 1 + bar->value(); };
    EXPECT_TRUE(corvanel::test::waitUntil([&] { return lastRowEnd() == scrollEnd(); }, 5000))
        << "the rows end at " << lastRowEnd() << ", what scrolls at " << scrollEnd();
    bar->setValue(bar->maximum());
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    const int rows = view->model()->rowCount();
    for (int i = 0; i < rows; ++i) {
        const QModelIndex index = view->model()->index(i, 0);
        SCOPED_TRACE(testing::Message() << "row " << i);
        const RowInk ink = inkOfRow(view, index);
        const int end = i + 1 < rows ? view->visualRect(view->model()->index(i + 1, 0)).top() : view->viewport()->height();
        EXPECT_LE(ink.rect.right(), view->viewport()->rect().right()) << "drawn past the visible width";
        EXPECT_GT(ink.bottom, textTop) << "the text is drawn";
        EXPECT_LE(ink.rect.top() + ink.bottom, end) << "the last line runs into the next row, or out of reach";
        EXPECT_LT(end - ink.rect.top() - ink.bottom, lineSpacing + margin) << "a blank line under the text";
    }
}

// Texts that lay out differently: one short line, a long mixed text, a right-to-left mention,
// faces, Chinese; `lineText(width)` fills one line of that width to within a pixel and adds a
// word, so the second line starts exactly at the edge.
inline QStringList textsToLayOut()
{
    QString longText = QStringLiteral("@李伟 ");
    const QString sentence = QStringLiteral("Please read the release notes for version 4.2 before the review on Friday; ");
    while (longText.size() < 450) {
        longText += sentence;
    }
    longText.truncate(450);
    return {
        QStringLiteral("好的"),
        longText,
        QStringLiteral("@\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF \u05DC\u05D5\u05D9 please sign the release form, "
                       "\u05EA\u05D5\u05D3\u05D4 \u05E8\u05D1\u05D4, and send it back before the review starts"),
        QStringLiteral("今天的评审改到下午三点 \U0001F389\U0001F44D\U0001F642 see you there \U0001F680\U0001F680\U0001F680 "
                       "\u2764\uFE0F \U0001F468\u200D\U0001F4BB the slides are ready"),
        QString(160, QChar(0x6587)).replace(40, 1, QStringLiteral("，")),
    };
}

// Words of `font` that fill `width` to within a pixel, then one more word.
inline QString lineText(const QFont& font, int width)
{
    const QFontMetricsF metrics(font);
    QString line = QStringLiteral("edge");
    while (metrics.horizontalAdvance(line + QStringLiteral(" edge")) <= width) {
        line += QStringLiteral(" edge");
    }
    // Narrow letters close the rest of the line.
    while (metrics.horizontalAdvance(line + QLatin1Char('i')) <= width) {
        line += QLatin1Char('i');
    }
    return line + QStringLiteral(" next");
}

} // namespace corvanel::test
