#include "commands/attachments.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <array>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include "bridge/command_set.h"
#include "commands/commands.h"
#include "net/http.h"
#include "services.h"

namespace pluro::host {

namespace fs = std::filesystem;
using base::CommandError;
using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
using nlohmann::json;

std::string mimeOf(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"md", "text/plain"},
      {"csv", "text/csv"},
      {"json", "application/json"},
      {"zip", "application/zip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
  }};
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kTypes) {
    if (ext == lower) return std::string(type);
  }
  return "application/octet-stream";
}

std::uint64_t sumDirectory(const fs::path& folder) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  auto add = [&](std::uint64_t bytes) { total = bytes > kMax - total ? kMax : total + bytes; };
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::file_status status = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      add(sumDirectory(it->path()));
    } else if (fs::is_regular_file(status)) {
      const auto size = it->file_size(ec);
      if (ec) {
        ec.clear();
        continue;
      }
      add(size);
    }
  }
  return total;
}

std::string localFileName(const std::string& attachmentId, const std::string& extension) {
  return extension.empty() ? attachmentId : attachmentId + "." + extension;
}

namespace {

// The data directory, or the failure every attachment command shares.
fs::path dataDirectory(HostServices& services) {
  const QString dir = services.locations().dataDir;
  if (dir.isEmpty()) throw CommandError("No se pudo ubicar la carpeta de datos: no hay carpeta de usuario");
  return fs::path(QFile::encodeName(dir).toStdString());
}

// The attachments folder, created with any missing parents.
fs::path attachmentsFolder(HostServices& services) {
  fs::path folder = dataDirectory(services) / "attachments";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CommandError("No se pudo crear la carpeta de adjuntos: " + ec.message());
  return folder;
}

// The interface only ever hands back paths it received from these commands, all of them
// files directly inside the attachments folder. Anything else (another folder, a relative
// path, a link leading out) is refused before the file system is touched, so a forged path
// can neither open, measure, delete nor upload a file elsewhere.
fs::path attachmentPath(HostServices& services, const std::string& given) {
  const fs::path path(given);
  auto refuse = [&]() -> fs::path { throw CommandError("La ruta no pertenece a la carpeta de adjuntos: " + given); };
  if (given.empty() || !path.is_absolute()) return refuse();
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return refuse();
  const fs::path folder = fs::weakly_canonical(dataDirectory(services) / "attachments", ec);
  if (ec || resolved.parent_path() != folder || !resolved.has_filename()) return refuse();
  return resolved;
}

// Ids and extensions of downloads come from synchronised rows, written by other devices:
// they must name one file inside the folder and nothing else.
void checkFileNameParts(const std::string& attachmentId, const std::string& extension) {
  if (attachmentId.empty() || attachmentId == "." || attachmentId == ".." ||
      attachmentId.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    throw CommandError("El identificador del adjunto no es un nombre de archivo válido: " + attachmentId);
  }
  if (extension.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    throw CommandError("La extensión del adjunto no es válida: " + extension);
  }
}

// Sends one transfer. Nothing sent or nothing answered fails; an answer that breaks off
// after its status is returned as far as it came, with the reason in `cutShort`.
net::HttpResponse transfer(const net::HttpRequest& request, std::optional<std::string>* cutShort) {
  try {
    return net::send(request);
  } catch (const net::HttpError& error) {
    if (!error.answered()) throw CommandError(std::string("No se pudo llegar al bucket: ") + error.what());
    if (cutShort) *cutShort = error.what();
    return error.partial();
  }
}

std::string textArg(const json& args, const char* name) { return args.at(name).get<std::string>(); }

// The whole file in memory.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw CommandError("No se pudo leer el adjunto: " + std::error_code(errno, std::generic_category()).message());
  std::string bytes;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec) bytes.reserve(size);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw CommandError("No se pudo leer el adjunto: error de lectura");
  return bytes;
}

void writeWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    throw CommandError("No se pudo guardar el adjunto: " + std::error_code(errno, std::generic_category()).message());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw CommandError("No se pudo guardar el adjunto: error de escritura");
}

// Runs file work that may fail in ways of its own (out of memory, say); such a failure is
// reported under `abnormal` while the command's own texts pass through unchanged.
template <typename F>
auto fileWork(const char* abnormal, F work) -> decltype(work()) {
  try {
    return work();
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception& error) {
    throw CommandError(std::string(abnormal) + error.what());
  }
}

}  // namespace

