#pragma once
// Small helpers for the XML parts of a workbook package (shared by the reader and the stamps):
// element names without their namespace prefix, string items, the shared strings.
#include "contacts/tabla_contactos.hpp"
#include "contacts/zip_archivo.hpp"

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace velmora::ooxml {

// Whitespace-only text is kept where it is a value (<t xml:space="preserve"> </t>); DOCTYPE
// declarations are skipped and no entity beyond the XML ones is ever expanded.
inline constexpr unsigned XML_FLAGS = pugi::parse_default | pugi::parse_ws_pcdata_single;

// A name without its prefix ("x:row" -> "row").
const char* local(const char* name);
bool es(const pugi::xml_node& n, const char* nombre);
// The first child element with that local name.
pugi::xml_node hijo(const pugi::xml_node& n, const char* nombre);
pugi::xml_attribute atributo_local(const pugi::xml_node& n, const char* nombre);

// Parses a part into a document that points into `buffer`.
Leido<std::unique_ptr<pugi::xml_document>>
cargar_xml(const ZipArchivo& zip, const std::string& parte, std::string& buffer);

// Text of a string item: <t>, or its <r><t> runs joined (phonetic runs left out).
std::string texto_item(const pugi::xml_node& si);

// The workbook's shared strings in order (none when the part is absent).
Leido<std::vector<std::string>> textos_compartidos(const ZipArchivo& zip);

} // namespace velmora::ooxml
