/*
 * Normalises phone numbers of the North American plan and names the country of their area code.
 * The country comes from a three-code table first, then a sorted table of US and Canada codes, and
 * last from a user map of code to label. That map lives in one process-wide CustomCodes behind a
 * mutex and is mirrored to a JSON file. Loading replaces the map from disk, and each add or remove
 * rewrites the whole file while still holding the lock. A failed load marks the file unusable, so
 * the next save moves it aside instead of overwriting it.
 */
#include "contacts/numeros.hpp"

#include "app/json_store.hpp"
#include "app/log.hpp"
#include "app/text_util.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <nlohmann/json.hpp>

namespace velmora {

namespace {

using Json = nlohmann::ordered_json;

// Checked before the US and Canada table, which also lists these three codes, so they resolve to
// the Dominican Republic.
constexpr std::array<int, 3> AREA_CODES_RD = {809, 829, 849};

// Sorted, so lookups are a binary search.
constexpr std::array<int, 429> AREA_CODES_US_CA = {
    201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 212, 213, 214, 215, 216, 217, 218, 219, 220,
    223, 224, 225, 226, 227, 228, 229, 231, 234, 236, 239, 240, 242, 246, 248, 249, 250, 251, 252,
    253, 254, 256, 260, 262, 263, 264, 267, 268, 269, 270, 272, 274, 276, 279, 281, 284, 289, 301,
    302, 303, 304, 305, 306, 307, 308, 309, 310, 312, 313, 314, 315, 316, 317, 318, 319, 320, 321,
    323, 324, 325, 326, 329, 330, 331, 332, 334, 336, 337, 338, 339, 340, 341, 343, 345, 346, 347,
    350, 351, 352, 360, 361, 363, 364, 365, 367, 368, 369, 380, 382, 385, 386, 401, 402, 403, 404,
    405, 406, 407, 408, 409, 410, 412, 413, 414, 415, 416, 417, 418, 419, 423, 424, 425, 428, 430,
    431, 432, 434, 435, 437, 438, 440, 441, 442, 443, 445, 447, 448, 450, 458, 463, 464, 468, 469,
    470, 472, 473, 474, 475, 478, 479, 480, 484, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510,
    512, 513, 514, 515, 516, 517, 518, 519, 520, 530, 531, 534, 539, 540, 541, 548, 551, 559, 561,
    562, 563, 564, 567, 570, 571, 573, 574, 575, 579, 580, 581, 582, 584, 585, 586, 587, 601, 602,
    603, 604, 605, 606, 607, 608, 609, 610, 612, 613, 614, 615, 616, 617, 618, 619, 620, 623, 624,
    626, 628, 629, 630, 631, 636, 639, 640, 641, 645, 646, 647, 649, 650, 651, 656, 657, 658, 659,
    660, 661, 662, 664, 667, 669, 670, 671, 672, 678, 680, 681, 682, 684, 689, 701, 702, 703, 704,
    705, 706, 707, 708, 709, 712, 713, 714, 715, 716, 717, 718, 719, 720, 721, 724, 725, 726, 727,
    728, 730, 731, 732, 734, 737, 740, 742, 743, 747, 753, 754, 757, 758, 760, 762, 763, 765, 767,
    769, 770, 771, 772, 773, 774, 775, 778, 779, 780, 781, 782, 784, 785, 786, 787, 801, 802, 803,
    804, 805, 806, 807, 808, 809, 810, 812, 813, 814, 815, 816, 817, 818, 819, 820, 825, 826, 828,
    829, 830, 831, 832, 835, 838, 839, 840, 843, 845, 847, 848, 849, 850, 854, 856, 857, 858, 859,
    860, 861, 862, 863, 864, 865, 867, 868, 869, 870, 872, 873, 876, 877, 878, 901, 902, 903, 904,
    905, 906, 907, 908, 909, 910, 912, 913, 914, 915, 916, 917, 918, 919, 920, 925, 928, 929, 930,
    931, 934, 936, 937, 938, 939, 940, 941, 943, 947, 948, 949, 951, 952, 954, 956, 959, 970, 971,
    972, 973, 975, 978, 979, 980, 983, 984, 985, 986, 989,
};

// Three ASCII digits as a number, or -1.
int codigo_numerico(std::string_view codigo) {
    // Anything other than exactly three characters yields -1, which matches no table entry, so
    // "80" or "8090" is never a known code.
    if (codigo.size() != 3)
        return -1;
    int v = 0;
    for (char c : codigo) {
        if (c < '0' || c > '9')
            return -1;
        // Built digit by digit: "829" gives 8, then 82, then 829.
        v = v * 10 + (c - '0');
    }
    return v;
}

// The single user map, its lock and the unusable-file flag. Every function below that reads or
// changes the map or the flag takes the lock first.
struct CustomCodes {
    std::mutex lock;
    // ordered_json keeps codes in insertion order, and both area_codes_custom and the saved file
    // follow that order.
    Json map = Json::object();
    // Set when the file on disk could not be used: it is kept aside before the next save.
    bool archivo_inservible = false;
};

CustomCodes& custom() {
    // A function-local static is built once, on first use, even when several threads race to call
    // it.
    static CustomCodes c;
    return c;
}

std::string etiqueta_texto(const Json& v) {
    // A hand-edited file may hold numbers or other JSON as labels; those are shown as their JSON
    // text, so 44 becomes "44".
    return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string solo_digitos(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out.push_back(c);
    return out;
}

// A list of codes as Python would print it: ['939', '658'].
std::string lista_python(const Json& map) {
    std::string out = "[";
    bool first = true;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!first)
            out += ", ";
        first = false;
        const std::string& k = it.key();
        // A key that contains a single quote and no double quote is wrapped in double quotes; any
        // other key gets single quotes. Backslashes and the chosen quote are then escaped, so the
        // key a'b prints as "a'b".
        const char q =
            k.find('\'') != std::string::npos && k.find('"') == std::string::npos ? '"' : '\'';
        out += q;
        for (char c : k) {
            if (c == '\\' || c == q)
                out += '\\';
            out += c;
        }
        out += q;
    }
    return out + "]";
}

// Writes the map; the caller holds the lock. Empty on success, else the failure's text.
std::string guardar_sin_lock(CustomCodes& c, const std::filesystem::path& archivo) {
    // An unusable file is moved aside before anything is written. If the move fails, nothing is
    // written and the unreadable file stays as it was.
    if (c.archivo_inservible) {
        std::error_code ec;
        if (std::filesystem::exists(archivo, ec)) {
            std::string err;
            const auto aparte = apartar_archivo(archivo, "ilegible", &err);
            if (!aparte)
                return "el archivo existente no se pudo leer y no se pudo apartar (" + err + ")";
            registrar_log(
                "[CONFIG] El archivo de códigos de área no se podía leer; se conservó como " +
                aparte->string());
        }
        // Cleared only after the move succeeded or when no file was left to move, so a failed move
        // is tried again on the next save.
        c.archivo_inservible = false;
    }
    const std::string text =
        c.map.empty() ? "{}" : c.map.dump(2, ' ', false, Json::error_handler_t::replace);
    return escribir_archivo_atomico(archivo, text);
}

} // namespace

