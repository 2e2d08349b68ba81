#include "app/ui_post.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <mutex>

namespace velmora {

namespace {
// Never destroyed: background threads may still post while the process ends.
std::mutex& post_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
bool g_ui_alive = false;
} // namespace

UiPostScope::UiPostScope() {
    std::lock_guard g(post_mutex());
    g_ui_alive = true;
}

UiPostScope::~UiPostScope() {
    std::lock_guard g(post_mutex());
    g_ui_alive = false;
}

void post(std::function<void()> fn, QObject* guard) {
    std::lock_guard g(post_mutex());
    QObject* target = guard ? guard : QCoreApplication::instance();
    if (!g_ui_alive || !target)
        return;
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

void post_after(int ms, std::function<void()> fn, QObject* guard) {
    QPointer<QObject> g(guard);
    const bool guarded = guard != nullptr;
    // Timers belong to the UI thread: start it there.
    post(
        [ms, fn = std::move(fn), g, guarded] {
            QObject* context = guarded ? g.data() : QCoreApplication::instance();
            if (!context)
                return;
            QTimer::singleShot(ms, context, fn);
        },
        guard);
}

} // namespace velmora
