/*
 * Works as a pair of calls around a model change: hold() notes the rows in view with their tops,
 * and restore() finds the first noted row still laid out and moves the scroll bar by the distance
 * it travelled, using up the notes.
 */
#include "directory/MCScrollAnchor.h"

#include <QAbstractItemView>
#include <QScrollBar>

#include <utility>

MCScrollAnchor::MCScrollAnchor(QAbstractItemView* view)
    : m_view(view)
{
}

void MCScrollAnchor::hold()
{
    m_rows.clear();
    if (!m_view || m_view->verticalScrollBar()->value() == 0) {
        return;
    }
    const int height = m_view->viewport()->height();
    QModelIndex at = m_view->indexAt(QPoint(1, 0));
    while (at.isValid()) {
        const QRect rect = m_view->visualRect(at);
        if (rect.isEmpty() || rect.top() >= height) {
            break;
        }
        m_rows.append({ QPersistentModelIndex(at), rect.top() });
        at = m_view->indexAt(QPoint(1, rect.bottom() + 1));
    }
}

void MCScrollAnchor::restore()
{
    const QList<QPair<QPersistentModelIndex, int>> rows = std::exchange(m_rows, {});
    if (!m_view) {
        return;
    }
    for (const auto& [row, top] : rows) {
        const QRect rect = row.isValid() ? m_view->visualRect(row) : QRect();
        if (rect.isEmpty()) {
            continue; // gone, or below a row that closed
        }
        // A row noted at top 40 and now at 100 gives a shift of 60: the bar grows by 60 when
        // scrolling per pixel, or by 2 with rows 30 high.
        const int shift = rect.top() - top;
        QScrollBar* bar = m_view->verticalScrollBar();
        if (m_view->verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
            bar->setValue(bar->value() + shift);
        } else {
            // Counted in rows; the lists that keep their place have rows of one height.
            bar->setValue(bar->value() + shift / rect.height());
        }
        return;
    }
}