bool en_area_codes_rd(std::string_view codigo) {
    const int v = codigo_numerico(codigo);
    return std::find(AREA_CODES_RD.begin(), AREA_CODES_RD.end(), v) != AREA_CODES_RD.end();
}

bool en_area_codes_us_ca(std::string_view codigo) {
    const int v = codigo_numerico(codigo);
    // The binary search is correct only because the table is kept sorted in ascending order.
    return v >= 0 && std::binary_search(AREA_CODES_US_CA.begin(), AREA_CODES_US_CA.end(), v);
}

std::size_t cantidad_area_codes_us_ca() {
    return AREA_CODES_US_CA.size();
}

std::string detectar_pais_por_area(std::string_view codigo) {
    if (en_area_codes_rd(codigo))
        return std::string(PAIS_RD);
    if (en_area_codes_us_ca(codigo))
        return std::string(PAIS_US_CA);
    // Custom codes are consulted only after both fixed tables, so a user entry for a code already
    // listed there never changes the result.
    auto& c = custom();
    std::lock_guard g(c.lock);
    const auto it = c.map.find(std::string(codigo));
    if (it != c.map.end())
        return etiqueta_texto(*it) + " (personalizado)";
    return std::string(PAIS_DESCONOCIDO);
}

NumeroNormalizado normalizar_numero_us_rd(std::optional<std::string_view> valor) {
    // An absent cell becomes the text "None", which has no digits, so the result is an invalid
    // number with an empty digit string.
    std::string texto = valor ? trim(*valor) : std::string("None");
    // Drops the ".0" of a number stored as a float. Without this step, "8095551234.0" would give
    // 11 digits, "80955512340", and be rewritten to "10955512340".
    if (texto.size() >= 2 && texto.compare(texto.size() - 2, 2, ".0") == 0)
        texto.resize(texto.size() - 2);
    std::string digitos = solo_digitos(texto);
    if (digitos.empty())
        return {"", std::string(PAIS_DESCONOCIDO), false};
    // Ten digits get a leading 1, so "(829) 555-0199" becomes "18295550199". An 11-digit number
    // whose first digit is not 1 has that digit replaced by 1. Any other length comes back as its
    // bare digits, unknown and invalid.
    if (digitos.size() == 10)
        digitos = "1" + digitos;
    else if (digitos.size() == 11 && digitos[0] != '1')
        digitos = "1" + digitos.substr(1);
    else if (digitos.size() != 11)
        return {digitos, std::string(PAIS_DESCONOCIDO), false};
    // The area code is digits 2 to 4 of the 11-digit form. A valid number can still have an
    // unknown country.
    return {digitos, detectar_pais_por_area(std::string_view(digitos).substr(1, 3)), true};
}

