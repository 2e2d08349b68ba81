// The duplicate question and its countdown, driven tick by tick.
#include "sending/duplicados_dialog.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;

// _tick is called by hand instead of waiting on a timer. The label counts 10 down to 1, and the
// tenth tick answers "exclude" (incluir false). The dialog then deletes itself, which the QPointer
// shows as null once the event loop has run.
TEST(DialogoDuplicadosTest, CountdownFromTenThenExcludes) {
    auto r = std::make_shared<RespuestaDuplicados>();
    QPointer<DialogoDuplicados> d = new DialogoDuplicados(nullptr, r);
    d->show();
    EXPECT_EQ(d->windowTitle(), "Contactos ya contactados hoy");
    EXPECT_EQ(d->size(), QSize(430, 210));
    EXPECT_EQ(d->lbl_cuenta->text(), QString::fromUtf8("Se excluirán automáticamente en 10s..."));
    for (int s = 9; s >= 1; --s) {
        d->_tick();
        EXPECT_EQ(d->lbl_cuenta->text(),
                  QString::fromUtf8("Se excluirán automáticamente en %1s...").arg(s));
    }
    EXPECT_FALSE(r->listo());
    d->_tick(); // the tenth second
    EXPECT_TRUE(r->listo());
    EXPECT_FALSE(r->incluir());
    QTest::qWait(10);
    EXPECT_TRUE(d.isNull()) << "the dialog closed itself";
}

// Answering during the countdown: after two ticks the first of the two buttons answers "include".
// The later _cerrar(false) returns false and leaves that answer as it was.
TEST(DialogoDuplicadosTest, YesAtSecondThreeAndTheCloseButton) {
    auto r = std::make_shared<RespuestaDuplicados>();
    QPointer<DialogoDuplicados> d = new DialogoDuplicados(nullptr, r);
    d->show();
    d->_tick();
    d->_tick();
    const auto botones = d->findChildren<QPushButton*>();
    ASSERT_EQ(botones.size(), 2);
    EXPECT_EQ(botones[0]->text(), QString::fromUtf8("Sí, incluirlos"));
    EXPECT_EQ(botones[1]->text(), "No, no incluirlos");
    botones[0]->click();
    EXPECT_TRUE(r->listo());
    EXPECT_TRUE(r->incluir());
    EXPECT_FALSE(r->_cerrar(false)) << "only the first close counts";

    // Closing the window without pressing either button counts as declining.
    auto r2 = std::make_shared<RespuestaDuplicados>();
    QPointer<DialogoDuplicados> d2 = new DialogoDuplicados(nullptr, r2);
    d2->show();
    d2->close();
    EXPECT_TRUE(r2->listo());
    EXPECT_FALSE(r2->incluir()) << "the close button declines";
    QTest::qWait(10);
}
