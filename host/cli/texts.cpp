/*
 * Chooses between Spanish and English from the environment and turns each Spanish source text into
 * the one to show. The Spanish text is itself the lookup key. For English, constructing Texts
 * loads the embedded catalogue; each later call tries the built-in table, then that catalogue, and
 * falls back to the Spanish. The overload with values does that lookup first and fills in the
 * placeholders afterwards, so keys are matched with their placeholders still in them.
 */
#include "cli/texts.h"

#include <QFile>

#include <cstdlib>
#include <optional>

namespace pluro::host::cli {

namespace {

// The command line's own texts in English, by their Spanish source.
const std::map<std::string, std::string>& ownEnglish() {
  // Built on the first call and then kept, so separate calls return the same map and their
  // iterators can be compared. A key must match the caller's text byte for byte, line breaks and
  // column padding included, and a translation must keep the placeholder names.
  static const std::map<std::string, std::string> texts = {
      {"Opción desconocida: {option}", "Unknown option: {option}"},
      {"{option} no lleva valor", "{option} takes no value"},
      {"Falta el valor de {option}", "{option} needs a value"},
      {"Sobra el argumento «{argument}»", "Unexpected argument “{argument}”"},
      {"Prueba «pluro {command} --help».", "Try “pluro {command} --help”."},
      {"Falta el texto de la actividad", "The activity's text is missing"},
      {"Falta el id de la actividad", "The activity's id is missing"},
      {"Falta --json ARCHIVO: dónde guardar la copia", "--json FILE is missing: where to save the backup"},
      {"Fecha no válida: «{when}» (usa today, tomorrow, AAAA-MM-DD o AAAA-MM-DD HH:MM)",
       "Not a valid date: “{when}” (use today, tomorrow, YYYY-MM-DD or YYYY-MM-DD HH:MM)"},
      {"No hay ningún espacio llamado «{name}».", "There is no space called “{name}”."},
      {"Hay {count} espacios llamados «{name}»; cambia el nombre de uno en la ventana para elegirlo.",
       "{count} spaces are called “{name}”; rename one in the window to pick it."},
      {"No hay ningún espacio donde añadir la actividad.", "There is no space to add the activity to."},
      {"Añadida «{text}» a {space}: {id}", "Added “{text}” to {space}: {id}"},
      {"No hay actividades.", "There are no activities."},
      {"ID", "ID"},
      {"HECHA", "DONE"},
      {"VENCE", "DUE"},
      {"ESPACIO", "SPACE"},
      {"ACTIVIDAD", "ACTIVITY"},
      {"No es un id de actividad: «{id}»", "Not an activity id: “{id}”"},
      {"No hay ninguna actividad con el id {id}.", "There is no activity with the id {id}."},
      {"«{text}» ya estaba hecha.", "“{text}” was already done."},
      {"Hecha: «{text}».", "Done: “{text}”."},
      {"No se pudo guardar {file}: {reason}", "Couldn't save {file}: {reason}"},
      {"No has iniciado sesión: inicia sesión en la ventana de Pluro y vuelve a probar.",
       "You're not signed in: sign in in Pluro's window and try again."},
      {"Sincronizado ({when}); cambios pendientes: {pending}.", "Synchronised ({when}); changes pending: {pending}."},
      {"Uso: pluro add TEXTO [--space NOMBRE] [--due CUANDO] [--json] [--data-dir DIR]\n"
       "Añade una actividad con ese texto.\n"
       "  --space NOMBRE  el espacio, por su nombre (sin distinguir mayúsculas); si no, el primero\n"
       "  --due CUANDO    vence: today, tomorrow (hoy, mañana) o AAAA-MM-DD, con HH:MM detrás si\n"
       "                  tiene hora; en la zona horaria de este ordenador\n"
       "  --json          escribe la actividad creada como JSON\n",
       "Usage: pluro add TEXT [--space NAME] [--due WHEN] [--json] [--data-dir DIR]\n"
       "Adds an activity with that text.\n"
       "  --space NAME    the space, by its name (any case); the first one otherwise\n"
       "  --due WHEN      due: today, tomorrow (hoy, mañana) or YYYY-MM-DD, followed by HH:MM when\n"
       "                  it has a time; in this computer's time zone\n"
       "  --json          writes the new activity as JSON\n"},
      {"Uso: pluro list [--space NOMBRE] [--json] [--data-dir DIR]\n"
       "Muestra las actividades: id, si está hecha, vencimiento, espacio y texto.\n"
       "  --space NOMBRE  solo las de ese espacio\n"
       "  --json          una lista JSON de actividades, tal como las guarda Pluro\n",
       "Usage: pluro list [--space NAME] [--json] [--data-dir DIR]\n"
       "Shows the activities: id, whether it is done, due date, space and text.\n"
       "  --space NAME    only those of that space\n"
       "  --json          a JSON list of activities, as Pluro keeps them\n"},
      {"Uso: pluro done ID [--json] [--data-dir DIR]\n"
       "Marca como hecha la actividad de ese id (el de «pluro list»).\n"
       "  --json          escribe la actividad como JSON\n",
       "Usage: pluro done ID [--json] [--data-dir DIR]\n"
       "Marks the activity with that id (as “pluro list” shows it) as done.\n"
       "  --json          writes the activity as JSON\n"},
      {"Uso: pluro export --json ARCHIVO [--data-dir DIR]\n"
       "Guarda la copia de seguridad en JSON (la misma que exporta la ventana) en ARCHIVO;\n"
       "con «-» la escribe en la salida estándar.\n",
       "Usage: pluro export --json FILE [--data-dir DIR]\n"
       "Saves the JSON backup (the same the window exports) in FILE; with “-” it goes to\n"
       "standard output.\n"},
      {"Uso: pluro spaces [--json] [--data-dir DIR]\n"
       "Muestra los nombres de los espacios, uno por línea, en el orden de la barra lateral.\n"
       "  --json          una lista JSON de espacios\n",
       "Usage: pluro spaces [--json] [--data-dir DIR]\n"
       "Shows the spaces' names, one a line, in the sidebar's order.\n"
       "  --json          a JSON list of spaces\n"},
      {"Uso: pluro sync [--json] [--data-dir DIR]\n"
       "Sincroniza con el servicio usando la sesión iniciada en la ventana.\n"
       "  --json          escribe el estado de la sesión tras sincronizar como JSON\n",
       "Usage: pluro sync [--json] [--data-dir DIR]\n"
       "Synchronises with the service, with the session signed in in the window.\n"
       "  --json          writes the session's state after the sync as JSON\n"},
  };
  return texts;
}

// Case-sensitive: "en" and "en_GB.UTF-8" match, "C" and "EN" do not. The second character is read
// only after an 'e', so an empty or one-letter value stops at its terminator.
bool startsWithEnglish(const char* value) { return value[0] == 'e' && value[1] == 'n'; }

// A string literal of the catalogue starting at `at` (its opening quote); moves `at` past it.
std::optional<std::string> literal(const std::string& source, std::size_t& at) {
  const char quote = source[at];
  std::string value;
  for (std::size_t i = at + 1; i < source.size(); ++i) {
    const char c = source[i];
    // The character after a backslash is taken here, so an escaped quote does not end the literal.
    // \n becomes a line break and any other escaped character stands for itself.
    if (c == '\\' && i + 1 < source.size()) {
      const char escaped = source[++i];
      value += escaped == 'n' ? '\n' : escaped;
    } else if (c == quote) {
      at = i + 1;
      return value;
    } else {
      value += c;
    }
  }
  // The closing quote never came. `at` has not moved, and parseCatalogue stops there with the
  // entries it already has.
  return std::nullopt;
}

bool wordCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count as letters, so a bare key with UTF-8 accents stays in one piece. The
  // unsigned copy is needed because a plain char may be negative there.
  return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
         c == '$';
}

}  // namespace

