/*
 * Helpers that match workbook XML by local name, ignoring any namespace prefix, and load package
 * parts into pugixml documents. The shared-strings loader is built on both.
 */
#include "contacts/ooxml.hpp"

#include <cstring>

namespace velmora::ooxml {

const char* local(const char* name) {
    // The last colon is used, so "a:b:c" gives "c". A name without a colon is returned whole.
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool es(const pugi::xml_node& n, const char* nombre) {
    return std::strcmp(local(n.name()), nombre) == 0;
}

pugi::xml_node hijo(const pugi::xml_node& n, const char* nombre) {
    for (auto c = n.first_child(); c; c = c.next_sibling())
        if (es(c, nombre))
            return c;
    return {};
}

pugi::xml_attribute atributo_local(const pugi::xml_node& n, const char* nombre) {
    for (auto a = n.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(local(a.name()), nombre) == 0)
            return a;
    return {};
}

Leido<std::unique_ptr<pugi::xml_document>>
cargar_xml(const ZipArchivo& zip, const std::string& parte, std::string& buffer) {
    auto r = zip.leer(parte);
    if (!r.ok())
        return Leido<std::unique_ptr<pugi::xml_document>>::fallo(r.error);
    // The document is parsed in place inside buffer, so the caller must keep buffer alive and
    // unchanged for as long as the document is used.
    buffer = std::move(*r.valor);
    auto doc = std::make_unique<pugi::xml_document>();
    const auto res =
        doc->load_buffer_inplace(buffer.data(), buffer.size(), XML_FLAGS, pugi::encoding_utf8);
    if (!res)
        return Leido<std::unique_ptr<pugi::xml_document>>::fallo(
            "La parte " + parte + " del libro no es XML válido: " + res.description());
    return {std::move(doc), {}};
}

std::string texto_item(const pugi::xml_node& si) {
    std::string out;
    for (auto c = si.first_child(); c; c = c.next_sibling()) {
        // Only direct <t> and <r> children count, so phonetic runs and other children add nothing.
        // A run without <t> adds an empty string.
        if (es(c, "t"))
            out += c.text().get();
        else if (es(c, "r"))
            out += hijo(c, "t").text().get();
    }
    return out;
}

Leido<std::vector<std::string>> textos_compartidos(const ZipArchivo& zip) {
    std::vector<std::string> textos;
    // A workbook without shared strings yields an empty list, not a failure.
    if (!zip.tiene("xl/sharedStrings.xml"))
        return {textos, {}};
    std::string buf;
    auto sst = cargar_xml(zip, "xl/sharedStrings.xml", buf);
    if (!sst.ok())
        return Leido<std::vector<std::string>>::fallo(sst.error);
    // Children other than <si> are skipped, so position i in the result is the i-th string item.
    for (auto si = (*sst.valor)->document_element().first_child(); si; si = si.next_sibling())
        if (es(si, "si"))
            textos.push_back(texto_item(si));
    return {std::move(textos), {}};
}

} // namespace velmora::ooxml
