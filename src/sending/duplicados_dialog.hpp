#pragma once
// The duplicate question: "Contactos ya contactados hoy", with a 10-second countdown after
// which the flagged rows are excluded.
#include "sending/duplicados.hpp"

#include <QDialog>
#include <QPointer>

class QLabel;

namespace velmora {

class DialogoDuplicados : public QDialog {
public:
    DialogoDuplicados(QWidget* parent, std::shared_ptr<RespuestaDuplicados> respuesta);
    // One countdown step; scheduled every second.
    void _tick();
    void _cerrar(bool incluir);
    int restante() const { return restante_; }
    QLabel* lbl_cuenta = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    std::shared_ptr<RespuestaDuplicados> respuesta_;
    int restante_ = 10;
};

// Builds and shows the dialog (UI thread); the countdown starts at once.
DialogoDuplicados* _mostrar_dialogo(QWidget* parent,
                                    std::shared_ptr<RespuestaDuplicados> respuesta);

} // namespace velmora