void cargar_area_codes_custom(const std::filesystem::path& archivo) {
    auto& c = custom();
    std::error_code ec;
    // A missing file leaves both the map and the flag as they are.
    if (!std::filesystem::exists(archivo, ec))
        return;
    std::string error;
    // The file is read before the lock is taken, so lookups on other threads don't wait on the
    // disk.
    const auto texto = leer_archivo(archivo, &error);
    std::lock_guard g(c.lock);
    // On a read or parse failure the previous map stays in place and only the flag is set.
    if (!texto) {
        c.archivo_inservible = true;
        registrar_log("No se pudieron cargar los códigos de área personalizados: " + error);
        return;
    }
    try {
        Json datos = Json::parse(*texto);
        // Valid JSON that is not an object, such as an array, is also marked unusable, but without
        // a log entry.
        if (!datos.is_object()) {
            c.archivo_inservible = true;
            return;
        }
        c.map = std::move(datos);
        c.archivo_inservible = false;
        registrar_log("Códigos de área personalizados cargados: " + lista_python(c.map));
    } catch (const std::exception& e) {
        c.archivo_inservible = true;
        registrar_log(std::string("No se pudieron cargar los códigos de área personalizados: ") +
                      e.what());
    }
}

void guardar_area_codes_custom(const std::filesystem::path& archivo) {
    auto& c = custom();
    std::lock_guard g(c.lock);
    const std::string error = guardar_sin_lock(c, archivo);
    if (!error.empty())
        registrar_log("No se pudo guardar el código de área personalizado: " + error);
}

bool agregar_area_code_custom(std::string_view codigo, std::string_view pais,
                              const std::filesystem::path& archivo) {
    // The input is trimmed and stripped to digits, so " 8-4-9 " is stored as "849". Anything that
    // does not leave exactly three digits is rejected and nothing is saved.
    const std::string limpio = solo_digitos(trim(codigo));
    if (limpio.size() != 3)
        return false;
    auto& c = custom();
    {
        std::lock_guard g(c.lock);
        c.map[limpio] = std::string(pais); // an existing code keeps its place
        // A failed save is only logged: the entry stays in memory and the function still returns
        // true.
        const std::string error = guardar_sin_lock(c, archivo);
        if (!error.empty())
            registrar_log("No se pudo guardar el código de área personalizado: " + error);
    }
    // This log entry is written after the lock is released.
    registrar_log("[CONFIG] Código de área agregado: " + limpio + " -> " + std::string(pais));
    return true;
}

void quitar_area_code_custom(std::string_view codigo, const std::filesystem::path& archivo) {
    auto& c = custom();
    {
        std::lock_guard g(c.lock);
        // The code is looked up exactly as given, without the cleaning done when adding. An
        // unknown code returns with no save and no log.
        const auto it = c.map.find(std::string(codigo));
        if (it == c.map.end())
            return;
        c.map.erase(it);
        const std::string error = guardar_sin_lock(c, archivo);
        if (!error.empty())
            registrar_log("No se pudo guardar el código de área personalizado: " + error);
    }
    registrar_log("[CONFIG] Código de área personalizado eliminado: " + std::string(codigo));
}

std::vector<std::pair<std::string, std::string>> area_codes_custom() {
    auto& c = custom();
    std::lock_guard g(c.lock);
    std::vector<std::pair<std::string, std::string>> out;
    for (auto it = c.map.begin(); it != c.map.end(); ++it)
        out.emplace_back(it.key(), etiqueta_texto(it.value()));
    return out;
}

void limpiar_area_codes_custom() {
    auto& c = custom();
    std::lock_guard g(c.lock);
    // Only memory is reset; the file is untouched until the next save. Because the flag is cleared
    // too, that save writes over an unusable file instead of moving it aside.
    c.map = Json::object();
    c.archivo_inservible = false;
}

} // namespace velmora
