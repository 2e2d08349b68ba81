#pragma once
// The application object of the main role: the main window, holding the application state.
// Each subsystem's flows live in their own files and are reached through the methods named
// here.
#include "app/estado_aplicacion.hpp"
#include "app/hint_animacion.hpp"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;
class QHBoxLayout;

namespace velmora {

class VelmoraLite : public QWidget, public EstadoAplicacion {
public:
    struct Opciones {
        bool webview_available = true;
        // Ends the process with a status (std::exit unless a test gives another).
        std::function<void(int)> salir;
        // The icon set folder (beside the executable unless given).
        std::filesystem::path iconset;
    };
    explicit VelmoraLite(Opciones opciones);
    ~VelmoraLite() override;

    void build_ui();
    void _cargar_icono_ventana();
    void _cargar_logo();
    void _iniciar_animacion_hint();
    void _animar_hint();
    // May be called from any thread; the button changes on the UI thread.
    void evaluar_habilitacion_envio();
    void _actualizar_botones_columnas(const std::vector<std::string>& columnas);
    void _insertar_columna(const std::string& columna);
    void _seleccionar_imagen();
    void _quitar_imagen();
    void _set_imagen_posicion(const QString& valor);
    void _cargar_device_id_label();
    void _mostrar_btn_debug_si_hay_errores();
    void actualizar_texto_contador();
    // Contact source (the flows live in contacts/origen_contactos_ui).
    void dialogo_seleccion_origen();
    void cargar_excel();
    void cargar_google_sheets();
    // History and templates (records/).
    void abrir_historial();
    void guardar_plantilla_manual();
    void abrir_gestor_plantillas();

    // Widgets other parts use.
    QLabel* status_label = nullptr;
    QLabel* counter_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* btn_accion = nullptr;
    QPushButton* btn_pausar = nullptr;
    QPushButton* btn_login = nullptr;
    QPushButton* btn_excel = nullptr;
    QLabel* lbl_contactos = nullptr;
    QFrame* loading_frame = nullptr;
    QLabel* lbl_loading_text = nullptr;
    QProgressBar* loading_progress = nullptr;
    QTextEdit* text_box = nullptr;
    QComboBox* combo_limite = nullptr;
    QFrame* frame_columnas = nullptr;
    QPushButton* btn_ia = nullptr;
    QPushButton* btn_debug = nullptr;
    QPushButton* btn_reset = nullptr;
    QPushButton* btn_historial = nullptr;
    QPushButton* btn_ver_plantillas = nullptr;
    QPushButton* btn_guardar_plantilla = nullptr;
    QLabel* lbl_device_id = nullptr;
    QLabel* lbl_logo = nullptr;
    QLabel* lbl_msg_hint = nullptr;
    // Dormant image controls: built, never placed in the window.
    QWidget* fila_imagen = nullptr;
    QLabel* lbl_img_adjunta = nullptr;
    QPushButton* btn_quitar_img = nullptr;
    QComboBox* img_pos_seg = nullptr;
    QWidget* _pos_row_ref = nullptr;

    HintAnimacion hint;
    std::atomic<bool> _hint_activa{true};

    QScrollArea* scroll_area() const { return scroll_; }

private:
    Opciones opciones_;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* contenido_ = nullptr;
    QHBoxLayout* footer_ = nullptr;
};

// Modal error shown when the web view component is missing.
void mostrar_error_webview(QWidget* parent);

} // namespace velmora