Language languageFromEnvironment() {
  // The first of these that is set decides, as the C library's message catalogues do.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset: LC_ALL="" with LANG=en_GB.UTF-8 gives English. A set one
    // ends the search whatever it holds, so LC_ALL=C gives Spanish even with that LANG.
    if (value && *value) return startsWithEnglish(value) ? Language::English : Language::Spanish;
  }
  return Language::Spanish;
}

// One pass with two pieces of state: the key waiting for its value, and whether its colon has been
// seen. For hola: 'hello', the word sets the key, the colon sets afterColon, the string stores
// hola → hello and clears both, and the comma changes nothing more.
std::map<std::string, std::string> parseCatalogue(const std::string& source) {
  std::map<std::string, std::string> entries;
  // Tokens: strings and bare words; a key is a token followed by ':' and a string.
  std::optional<std::string> key;
  bool afterColon = false;
  // The object starts after the first `= {`; the comments above it are not read.
  std::size_t i = source.find("= {");
  if (i == std::string::npos) return entries;
  i += 3;
  while (i < source.size()) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      // Stops on the line break itself, which the whitespace case then steps over, so a pending
      // key survives a comment. Slashes inside a string never get here, because literal() consumes
      // the string whole.
      i = source.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      auto value = literal(source, i);
      if (!value) break;
      // The same kind of token is a value after a key and its colon, and a new key anywhere else.
      // If a key is repeated, the later entry replaces the earlier one.
      if (afterColon && key) {
        entries[*key] = *value;
        key.reset();
      } else {
        key = *value;
      }
      afterColon = false;
      continue;
    }
    if (wordCharacter(c)) {
      std::size_t end = i;
      while (end < source.size() && wordCharacter(source[end])) ++end;
      // A bare word is never a value: after a colon it becomes the pending key instead, and
      // nothing is stored for the key before it.
      key = source.substr(i, end - i);
      afterColon = false;
      i = end;
      continue;
    }
    if (c == ':') {
      afterColon = key.has_value();
    } else if (c == '}') {
      // Braces of placeholders such as {name} lie inside strings and are already consumed, so this
      // one closes the object and whatever follows it is ignored.
      break;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      // Punctuation such as a comma drops an unfinished entry, so its key cannot pair with a later
      // string.
      key.reset();
      afterColon = false;
    }
    ++i;
  }
  return entries;
}

