#pragma once
// Scripted answers for every modal question, recording what the user would have been shown.
#include "app/prompts_ui.hpp"
#include "app/velmora_lite_window.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <memory>

#include <QStringList>
#include <deque>
#include <vector>

namespace velmora::test {

struct GuionPrompts : Prompts {
    struct Visto {
        QString tipo, titulo, texto;
    };
    std::vector<Visto> vistos;
    std::deque<std::optional<QString>> archivos, textos, hojas, guardar;
    std::deque<bool> respuestas;
    QStringList hojas_ofrecidas;

    void error(QWidget*, const QString& t, const QString& x) override {
        vistos.push_back({"error", t, x});
    }
    void warning(QWidget*, const QString& t, const QString& x) override {
        vistos.push_back({"warning", t, x});
    }
    void info(QWidget*, const QString& t, const QString& x) override {
        vistos.push_back({"info", t, x});
    }
    bool ask(QWidget*, const QString& t, const QString& x) override {
        vistos.push_back({"ask", t, x});
        return siguiente(respuestas, true);
    }
    std::optional<QString> open_file(QWidget*, const QString& t, const QString& f) override {
        vistos.push_back({"file", t, f});
        return siguiente(archivos, std::optional<QString>());
    }
    std::optional<QString> save_file(QWidget*, const QString& t, const QString& propuesto,
                                     const QString&) override {
        vistos.push_back({"save", t, propuesto});
        return siguiente(guardar, std::optional<QString>());
    }
    std::optional<QString> text(QWidget*, const QString& t, const QString& l) override {
        vistos.push_back({"text", t, l});
        return siguiente(textos, std::optional<QString>());
    }
    std::optional<QString> choose_sheet(QWidget*, const QStringList& h) override {
        hojas_ofrecidas = h;
        return siguiente(hojas, std::optional<QString>());
    }

private:
    // The next scripted answer; with none left, the given default (cancel, or yes).
    template <typename T> static T siguiente(std::deque<T>& cola, T por_defecto) {
        if (cola.empty())
            return por_defecto;
        T v = cola.front();
        cola.pop_front();
        return v;
    }
};

// A main window built for real, with scripted dialogs, an empty icon set and a data folder.
class VentanaConGuion : public ::testing::Test {
protected:
    void SetUp() override {
        set_prompts(&guion);
        w = std::make_unique<VelmoraLite>(VelmoraLite::Opciones{true, [](int) {}, iconos.path()});
    }
    void TearDown() override {
        w.reset(); // the dialogs are its children and go with it
        set_prompts(nullptr);
    }
    GuionPrompts guion;
    TempDir iconos, datos;
    std::unique_ptr<VelmoraLite> w;
};

} // namespace velmora::test
