#pragma once
// The only ways from a background thread to a widget: run a callback on the UI event loop,
// now or after a delay. Callbacks posted before the event loop runs are kept and run once it
// runs. A `guard` object that is destroyed first cancels the callback.
#include <QObject>
#include <functional>

namespace velmora {

void post(std::function<void()> fn, QObject* guard = nullptr);

// Declared right after the QApplication: while it lives, posts reach the event loop; once it
// ends (before the application object goes), late posts from background threads are dropped.
class UiPostScope {
public:
    UiPostScope();
    ~UiPostScope();
    UiPostScope(const UiPostScope&) = delete;
    UiPostScope& operator=(const UiPostScope&) = delete;
};
void post_after(int ms, std::function<void()> fn, QObject* guard = nullptr);

} // namespace velmora
