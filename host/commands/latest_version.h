#pragma once
// The latest published desktop version, as the maker's web site announces it in the document
// /desktop/latest.json ({"version": "1.4.0", …}). The site is not the sync service: it has an
// address of its own, fixed at build time and overridable at run time.

#include <string>

namespace pluro::host {

// The web site's base address: the build setting, or PLURO_SITE_URL from the environment when
// set. Trailing slashes are removed.
std::string configuredSiteAddress();

// Asks `siteAddress` for its latest.json within 10 seconds and answers the version text,
// trimmed. Only https is used, or plain http to a loopback host. Every failure is a
// CommandError whose text says which step failed and why (Spanish, logged by the interface):
//   the address may not be used or no client could be made  "No se pudo preparar la consulta: …"
//   nothing sent or nothing answered                         "No se pudo consultar la última versión: …"
//   a status outside 200–299                                 "La landing respondió N al pedir la última versión."
//   the body broke off (or outgrew 64 KiB)                   "Se cortó la respuesta: …"
//   the body is not JSON                                     "La última versión no es un JSON válido: …"
//   no `version` text, or only blanks                        "La última versión no dice qué número es."
std::string fetchLatestDesktopVersion(const std::string& siteAddress);

}  // namespace pluro::host
