#pragma once

#include <QEvent>

// Private window messages, numbered from the application's base message
// (0x8000 + n); each is delivered as the Qt custom event QEvent::User + n.
inline constexpr int kMsgBase = 0x8000;
inline constexpr int MSG_STATUS_STEP = kMsgBase + 5;   // one step of the final composite
inline constexpr int MSG_STATUS_SHOW = kMsgBase + 6;   // show the status dialog, wait cursor on
inline constexpr int MSG_STATUS_CLOSE = kMsgBase + 7;  // hide and destroy the status dialog
inline constexpr int MSG_STATUS_RESULT = kMsgBase + 8; // the finished composite, sent synchronously
inline constexpr int MSG_REPAINT_VIEW = kMsgBase + 9;  // repaint the image view

constexpr QEvent::Type eventTypeOf(int message) {
    return static_cast<QEvent::Type>(QEvent::User + (message - kMsgBase));
}
