#pragma once

// Clicks and reads on the card lists of the templates, approvals and messages pages.

#include "booking-screens/AIMCardList.h"

#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanel::test {

inline QRect cardRect(QListView* view, int row)
{
    return view->visualRect(view->model()->index(row, 0));
}

// Clicks button `i` of the card's `n` buttons, counted from the left.
inline void clickCardButton(QListView* view, int row, int i, int n)
{
    const auto* model = qobject_cast<const AIMCardListModel*>(view->model());
    const QList<AIMCardButton> buttons = model ? model->rowAt(row).buttons : QList<AIMCardButton>();
    ASSERT_EQ(buttons.size(), n);
    const QRect place = AIMCardDelegate::buttonRects(cardRect(view, row), buttons).at(i);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place.center());
}

// Clicks the card's body, away from its buttons.
inline void clickCardBody(QListView* view, int row)
{
    const QRect panel = AIMCardDelegate::panelRect(cardRect(view, row));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, panel.topLeft() + QPoint(20, 20));
}

inline QStringList buttonTitles(const AIMCardRow& row)
{
    QStringList titles;
    for (const AIMCardButton& button : row.buttons) {
        titles.append(button.title + (button.enabled ? QString() : QStringLiteral("(off)")));
    }
    return titles;
}

} // namespace corvanel::test
