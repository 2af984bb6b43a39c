// Answers a modal box from inside its own modal loop: the callback runs once the box is the
// active modal widget, looks at it, and closes it (a click on a button, or done()). Tests call
// this right before the function that runs the loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace vantrel::testing {

template <typename Box>
void WhenModalOpens(std::function<void(Box&)> answer) {
    QTimer::singleShot(0, qApp, [answer = std::move(answer)] {
        auto* box = qobject_cast<Box*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no modal box of the expected kind is open";
            return;
        }
        answer(*box);
    });
}

}  // namespace vantrel::testing
