#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

// Base of every panel that lives inside the main window (control panel,
// image view, scroll windows and their pages, final render windows). It owns
// one widget, made by create(); every operation on an object whose widget
// was never made does nothing and reports zero sizes and positions.
// Threads: user-interface thread only. Workers reach a panel by posting
// custom events (eventTypeOf(MSG_...)) to window().
class ChildWindow {
public:
    // Stores the parent; the widget is made by create(), which the most
    // derived class calls at the end of its own construction (a virtual
    // call from this constructor would not reach the subclass).
    explicit ChildWindow(QWidget* parent = nullptr) : parent_(parent) {}
    // Deletes the widget this object made, unless Qt already did.
    virtual ~ChildWindow();
    ChildWindow(const ChildWindow&) = delete;
    ChildWindow& operator=(const ChildWindow&) = delete;

    virtual void show();
    // Paints pending areas at once.
    virtual void update();
    virtual void hide();
    // The top-left corner in global (screen) coordinates.
    virtual void getPosition(int& x, int& y) const;
    // Moves to (x, y) in the parent's coordinates, keeping the size.
    virtual void setPosition(int x, int y);
    // The outer size, frame included.
    virtual void getSize(int& width, int& height) const;
    // Resizes, keeping the position.
    virtual void setSize(int width, int height);
    // Recomputes position and size; nothing in the base.
    virtual void layout() {}
    virtual void clientToScreen(int& x, int& y) const;
    // Tells the widget that the system colours changed (posted).
    virtual void sysColorChanged();
    // Makes the widget with registerClass() and gives it the parent's size.
    // False when no widget could be made.
    virtual bool create();

    QWidget* window() const { return window_.data(); }
    QWidget* parentWindow() const { return parent_.data(); }

    // The caption and background colour of a plain child window.
    static constexpr const char* kClassName = "CHILDWINDOW";
    static constexpr const char* kTitle = "Child Window";
    static QColor backgroundColor() { return QColor(0, 34, 102); }

protected:
    // Makes the widget (in place of registering a window class). The base
    // makes a plain widget filled with backgroundColor().
    virtual std::unique_ptr<QWidget> registerClass();
    // Lets a subclass adopt a widget it made itself (e.g. a top-level one).
    void setWindow(std::unique_ptr<QWidget> window);

private:
    QPointer<QWidget> parent_;
    QPointer<QWidget> window_;
};
