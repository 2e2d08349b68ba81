/*
 * Implements the Prompts facade with Qt's standard dialogs and keeps the global pointer that
 * decides which Prompts instance prompts() returns. The pointer starts at a static default
 * instance. set_prompts swaps the pointer without a lock and without taking ownership, so an
 * installed replacement must outlive every call made through it. Each method turns a cancelled
 * dialog into false or nullopt.
 */
#include "app/prompts_ui.hpp"

#include "contacts/selector_hoja_dialog.hpp"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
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
    // Any result other than Yes, including closing the box, returns false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<QString> Prompts::open_file(QWidget* parent, const QString& title,
                                          const QString& filters) {
    const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filters);
    // QFileDialog reports a cancel as an empty path.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> Prompts::save_file(QWidget* parent, const QString& title,
                                          const QString& proposed, const QString& filters) {
    QFileDialog d(parent, title, proposed, filters);
    d.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".xlsx", whichever filter is chosen.
    d.setDefaultSuffix(QStringLiteral("xlsx"));
    d.selectFile(proposed);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    return d.selectedFiles().front();
}

std::optional<QString> Prompts::text(QWidget* parent, const QString& title, const QString& label) {
    bool ok = false;
    const QString value =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &ok);
    // ok separates a cancel from accepting empty text; accepting empty text returns an empty
    // string, not nullopt.
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QString> Prompts::choose_sheet(QWidget* parent, const QStringList& sheets) {
    return elegir_hoja_dialog(parent, sheets);
}

Prompts& prompts() {
    return *g_current;
}
void set_prompts(Prompts* p) {
    // Passing nullptr reinstalls the static default instance.
    g_current = p ? p : &g_default;
}

} // namespace velmora
