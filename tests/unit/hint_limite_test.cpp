/*
 * Unit tests for the typing hint animation, the hourly-limit text parsing and counter label, and
 * the icon and logo file lists. The hint test drives HintAnimacion one tick at a time and checks
 * the text, the change flag and the delay before the next tick. It follows the hint through
 * typing, pause, erasing, a blank pause and the wrap back to the first example. The icon test
 * builds a throwaway folder of files to see which names join the fixed candidates.
 */
#include "app/hint_animacion.hpp"
#include "app/iconos.hpp"
#include "sending/limite.hpp"
#include "support/test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace velmora;

TEST(Hint, TypesPausesErasesAndMovesOnTickByTick) {
    HintAnimacion h;
    const std::string primero(HINT_EJEMPLOS[0]);
    const std::size_t largo = contar_code_points(primero);
    auto p = h.tick();
    EXPECT_EQ(p.texto, "\u270D▌") << "one code point: the emoji without its variation selector";
    EXPECT_EQ(p.siguiente_ms, 38);
    p = h.tick();
    EXPECT_EQ(p.texto, "\u270D\uFE0F▌");
    // Starts at 2 because two ticks have already typed two code points, so after the loop largo
    // ticks have typed the whole example.
    for (std::size_t i = 2; i < largo; ++i)
        p = h.tick();
    EXPECT_EQ(p.texto, primero + "▌");
    EXPECT_EQ(p.siguiente_ms, 50) << "the last character is followed by a 50 ms tick";
    // The full text holds for 28 unchanged 50 ms ticks; the next tick starts erasing.
    for (int i = 0; i < 28; ++i) {
        p = h.tick();
        EXPECT_FALSE(p.cambia_texto);
        EXPECT_EQ(p.siguiente_ms, 50);
    }
    p = h.tick();
    EXPECT_EQ(p.texto, primeros_code_points(primero, largo - 1) + "▌");
    EXPECT_EQ(p.siguiente_ms, 18);
    // Starts at 1 because one code point is already erased, so largo - 1 more ticks leave only the
    // cursor.
    for (std::size_t i = 1; i < largo; ++i)
        p = h.tick();
    EXPECT_EQ(p.texto, "▌");
    p = h.tick();
    EXPECT_TRUE(p.cambia_texto);
    EXPECT_EQ(p.texto, "") << "the label is cleared between examples";
    EXPECT_EQ(h._hint_idx, 1u);
    // Seven ticks keep the label empty before the second example starts typing.
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(h.tick().cambia_texto);
    EXPECT_EQ(h.tick().texto, "\U0001F4A1▌");

    // Puts the state at the end of erasing the eighth example with no pause left, so one tick must
    // advance the index and wrap it.
    h._hint_idx = 7;
    h._hint_char_idx = 0;
    h._hint_borrando = true;
    h._hint_pausa = 0;
    h.tick();
    EXPECT_EQ(h._hint_idx, 0u) << "after the eighth comes the first";
}

TEST(Limite, ParsesTheTextBeforeTheFirstDash) {
    EXPECT_EQ(parsear_limite("10- Uso recomendado"), 10);
    EXPECT_EQ(parsear_limite("20- Moderado"), 20);
    EXPECT_EQ(parsear_limite("30- Alto Riesgo "), 30);
    // Surrounding spaces are trimmed, and text with no dash is parsed whole.
    EXPECT_EQ(parsear_limite(" 45 "), 45);
    EXPECT_EQ(parsear_limite("abc"), std::nullopt);
    // Nothing before the dash gives no limit.
    EXPECT_EQ(parsear_limite("- 5"), std::nullopt);
    EXPECT_EQ(texto_contador(3, 30), "Enviados esta hora: 3 / 30");
}

TEST(Iconos, CandidateListsAndLogoSize) {
    velmora::test::TempDir dir;
    // Besides the fixed names, the folder holds two extra pngs, one with an uppercase extension, a
    // .txt that must be ignored, and logo.png and icon_32x32.png, which match fixed names.
    for (const char* f : {"zeta.PNG", "alfa.png", "logo.png", "nota.txt", "icon_32x32.png"})
        std::ofstream(dir.path() / f) << "x";
    const auto logo = candidatos_logo(dir.path());
    // The six fixed names come first, then the folder's other png files in name order; logo.png
    // appears once, and nota.txt not at all.
    const std::vector<std::string> esperado_logo = {
        "icon_256x256.png", "icon_512x512.png", "icon_128x128.png", "logo.png", "VelmoraPRO.png",
        "icon.png",         "alfa.png",         "icon_32x32.png",   "zeta.PNG"};
    EXPECT_EQ(logo, esperado_logo);
    const auto icono = candidatos_icono(dir.path());
    // icon_32x32.png is a fixed name in the icon list, so the copy in the folder is not added
    // again.
    EXPECT_EQ(icono[2], "icon_32x32.png");
    EXPECT_EQ(icono[3], "VelmoraPRO.png");
    EXPECT_EQ(icono.size(), 8u) << "icon_32x32.png is listed once";
    EXPECT_EQ(candidatos_logo(dir.path() / "no_existe").size(), 6u);
    // The expected heights match scaling to a width of 200: 100*200/400 = 50, 3*200/1000 = 0.6 is
    // raised to 1, and 200*200/300 = 133.3 is floored to 133.
    EXPECT_EQ(tamano_logo(400, 100).alto, 50);
    EXPECT_EQ(tamano_logo(1000, 3).alto, 1) << "at least one pixel";
    EXPECT_EQ(tamano_logo(300, 200).alto, 133) << "rounded down";
}
