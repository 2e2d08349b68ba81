/*
 * Builds the main window and starts its background work. The constructor fills default options,
 * exits through salir when the web view is missing, then sets the title and fixed size, prepares
 * the data folders, loads custom area codes, builds the widgets and sets the icon. build_ui stacks
 * every section into one scrollable column, then starts the logo loader, the hint animation and
 * the device ID loader. Results from background threads reach widgets only through post, with a
 * QPointer checked on the UI thread, so a widget destroyed in the meantime is skipped. Timers take
 * a widget as their context, so they stop when that widget goes, and the source, history and
 * template flows are forwarded to free functions.
 */
#include "app/velmora_lite_window.hpp"

#include "app/estilo_ui.hpp"
#include "app/iconos.hpp"
#include "app/log.hpp"
#include "app/paths.hpp"
#include "app/prompts_ui.hpp"
#include "app/settings.hpp"
#include "app/ui_post.hpp"
#include "contacts/numeros.hpp"
#include "contacts/origen_contactos_ui.hpp"
#include "records/historial_dialog.hpp"
#include "records/plantillas_dialog.hpp"
#include "sending/limite.hpp"
#include "services/analytics.hpp"
#include "services/device_id.hpp"
#include "services/http_client.hpp"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <thread>

namespace velmora {

namespace {

using estilo::arial;

// A row that centres one widget.
QWidget* centrado(QWidget* w, QWidget* parent, int margen_lateral = 0) {
    // With margen_lateral 0 the widget sits between two stretches, keeps its own size and is
    // centred. With a margin the stretches are left out, so a widget that can grow fills the row
    // minus the margins; for example, 40 leaves 40 px on each side of the loading panel.
    auto* fila = new QWidget(parent);
    auto* l = new QHBoxLayout(fila);
    l->setContentsMargins(margen_lateral, 0, margen_lateral, 0);
    if (margen_lateral == 0)
        l->addStretch();
    l->addWidget(w);
    if (margen_lateral == 0)
        l->addStretch();
    return fila;
}

// Decodes an image with its alpha channel; the reader's error text on failure.
QImage decodificar(QImageReader& reader, QString* error) {
    // error must point to a string, and it is written only on failure. The null image is returned
    // unconverted so callers can test isNull(). A successful read is converted to ARGB32, so the
    // alpha channel is kept whatever the file's own format.
    QImage img = reader.read();
    if (img.isNull()) {
        *error = reader.errorString();
        return img;
    }
    return img.convertToFormat(QImage::Format_ARGB32);
}

// The first candidate of the icon set that exists and decodes; each one that fails is logged
// as "{etiqueta} ({nombre}): {error}".
std::optional<QImage> primera_imagen(const std::filesystem::path& iconset,
                                     const std::vector<std::string>& candidatos,
                                     const std::string& etiqueta) {
    // Candidates are tried in the given order and the first that decodes wins. The result is
    // nullopt when none decodes, including for an empty list.
    for (const auto& nombre : candidatos) {
        const auto path = iconset / nombre;
        std::error_code ec;
        // A path that is missing, or whose existence check fails (ec is set and nothing throws),
        // is skipped without a log entry. Only decode failures are logged.
        if (!std::filesystem::exists(path, ec))
            continue;
        QImageReader reader(QString::fromStdString(path.string()));
        QString error;
        const QImage img = decodificar(reader, &error);
        if (img.isNull()) {
            registrar_log(etiqueta + " (" + nombre + "): " + error.toStdString());
            continue;
        }
        return img;
    }
    return std::nullopt;
}

} // namespace

VelmoraLite::VelmoraLite(Opciones opciones) : opciones_(std::move(opciones)) {
    // Defaults are filled before any use; salir must be callable because the web-view check just
    // below may call it at once.
    if (!opciones_.salir)
        opciones_.salir = [](int status) { std::exit(status); };
    if (opciones_.iconset.empty())
        opciones_.iconset = get_iconset_path();

    // 2. The web view component must be there.
    if (!opciones_.webview_available) {
        // If salir returns instead of ending the process, as a test's may, construction stops here
        // with no title, paths, widgets or timers set up.
        mostrar_error_webview(this);
        opciones_.salir(1);
        return;
    }
    // 3-4. Title, fixed size, shown and brought to the front.
    const std::string titulo = std::string(APP_NAME) + " " + std::string(VERSION_TEXTO) +
                               " | Powered by " + settings::get(settings::CREDITO);
    setWindowTitle(QString::fromStdString(titulo));
    // The size is fixed at 580×760; content taller than that scrolls inside scroll_ rather than
    // growing the window.
    setFixedSize(580, 760);
    // The window is shown before the folders and widgets are prepared, so a folder warning below
    // already has a visible parent to sit over.
    show();
    raise();
    activateWindow();

    // 6. Paths and the folders the application needs from the start.
    base_path = data_folder();
    perfil_path = base_path / PERFIL_DIR;
    templates_path = base_path / TEMPLATES_DIR;
    history_file = base_path / HISTORY_FILE;
    sesion_flag = base_path / SESION_FLAG;
    area_codes_file = base_path / AREA_CODES_FILE;
    // create_directories also makes any missing parent, base_path included. A failure is logged
    // and shown to the user, but start-up continues with the folder missing.
    for (const auto& dir : {perfil_path, templates_path}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            registrar_log("No se pudo crear la carpeta " + dir.string() + ": " + ec.message());
            prompts().warning(this, QString::fromUtf8("Carpeta de datos"),
                              QString::fromUtf8("No se pudo crear la carpeta de datos:\n%1\n%2")
                                  .arg(QString::fromStdString(dir.string()),
                                       QString::fromStdString(ec.message())));
        }
    }
    // 7. The user's own area codes.
    cargar_area_codes_custom(area_codes_file);
    // 8-9. Content and window icon.
    build_ui();
    // Runs after build_ui. If no candidate decodes, the window keeps whatever icon it already had.
    _cargar_icono_ventana();
    // 11.
    _aviso_sesion_mostrado = false;
    // 12. The start-up sequence arrives with its own step; until then the first debug-button
    // check runs as it would after start-up.
    post_after(
        5000, [this] { _mostrar_btn_debug_si_hay_errores(); }, this);
    // 13.
    enviar_evento_ga4("app_open", {{"version", std::string(VERSION_TEXTO)},
                                   {"edition", std::string("lite_native")}});
}

