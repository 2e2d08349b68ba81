/*
 * A modal-style question asks whether contacts already messaged today should be included, and
 * records the answer in a RespuestaDuplicados shared with the caller. _mostrar_dialogo builds and
 * shows the dialog, then starts a countdown of chained one-second single-shot timers. The
 * countdown declines when it reaches zero. The buttons, the countdown and the window close all
 * report through respuesta_->_cerrar. The dialog hides and deletes itself only when that call is
 * accepted, so the first answer settles the question.
 */
#include "sending/duplicados_dialog.hpp"

#include "app/estilo_ui.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

DialogoDuplicados::DialogoDuplicados(QWidget* parent,
                                     std::shared_ptr<RespuestaDuplicados> respuesta)
    : QDialog(parent), respuesta_(std::move(respuesta)) {
    estilo::preparar_dialogo(this, QStringLiteral("Contactos ya contactados hoy"), {430, 210});
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(15, 20, 15, 10);
    auto* pregunta =
        new QLabel(QString::fromUtf8("Algunos contactos de tu lista han recibido mensajes hoy. "
                                     "¿Deseas incluirlos en este envío?"),
                   this);
    pregunta->setWordWrap(true);
    pregunta->setFixedWidth(390); // wrapped at 390 px
    pregunta->setAlignment(Qt::AlignCenter);
    l->addWidget(pregunta, 0, Qt::AlignHCenter);
    l->addSpacing(10);
    lbl_cuenta = estilo::etiqueta(QString::fromUtf8("Se excluirán automáticamente en 10s..."),
                                  font(), estilo::GRIS, this);
    lbl_cuenta->setAlignment(Qt::AlignCenter);
    l->addWidget(lbl_cuenta);
    l->addSpacing(10);
    auto* fila = new QWidget(this);
    auto* fl = new QHBoxLayout(fila);
    fl->setContentsMargins(0, 10, 0, 10);
    auto* si = estilo::boton(QString::fromUtf8("Sí, incluirlos"), estilo::VERDE_OSCURO, fila);
    auto* no = estilo::boton(QStringLiteral("No, no incluirlos"), QStringLiteral("gray"), fila);
    for (auto* b : {si, no}) {
        b->setFixedSize(140, 30);
        fl->addSpacing(8);
        fl->addWidget(b);
        fl->addSpacing(8);
    }
    l->addWidget(fila, 0, Qt::AlignHCenter);
    // Both lambdas use the dialog as context, so a click can no longer reach _cerrar once the
    // dialog has been deleted.
    QObject::connect(si, &QPushButton::clicked, this, [this] { _cerrar(true); });
    QObject::connect(no, &QPushButton::clicked, this, [this] { _cerrar(false); });
}

// The tick stops without rescheduling once the shared answer reports it is settled. Trace:
// restante_ starts at 10 and the first tick runs one second after show, turning it into 9 and the
// label into "9s". The tenth tick brings it to 0 and declines, about ten seconds after the dialog
// appears.
void DialogoDuplicados::_tick() {
    if (respuesta_->listo())
        return;
    if (--restante_ <= 0) {
        _cerrar(false);
        return;
    }
    lbl_cuenta->setText(QString::fromUtf8("Se excluirán automáticamente en %1s...").arg(restante_));
    QTimer::singleShot(1000, this, [this] { _tick(); });
}

// deleteLater is used instead of delete because this runs inside the dialog's own click or timer
// callback. A refused answer leaves the dialog as it is.
void DialogoDuplicados::_cerrar(bool incluir) {
    if (!respuesta_->_cerrar(incluir))
        return;
    hide();
    deleteLater();
}

void DialogoDuplicados::closeEvent(QCloseEvent* e) {
    // The window's own close button declines.
    respuesta_->_cerrar(false);
    QDialog::closeEvent(e);
}

DialogoDuplicados* _mostrar_dialogo(QWidget* parent,
                                    std::shared_ptr<RespuestaDuplicados> respuesta) {
    auto* d = new DialogoDuplicados(parent, std::move(respuesta));
    d->show();
    // The timer's context is d, so the pending tick is dropped if the dialog is destroyed first.
    QTimer::singleShot(1000, d, [d] { d->_tick(); });
    return d;
}

} // namespace velmora
