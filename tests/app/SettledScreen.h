#pragma once

#include "WaitFor.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <utility>

// The whole screen once `ready` holds and two grabs in a row show the same
// picture: what was asked for is mapped and painted. Null when that does not
// happen within the limit.
template <typename Predicate> QImage settledScreen(Predicate&& ready) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage last;
    const bool settled = screen && waitFor([&] {
                             if (!ready())
                                 return false;
                             QImage now = screen->grabWindow(0).toImage();
                             std::swap(now, last);
                             return now == last;
                         });
    return settled ? last : QImage();
}