Texts::Texts(Language language) : language_(language) {
  if (language_ != Language::English) return;
  // Embedded as a resource of the program (host/CMakeLists.txt).
  QFile catalogue(QStringLiteral(":/pluro/cli/en.ts"));
  // If the resource cannot be opened the map stays empty: the built-in texts still appear in
  // English and the rest in Spanish.
  if (catalogue.open(QIODevice::ReadOnly)) interface_ = parseCatalogue(catalogue.readAll().toStdString());
}

std::string Texts::operator()(const std::string& spanish) const {
  if (language_ != Language::English) return spanish;
  // The built-in table goes first, so its wording wins when both hold the same Spanish text.
  if (auto own = ownEnglish().find(spanish); own != ownEnglish().end()) return own->second;
  if (auto shared = interface_.find(spanish); shared != interface_.end()) return shared->second;
  return spanish;
}

std::string Texts::operator()(const std::string& spanish,
                              const std::vector<std::pair<std::string, std::string>>& values) const {
  std::string text = (*this)(spanish);
  for (const auto& [name, value] : values) {
    const std::string placeholder = "{" + name + "}";
    // The search resumes after the inserted value. A value that contains its own placeholder, such
    // as an activity called "{text}", is therefore left as typed instead of being replaced again
    // without end. A name the text does not use changes nothing.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

}  // namespace pluro::host::cli
