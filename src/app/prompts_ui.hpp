#pragma once
// Every modal message box and question of the application goes through this facade, so that
// tests can answer them and read their titles and texts.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace velmora {

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void error(QWidget* parent, const QString& title, const QString& text);
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    virtual void info(QWidget* parent, const QString& title, const QString& text);
    // Yes/no question; true for yes.
    virtual bool ask(QWidget* parent, const QString& title, const QString& text);
    // A file to open; nullopt when cancelled. `filters` as "Name (*.a *.b);;Other (*.*)".
    virtual std::optional<QString> open_file(QWidget* parent, const QString& title,
                                             const QString& filters);
    // A file to write; nullopt when cancelled.
    virtual std::optional<QString> save_file(QWidget* parent, const QString& title,
                                             const QString& proposed, const QString& filters);
    // A line of text; nullopt when cancelled.
    virtual std::optional<QString> text(QWidget* parent, const QString& title,
                                        const QString& label);
    // The sheet chooser of a workbook with several sheets; nullopt when closed.
    virtual std::optional<QString> choose_sheet(QWidget* parent, const QStringList& sheets);
};

// The facade in force (the real message boxes unless a test installed another).
Prompts& prompts();
// Installs `p` (not owned); nullptr restores the real message boxes.
void set_prompts(Prompts* p);

} // namespace velmora
