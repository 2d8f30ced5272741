#pragma once

#include "LinkedClientFixture.h"

#include <QWidget>

#include <memory>
#include <vector>

// A linked client whose test keeps the screens it opens; they go before the client does, so no
// screen outlives the session it observes.
class ChatScreensTest : public LinkedClientTest {
protected:
    void TearDown() override
    {
        screens.clear();
        LinkedClientTest::TearDown();
    }

    template <typename T>
    T* keep(std::unique_ptr<T> widget)
    {
        T* raw = widget.get();
        screens.push_back(std::move(widget));
        return raw;
    }

    std::vector<std::unique_ptr<QWidget>> screens;
};
