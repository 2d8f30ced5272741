#pragma once

// The card lists of the templates, approvals and messages pages: the page in its stack, and
// clicks and reads on its cards.

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMNavigation.h"

#include "BookingScreensFixture.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QPointer>
#include <QTest>

#include <memory>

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

// One card-list page (Page::createInstance()) in a navigation stack, its model checked.
template <typename Page>
class CardListPageFixture : public BookingScreensFixture {
protected:
    void TearDown() override
    {
        tester.reset();
        delete stack;
        BookingScreensFixture::TearDown();
    }

    // The page in its stack, after its first list arrived unless told not to wait.
    void openList(bool waitForList = true)
    {
        page = Page::createInstance();
        stack = new AIMNavigationController(page);
        stack->resize(800, 900);
        stack->show();
        tester = std::make_unique<QAbstractItemModelTester>(
            page->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        if (waitForList) {
            ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
        }
    }

    QPointer<AIMNavigationController> stack;
    Page* page = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace corvanel::test