VelmoraLite::~VelmoraLite() {
    // Turns the hint loop off, so a queued _animar_hint returns without scheduling another tick.
    _hint_activa = false;
}

void VelmoraLite::build_ui() {
    // Sets the grey window background. The scroll area, canvas and viewport below are made
    // transparent so this background shows through them.
    setStyleSheet(QStringLiteral("VelmoraLite { background-color: #EBEBEB; }"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Resizable, so the canvas takes the viewport's width; with the horizontal bar always off,
    // only height ever scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* lienzo = new QWidget();
    lienzo->setObjectName(QStringLiteral("lienzo"));
    lienzo->setStyleSheet(QStringLiteral("#lienzo { background: transparent; }"));
    scroll_->setWidget(lienzo);
    scroll_->viewport()->setAutoFillBackground(false);
    raiz->addWidget(scroll_);
    // Each section below is appended to contenido_ in turn, so the order of the steps is the
    // top-to-bottom order on screen.
    contenido_ = new QVBoxLayout(lienzo);
    contenido_->setContentsMargins(0, 0, 0, 10);
    contenido_->setSpacing(6);
    auto* c = lienzo;

    // 1. Logo.
    lbl_logo = new QLabel(c);
    // The label starts empty; _cargar_logo fills it later from a background thread, or leaves it
    // empty if no logo can be loaded.
    lbl_logo->setAlignment(Qt::AlignCenter);
    contenido_->addSpacing(15);
    contenido_->addWidget(lbl_logo);
    contenido_->addSpacing(15);
    // 2. Name.
    auto* nombre =
        estilo::etiqueta(QStringLiteral("VELMORA PRO"), arial(22, true), estilo::VERDE_OSCURO, c);
    nombre->setAlignment(Qt::AlignCenter);
    contenido_->addWidget(nombre);
    // 3. Loading panel.
    loading_frame = new QFrame(c);
    loading_frame->setObjectName(QStringLiteral("loading_frame"));
    loading_frame->setStyleSheet(
        QStringLiteral("#loading_frame { background-color: #F2F4F4; border-radius: 8px; }"));
    auto* lf = new QVBoxLayout(loading_frame);
    lf->setContentsMargins(10, 10, 10, 10);
    lbl_loading_text = estilo::etiqueta(QString::fromUtf8("⚙️ Iniciando Velmora PRO..."),
                                        arial(11, false, true), estilo::GRIS, loading_frame);
    lbl_loading_text->setAlignment(Qt::AlignCenter);
    lf->addWidget(lbl_loading_text);
    // An indeterminate bar for the start-up phase. It and loading_frame are public members, so
    // other parts can change or hide them.
    loading_progress = new QProgressBar(loading_frame);
    loading_progress->setRange(0, 0); // indeterminate, moving
    loading_progress->setTextVisible(false);
    loading_progress->setFixedSize(350, 8);
    loading_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: #D5D8DC; border: none; border-radius: 4px; }"
                       "QProgressBar::chunk { background: #3498DB; border-radius: 4px; }"));
    lf->addWidget(centrado(loading_progress, loading_frame));
    contenido_->addWidget(centrado(loading_frame, c, 40));
    // 4. Link button.
    btn_login =
        estilo::boton(QStringLiteral(" Vincular WhatsApp (QR)"), QStringLiteral("#25D366"), c);
    btn_login->setFont(arial(12, true));
    btn_login->setMinimumHeight(32);
    auto* fila_login = centrado(btn_login, c);
    contenido_->addWidget(fila_login);
    // Only the button is hidden here; its centring row stays in the layout.
    btn_login->hide();
    // 5. Contact source.
    btn_excel =
        estilo::boton(QStringLiteral("Cargar archivo (Excel / Google Sheets)"), estilo::AZUL, c);
    btn_excel->setFixedSize(240, 30);
    btn_excel->setEnabled(false);
    QObject::connect(btn_excel, &QPushButton::clicked, this,
                     [this] { dialogo_seleccion_origen(); });
    contenido_->addWidget(centrado(btn_excel, c));
    // 6. Hint.
    lbl_msg_hint = estilo::etiqueta(QString(), estilo::courier(12, true), estilo::VERDE_OSCURO, c);
    lbl_msg_hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_msg_hint->setMinimumHeight(22);
    contenido_->addWidget(centrado(lbl_msg_hint, c, 65));
    // 7. Templates row.
    auto* fila_plantillas = new QWidget(c);
    auto* fp = new QHBoxLayout(fila_plantillas);
    fp->setContentsMargins(65, 0, 65, 0);
    btn_ver_plantillas =
        estilo::boton(QStringLiteral("Ver Plantillas"), estilo::AZUL, fila_plantillas);
    btn_ver_plantillas->setFixedSize(140, 28);
    btn_guardar_plantilla =
        estilo::boton(QStringLiteral("Guardar Actual"), QStringLiteral("#3498DB"), fila_plantillas);
    btn_guardar_plantilla->setFixedSize(140, 28);
    QObject::connect(btn_ver_plantillas, &QPushButton::clicked, this,
                     [this] { abrir_gestor_plantillas(); });
    QObject::connect(btn_guardar_plantilla, &QPushButton::clicked, this,
                     [this] { guardar_plantilla_manual(); });
    fp->addWidget(btn_ver_plantillas);
    fp->addStretch();
    fp->addWidget(btn_guardar_plantilla);
    contenido_->addWidget(fila_plantillas);
    // 8. Template editor.
    text_box = new QTextEdit(c);
    // Plain text only, so pasted formatting never enters the template. The column buttons insert
    // "(name)" tags into this editor.
    text_box->setAcceptRichText(false);
    text_box->setFixedSize(420, 130);
    text_box->setStyleSheet(
        QStringLiteral("QTextEdit { background: #F9F9FA; border: 2px solid #979DA2; "
                       "border-radius: 6px; padding: 4px; }"));
    contenido_->addWidget(centrado(text_box, c));

    // 9-10. Dormant image attachment: built, never placed.
    fila_imagen = new QWidget(this);
    auto* fi = new QHBoxLayout(fila_imagen);
    auto* btn_imagen = estilo::boton(QString::fromUtf8("📎 Imagen"), QStringLiteral("#3498DB"),
                                     fila_imagen, QStringLiteral("#2980B9"));
    btn_imagen->setFixedSize(100, 26);
    btn_imagen->setFont(arial(10));
    QObject::connect(btn_imagen, &QPushButton::clicked, this, [this] { _seleccionar_imagen(); });
    lbl_img_adjunta = estilo::etiqueta(QStringLiteral("Sin imagen adjunta"), arial(10),
                                       estilo::GRIS, fila_imagen);
    btn_quitar_img = estilo::boton(QString::fromUtf8("✕"), QStringLiteral("#C0392B"), fila_imagen,
                                   QStringLiteral("#A93226"));
    btn_quitar_img->setFixedSize(26, 26);
    btn_quitar_img->setFont(arial(10, true));
    QObject::connect(btn_quitar_img, &QPushButton::clicked, this, [this] { _quitar_imagen(); });
    fi->addWidget(btn_imagen);
    fi->addWidget(lbl_img_adjunta);
    fi->addWidget(btn_quitar_img);
    btn_quitar_img->hide();
    fila_imagen->hide();
    // Also parented to the window and outside every layout, like fila_imagen.
    _pos_row_ref = new QWidget(this);
    auto* fpos = new QHBoxLayout(_pos_row_ref);
    fpos->addWidget(
        estilo::etiqueta(QString::fromUtf8("Posición:"), arial(10), estilo::GRIS, _pos_row_ref));
    img_pos_seg = new QComboBox(_pos_row_ref);
    img_pos_seg->addItems({QString::fromUtf8("⬆ Arriba"), QString::fromUtf8("⬇ Abajo")});
    img_pos_seg->setFixedSize(140, 26);
    img_pos_seg->setFont(arial(10));
    // Every change of the shown entry updates imagen_posicion, except the reset in _quitar_imagen,
    // which blocks signals while it runs.
    QObject::connect(img_pos_seg, &QComboBox::currentTextChanged, this,
                     [this](const QString& v) { _set_imagen_posicion(v); });
    fpos->addWidget(img_pos_seg);
    _pos_row_ref->hide();

    // 11. Column buttons (placed just above the progress bar when shown).
    frame_columnas = new QFrame(c);
    frame_columnas->setStyleSheet(QStringLiteral("QFrame { background: transparent; }"));
    // Empty and hidden until _actualizar_botones_columnas gives it a grid of column buttons.
    frame_columnas->hide();
    contenido_->addWidget(frame_columnas);
    // 12. Progress.
    progress_bar = new QProgressBar(c);
    // A range of 0 to 1000 gives the bar steps of a tenth of a percent.
    progress_bar->setRange(0, 1000);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedSize(400, 10);
    progress_bar->setStyleSheet(
        QStringLiteral("QProgressBar { background: #D5D8DC; border: none; border-radius: 5px; }"
                       "QProgressBar::chunk { background: #25D366; border-radius: 5px; }"));
    contenido_->addSpacing(15);
    contenido_->addWidget(centrado(progress_bar, c));
    contenido_->addSpacing(15);
    // 13-14. Action and pause.
    btn_accion = estilo::boton(QString::fromUtf8(" INICIAR ENVÍO"), estilo::VERDE_OSCURO, c);
    btn_accion->setFixedSize(260, 40);
    btn_accion->setFont(arial(13, true));
    // Disabled at start; evaluar_habilitacion_envio decides when it is enabled.
    btn_accion->setEnabled(false);
    contenido_->addWidget(centrado(btn_accion, c));
    btn_pausar = estilo::boton(QString::fromUtf8("⏸ PAUSAR"), QStringLiteral("#E67E22"), c,
                               QStringLiteral("#D35400"));
    btn_pausar->setFixedSize(260, 36);
    btn_pausar->setFont(arial(12, true));
    auto* fila_pausar = centrado(btn_pausar, c);
    contenido_->addWidget(fila_pausar);
    btn_pausar->hide();
    // 15. History.
    btn_historial =
        estilo::boton(QStringLiteral("Ver Historial de Eventos"), QStringLiteral("#F39C12"), c);
    btn_historial->setFixedSize(200, 28);
    QObject::connect(btn_historial, &QPushButton::clicked, this, [this] { abrir_historial(); });
    contenido_->addWidget(centrado(btn_historial, c));
    // 16-18. Contacts, status, counter.
    lbl_contactos = estilo::etiqueta(QString(), arial(11, true), estilo::VERDE_OSCURO, c);
    lbl_contactos->setAlignment(Qt::AlignCenter);
    contenido_->addWidget(lbl_contactos);
    status_label = estilo::etiqueta(QStringLiteral("Estado: Validando Entorno..."), arial(12, true),
                                    QStringLiteral("orange"), c);
    status_label->setAlignment(Qt::AlignCenter);
    contenido_->addWidget(status_label);
    counter_label =
        estilo::etiqueta(QStringLiteral("Enviados esta hora: 0 / 10"), font(), estilo::GRIS, c);
    counter_label->setAlignment(Qt::AlignCenter);
    contenido_->addWidget(counter_label);
    // 19-20. Limit.
    auto* lbl_limite = estilo::etiqueta(QString::fromUtf8("Límite de mensajes por hora:"),
                                        arial(11, true), estilo::GRIS, c);
    lbl_limite->setAlignment(Qt::AlignCenter);
    contenido_->addWidget(lbl_limite);
    combo_limite = new QComboBox(c);
    // Editable so the user can type a limit. textActivated fires on Enter or on choosing an entry,
    // not on each keystroke.
    combo_limite->setEditable(true);
    // Each offered limit is decoded as UTF-8 with its explicit length. Index 0, the first offered
    // limit, starts selected.
    for (const auto v : LIMITES_OFRECIDOS)
        combo_limite->addItem(QString::fromUtf8(v.data(), static_cast<int>(v.size())));
    combo_limite->setCurrentIndex(0);
    combo_limite->setFixedWidth(160);
    QObject::connect(combo_limite, &QComboBox::textActivated, this,
                     [this](const QString&) { actualizar_texto_contador(); });
    contenido_->addWidget(centrado(combo_limite, c));
    // This stretch pushes the footer, the terms line and the device ID to the bottom when the
    // content is shorter than the viewport.
    contenido_->addStretch();
    // 21. Footer.
    auto* pie = new QWidget(c);
    footer_ = new QHBoxLayout(pie);
    footer_->setContentsMargins(15, 8, 15, 0);
    btn_reset = estilo::boton(QStringLiteral("Reset"), QStringLiteral("#5D6D7E"), pie);
    btn_reset->setFixedSize(140, 22);
    btn_reset->setFont(arial(10));
    btn_debug = estilo::boton(QStringLiteral("Debug & Logs"), QStringLiteral("#ABB2B9"), pie, {},
                              QStringLiteral("black"));
    btn_debug->setFixedSize(140, 22);
    btn_debug->setFont(arial(10));
    // Stays hidden until the periodic check finds logged errors.
    btn_debug->hide();
    btn_ia = estilo::boton(QStringLiteral("Asistencia IA"), QStringLiteral("#F39C12"), pie);
    btn_ia->setFixedSize(100, 22);
    btn_ia->setFont(arial(10, true));
    footer_->addWidget(btn_reset, 0, Qt::AlignBottom);
    footer_->addSpacing(8);
    footer_->addWidget(btn_debug, 0, Qt::AlignBottom);
    footer_->addStretch();
    footer_->addWidget(btn_ia, 0, Qt::AlignBottom);
    contenido_->addWidget(pie);
    // 22-23.
    auto* terminos = estilo::etiqueta(
        QString::fromUtf8("Al usar la app, acepta las políticas y términos de uso."),
        arial(9, false, true), estilo::GRIS, c);
    terminos->setAlignment(Qt::AlignCenter);
    contenido_->addWidget(terminos);
    lbl_device_id = estilo::etiqueta(QString(), arial(8), QStringLiteral("#AAAAAA"), c);
    lbl_device_id->setAlignment(Qt::AlignCenter);
    contenido_->addWidget(lbl_device_id);

    // These are started last, once every label they write to exists. The logo and device ID arrive
    // later, from background threads.
    _cargar_logo();
    _iniciar_animacion_hint();
    _cargar_device_id_label();
}