void registerAttachmentCommands(HostServices& services, bridge::CommandSet& set) {
  // Copies a file the user picks into the folder under the attachment's id; the picked file
  // itself is never changed. The answer's members keep their documented order, which a JSON
  // tree cannot hold (its objects are sorted by key): so this one command is declared with
  // a text answer straight on the registry, with the same four fields a platform
  // declaration sets.
  services.core().registry().add({"attachments_pick",
                                  {bridge::required("attachmentId", ArgType::Text)},
                                  Lane::Blocking,
                                  Access::Write,
                                  nullptr,
                                  [&services](const json& args) -> bridge::JsonText {
                                    const std::string id = textArg(args, "attachmentId");
                                    const auto picked = services.fileDialogs().openFile({});
                                    if (!picked) return {"null"};
                                    QString fileName = QFileInfo(*picked).fileName();
                                    if (fileName.isEmpty()) fileName = QStringLiteral("adjunto");
                                    const qsizetype dot = fileName.lastIndexOf('.');
                                    const std::string extension =
                                        dot < 0 ? std::string() : fileName.mid(dot + 1).toStdString();
                                    checkFileNameParts(id, extension);
                                    const fs::path target = attachmentsFolder(services) / localFileName(id, extension);
                                    const fs::path source(QFile::encodeName(*picked).toStdString());
                                    const std::uint64_t copied = fileWork("Fallo al copiar el archivo: ", [&] {
                                      std::error_code ec;
                                      fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
                                      if (ec) throw CommandError("Fallo al copiar el archivo: " + ec.message());
                                      const auto size = fs::file_size(target, ec);
                                      if (ec) throw CommandError("Fallo al copiar el archivo: " + ec.message());
                                      return static_cast<std::uint64_t>(size);
                                    });
                                    nlohmann::ordered_json answer;
                                    answer["file_name"] = fileName.toStdString();
                                    answer["mime_type"] = mimeOf(extension);
                                    answer["size_bytes"] = copied;
                                    answer["local_path"] = target.string();
                                    return {answer.dump()};
                                  }});

  // Opens a stored file with the system's default application, without waiting for it.
  set.platform("attachments_open", {bridge::required("path", ArgType::Text)}, Lane::Immediate, Access::Write,
               [&services](const json& args) -> json {
                 const fs::path path = attachmentPath(services, textArg(args, "path"));
                 std::error_code ec;
                 const auto status = fs::status(path, ec);
                 if (ec || !fs::exists(status)) throw CommandError("El archivo ya no está en este equipo.");
                 QString reason;
                 if (!services.opener().openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())), &reason))
                   throw CommandError("No se pudo abrir el archivo: " + reason.toStdString());
                 return nullptr;
               });

  set.platform("attachments_size", {bridge::required("path", ArgType::Text)}, Lane::Immediate, Access::Read,
               [&services](const json& args) -> json {
                 const fs::path path = attachmentPath(services, textArg(args, "path"));
                 std::error_code ec;
                 const auto size = fs::file_size(path, ec);
                 if (ec) throw CommandError("No se pudo leer el adjunto: " + ec.message());
                 return static_cast<std::uint64_t>(size);
               });

  // A file that is already gone counts as deleted.
  set.platform("attachments_delete", {bridge::required("path", ArgType::Text)}, Lane::Immediate, Access::Write,
               [&services](const json& args) -> json {
                 const fs::path path = attachmentPath(services, textArg(args, "path"));
                 std::error_code ec;
                 fs::remove(path, ec);
                 if (ec && ec != std::errc::no_such_file_or_directory)
                   throw CommandError("No se pudo borrar el adjunto: " + ec.message());
                 return nullptr;
               });

  // Measures the folder without creating it: no folder, no bytes.
  set.platform("attachments_disk_usage", {}, Lane::Blocking, Access::Read, [&services](const json&) -> json {
    const fs::path folder = dataDirectory(services) / "attachments";
    return fileWork("Fallo al medir la carpeta de adjuntos: ", [&] { return sumDirectory(folder); });
  });

  set.platform(
      "attachments_upload",
      {bridge::required("path", ArgType::Text), bridge::required("url", ArgType::Text),
       bridge::required("mimeType", ArgType::Text)},
      Lane::Blocking, Access::Write, [&services](const json& args) -> json {
        const fs::path path = attachmentPath(services, textArg(args, "path"));
        net::HttpRequest request;
        request.method = "PUT";
        request.url = textArg(args, "url");
        const std::string mimeType = textArg(args, "mimeType");
        request.headers.emplace_back("content-type", mimeType.empty() ? "application/octet-stream" : mimeType);
        request.body = fileWork("Fallo al leer el adjunto: ", [&] { return readWhole(path); });
        // An answer that broke off after its status still tells whether the storage
        // took the file.
        const net::HttpResponse response = transfer(request, nullptr);
        if (response.status < 200 || response.status > 299) {
          throw CommandError("El bucket rechazó la subida (" + std::to_string(response.status) + "). " + response.body);
        }
        return nullptr;
      });

  set.platform("attachments_download",
               {bridge::required("attachmentId", ArgType::Text), bridge::required("extension", ArgType::Text),
                bridge::required("url", ArgType::Text)},
               Lane::Blocking, Access::Write, [&services](const json& args) -> json {
                 const std::string id = textArg(args, "attachmentId");
                 const std::string extension = textArg(args, "extension");
                 checkFileNameParts(id, extension);
                 net::HttpRequest request;
                 request.url = textArg(args, "url");
                 std::optional<std::string> cutShort;  // why the body broke off, when it did
                 const net::HttpResponse response = transfer(request, &cutShort);
                 if (response.status < 200 || response.status > 299)
                   throw CommandError("No se pudo bajar el archivo (" + std::to_string(response.status) + ").");
                 if (cutShort) throw CommandError("Se cortó la descarga: " + *cutShort);
                 const fs::path target = attachmentsFolder(services) / localFileName(id, extension);
                 fileWork("Fallo al guardar el adjunto: ", [&] {
                   writeWhole(target, response.body);
                   return 0;
                 });
                 return target.string();
               });
}

}  // namespace pluro::host
