#pragma once

#include <QPointer>
#include <QWidget>

// A window the program has at most one of. The first reference creates it (its
// constructor is its load handler); later references return the same window
// while it is open. A window the user closes is destroyed, and the next
// reference creates it afresh.
namespace app {

template <typename Window>
class SingleInstance {
public:
    // The window, created (not shown) when it does not exist.
    Window *get()
    {
        if (!m_window) {
            m_window = new Window;
            m_window->setAttribute(Qt::WA_DeleteOnClose);
        }
        return m_window;
    }

    // Shows the window modeless, creating it when needed, and brings it forward.
    Window *show()
    {
        Window *window = get();
        window->show();
        window->raise();
        window->activateWindow();
        return window;
    }

    // The window if it exists, without creating it.
    Window *existing() const { return m_window; }

private:
    QPointer<Window> m_window;
};

} // namespace app