void VelmoraLite::_cargar_icono_ventana() {
    // candidatos_icono gives the order to try; failures are logged under "Window icon error".
    if (const auto img = primera_imagen(opciones_.iconset, candidatos_icono(opciones_.iconset),
                                        "Window icon error")) {
        const QIcon icono(QPixmap::fromImage(*img));
        setWindowIcon(icono);
        QApplication::setWindowIcon(icono); // every window opened later
    }
}

void VelmoraLite::_cargar_logo() {
    // The thread keeps only a QPointer and a copy of the folder path, never this. The QPointer is
    // tested on the UI thread inside the posted callback, so a label destroyed in the meantime is
    // skipped.
    QPointer<QLabel> destino = lbl_logo;
    const auto iconset = opciones_.iconset;
    std::thread([destino, iconset] {
        // Each result reaches the label only through post, with the image captured by value into
        // the callback.
        auto mostrar = [destino](QImage img) {
            post([destino, img] {
                if (destino)
                    destino->setPixmap(QPixmap::fromImage(img));
            });
        };
        // A local file wins; the network is tried only when no local candidate decodes.
        if (const auto img =
                primera_imagen(iconset, candidatos_logo(iconset), "Logo local error")) {
            // The local logo is scaled to the size tamano_logo returns for its width and height.
            const Tamano t = tamano_logo(img->width(), img->height());
            mostrar(img->scaled(t.ancho, t.alto, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            return;
        }
        http::Options o;
        o.timeout = std::chrono::seconds(8);
        o.headers = {{"User-Agent", "Mozilla/5.0"}};
        // This is the network fallback, with an 8 s timeout. A transport failure, an HTTP status
        // of 400 or above, or bytes that don't decode are each logged under "Logo red error", and
        // the label stays empty.
        const auto r = http::get(url_logo_remoto(), o);
        if (!r.ok()) {
            registrar_log("Logo red error: " + r.error);
            return;
        }
        if (r.response->status >= 400) {
            registrar_log("Logo red error: HTTP " + std::to_string(r.response->status));
            return;
        }
        // The bytes are read from memory through QBuffer, so the reader picks the format from the
        // content rather than from a file name.
        QByteArray bytes = QByteArray::fromStdString(r.response->body);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        QString error;
        const QImage img = decodificar(reader, &error);
        if (img.isNull()) {
            registrar_log("Logo red error: " + error.toStdString());
            return;
        }
        // The remote logo is forced to 200×100, whatever its proportions.
        mostrar(img.scaled(200, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }).detach();
}

void VelmoraLite::_iniciar_animacion_hint() {
    // Resets the animation to its starting state before the first tick.
    hint = HintAnimacion();
    _hint_activa = true;
    _animar_hint();
}

void VelmoraLite::_animar_hint() {
    // Each tick schedules the next one, so clearing _hint_activa or losing the label ends the
    // loop.
    if (!_hint_activa || !lbl_msg_hint)
        return;
    // tick() gives the delay to the next step and says whether the text changes; the label is
    // written only when it does.
    const auto paso = hint.tick();
    if (paso.cambia_texto)
        lbl_msg_hint->setText(QString::fromStdString(paso.texto));
    // The label is the timer's context: once it is gone, no tick runs.
    QTimer::singleShot(paso.siguiente_ms, lbl_msg_hint, [this] { _animar_hint(); });
}

void VelmoraLite::evaluar_habilitacion_envio() {
    // State is read on the calling thread, and only the widget change is posted. The button is
    // enabled only with a started session and either an Excel file or a Google Sheets source; for
    // example, a session with no source gives disabled.
    const auto f = fuente();
    const bool habilitar = sesion_iniciada && (f.archivo_excel.has_value() || f.is_google_sheets);
    QPointer<QPushButton> boton = btn_accion;
    // No guard object is passed; the QPointer, checked on the UI thread, skips the change if the
    // button is gone.
    post([boton, habilitar] {
        if (boton)
            boton->setEnabled(habilitar);
    });
}

void VelmoraLite::_actualizar_botones_columnas(const std::vector<std::string>& columnas) {
    // Each item is taken out and its widget deleted, then the layout itself is deleted. A widget
    // holds only one layout, so the new grid below could not be set while the old one remained.
    if (auto* viejo = frame_columnas->layout()) {
        QLayoutItem* item;
        while ((item = viejo->takeAt(0)) != nullptr) {
            delete item->widget();
            delete item;
        }
        delete viejo;
    }
    // Also deletes any direct child widget that was not in the layout.
    for (auto* hijo : frame_columnas->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete hijo;
    // With an empty list the frame is hidden and left with no layout.
    if (columnas.empty()) {
        frame_columnas->hide();
        return;
    }
    auto* grid = new QGridLayout(frame_columnas);
    grid->setContentsMargins(30, 0, 30, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    auto* titulo = estilo::etiqueta(QString::fromUtf8("📌 Insertar etiqueta en plantilla:"),
                                    arial(9), estilo::GRIS, frame_columnas);
    grid->addWidget(titulo, 0, 0, 1, 4, Qt::AlignLeft);
    // At most 16 columns get buttons, four per row below the title in row 0. Index i goes to row 1
    // + i/4 and column i%4, so i = 5 lands in row 2, column 1; columns past the 16th get no
    // button.
    const std::size_t n = std::min<std::size_t>(columnas.size(), 16);
    for (std::size_t i = 0; i < n; ++i) {
        // Copied so that each lambda owns its own name.
        const std::string nombre = columnas[i];
        auto* b =
            estilo::boton(QString::fromStdString("(" + nombre + ")"), QStringLiteral("#1ABC9C"),
                          frame_columnas, QStringLiteral("#17A589"), QStringLiteral("white"), 6);
        b->setFixedSize(88, 24);
        b->setFont(arial(9, true));
        b->setToolTip(QString::fromStdString(nombre));
        QObject::connect(b, &QPushButton::clicked, this,
                         [this, nombre] { _insertar_columna(nombre); });
        grid->addWidget(b, 1 + static_cast<int>(i / 4), static_cast<int>(i % 4));
    }
    frame_columnas->show();
}

void VelmoraLite::_insertar_columna(const std::string& columna) {
    // insertText replaces any selection with the tag; for example, column Nombre gives "(Nombre)".
    // Focus then goes back to the editor, since the click took it away.
    text_box->textCursor().insertText(QString::fromStdString("(" + columna + ")"));
    text_box->setFocus();
}

void VelmoraLite::_seleccionar_imagen() {
    const QString ruta = QFileDialog::getOpenFileName(
        this, QString::fromUtf8("Seleccionar imagen para adjuntar"), QString(),
        QString::fromUtf8("Imágenes (*.jpg *.jpeg *.png *.gif *.webp *.bmp);;Todos (*.*)"));
    // Cancel returns an empty path, and the current attachment is left as it was.
    if (ruta.isEmpty())
        return;
    imagen_adjunta = std::filesystem::path(ruta.toStdString());
    QString nombre = QFileInfo(ruta).fileName();
    // Names longer than 28 characters are shown as their first 25 plus "...", so the label never
    // shows more than 28; a 30-character name keeps 25.
    if (nombre.size() > 28)
        nombre = nombre.left(25) + QStringLiteral("...");
    lbl_img_adjunta->setText(QString::fromUtf8("📷 ") + nombre);
    estilo::color_texto(lbl_img_adjunta, estilo::VERDE_OSCURO);
    btn_quitar_img->show();
    // The remove button and the position row are shown only while an image is attached.
    _pos_row_ref->show();
}

void VelmoraLite::_quitar_imagen() {
    imagen_adjunta.reset();
    // The position is reset both in state and in the combo. The blocker stops the combo's reset
    // from calling _set_imagen_posicion again.
    imagen_posicion = "arriba";
    lbl_img_adjunta->setText(QStringLiteral("Sin imagen adjunta"));
    estilo::color_texto(lbl_img_adjunta, estilo::GRIS);
    btn_quitar_img->hide();
    _pos_row_ref->hide();
    const QSignalBlocker quiet(img_pos_seg);
    img_pos_seg->setCurrentIndex(0);
}

void VelmoraLite::_set_imagen_posicion(const QString& valor) {
    // Any text without "Arriba" counts as "abajo".
    imagen_posicion = valor.contains(QStringLiteral("Arriba")) ? "arriba" : "abajo";
}

void VelmoraLite::_cargar_device_id_label() {
    // Same pattern as the logo: the ID is read on a background thread and written through post
    // only if the label still exists.
    QPointer<QLabel> destino = lbl_device_id;
    std::thread([destino] {
        const std::string id = get_device_id();
        post([destino, id] {
            if (destino)
                destino->setText(QString::fromStdString("Device ID: " + id));
        });
    }).detach();
}

void VelmoraLite::_mostrar_btn_debug_si_hay_errores() {
    // Once shown, the button stays shown. The first run comes from the constructor's 5 s post;
    // after that it repeats every 3 s for as long as the window lives, since the window is the
    // timer's context.
    if (error_log_size() > 0)
        btn_debug->show();
    QTimer::singleShot(3000, this, [this] { _mostrar_btn_debug_si_hay_errores(); });
}

void VelmoraLite::actualizar_texto_contador() {
    // parsear_limite gives no value for text it rejects; the combo is editable, so such text can
    // reach it.
    const auto limite = parsear_limite(combo_limite->currentText().toStdString());
    if (!limite)
        return; // the label keeps the last valid limit
    counter_label->setText(QString::fromStdString(texto_contador(enviados_esta_hora, *limite)));
}

void VelmoraLite::dialogo_seleccion_origen() {
    // This and the five methods below forward to the free function of the same name, passing the
    // whole window.
    velmora::dialogo_seleccion_origen(*this);
}
void VelmoraLite::cargar_excel() {
    velmora::cargar_excel(*this);
}
void VelmoraLite::cargar_google_sheets() {
    velmora::cargar_google_sheets(*this);
}
void VelmoraLite::abrir_historial() {
    velmora::abrir_historial(*this);
}
void VelmoraLite::guardar_plantilla_manual() {
    velmora::guardar_plantilla_manual(*this);
}
void VelmoraLite::abrir_gestor_plantillas() {
    velmora::abrir_gestor_plantillas(*this);
}

// Called from the constructor when the web view is unavailable, just before salir(1). The message
// carries the install hints.
void mostrar_error_webview(QWidget* parent) {
    prompts().error(
        parent, QString::fromUtf8("Componente web no instalado"),
        QString::fromUtf8(
            "Falta el componente web (Qt WebEngine), necesario para abrir WhatsApp Web.\n"
            "Instálalo con: sudo apt install libqt6webenginecore6-bin libqt6webenginewidgets6\n"
            "En Windows también se necesita el runtime WebView2 (viene con Windows 10 y 11)."));
}

} // namespace velmora
