#include "app/prompts_ui.hpp"

#include <QMessageBox>

namespace velmora {

namespace {
Prompts g_default;
Prompts* g_current = &g_default;
} // namespace

void Prompts::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}
void Prompts::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}
void Prompts::info(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}
bool Prompts::ask(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

Prompts& prompts() {
    return *g_current;
}
void set_prompts(Prompts* p) {
    g_current = p ? p : &g_default;
}

} // namespace velmora
