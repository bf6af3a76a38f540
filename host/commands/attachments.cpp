#include "commands/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
namespace shape = bridge::shape;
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
// entries directly inside the attachments folder. Anything else (another folder, a relative
// path, `..`) is refused before the file system is touched. The entry itself is not
// resolved: a link inside the folder stays the link, which the commands then treat as what
// it is (deleting removes the link; reading through it is refused), so a forged path or a
// planted link can neither open, measure, delete nor upload a file elsewhere.
fs::path attachmentPath(HostServices& services, const std::string& given) {
  const fs::path path = fs::path(given).lexically_normal();
  auto refuse = [&]() -> fs::path { throw CommandError("La ruta no pertenece a la carpeta de adjuntos: " + given); };
  if (given.empty() || !path.is_absolute()) return refuse();
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return refuse();
  std::error_code ec;
  const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
  if (ec) return refuse();
  const fs::path folder = fs::weakly_canonical(dataDirectory(services) / "attachments", ec);
  if (ec || parent != folder) return refuse();
  return folder / name;
}

// Why an entry of the folder is not a file of its own to read: a link (symbolic, or a hard
// link sharing its content with a file elsewhere), or not a regular file. Nothing when it is.
std::optional<std::string> notOwnFile(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "es un enlace";
  if (!S_ISREG(info.st_mode)) return "no es un archivo";
  if (info.st_nlink > 1) return "tiene otros enlaces";
  return std::nullopt;
}

// The entry's metadata without following a link; errno on failure.
std::optional<struct stat> entryStatus(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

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

// Closes a descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole of a stored file in memory. It is opened without following a link and judged on
// the open descriptor, so what is read is the very file that was judged: never a file
// elsewhere reached through a link in the folder.
std::string readWhole(const fs::path& path) {
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) throw CommandError("No se pudo leer el adjunto: " + errnoText(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) throw CommandError("No se pudo leer el adjunto: " + errnoText(errno));
  if (auto why = notOwnFile(info)) throw CommandError("No se pudo leer el adjunto: " + *why);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CommandError("No se pudo leer el adjunto: " + errnoText(errno));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Saves `bytes` as the entry `name` of `folder`: written to a new temporary file of the
// folder, then renamed over the name. A rename replaces the directory entry and never
// writes through it, so a link planted under the name cannot send the bytes elsewhere; a
// name that is a link is refused all the same and left as it is. `failure` starts the texts.
fs::path saveInFolder(const fs::path& folder, const std::string& name, const std::string& bytes,
                      const std::string& failure) {
  fs::path target = folder / name;
  std::string pattern = (folder / ("." + name + ".XXXXXX")).string();
  const Descriptor file{::mkstemp(pattern.data())};
  if (file.fd < 0) throw CommandError(failure + errnoText(errno));
  const fs::path temporary(pattern);
  auto fail = [&](const std::string& why) {
    ::unlink(temporary.c_str());
    throw CommandError(failure + why);
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      fail(errnoText(errno));
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(file.fd) != 0) fail(errnoText(errno));
  if (auto existing = entryStatus(target); existing && S_ISLNK(existing->st_mode))
    fail("ya hay un enlace con ese nombre en la carpeta de adjuntos");
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail(errnoText(errno));
  return target;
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
  // itself is never changed. The answer's members keep their documented order, hence a text
  // answer.
  set.platformText("attachments_pick", {bridge::required("attachmentId", ArgType::Text)},
                   shape::nullable(shape::object({{"file_name", shape::text()},
                                                  {"mime_type", shape::text()},
                                                  {"size_bytes", shape::integer()},
                                                  {"local_path", shape::text()}})),
                   Lane::Blocking, Access::Write, [&services](const json& args) -> bridge::JsonText {
                     const std::string id = textArg(args, "attachmentId");
                     const auto picked = services.fileDialogs().openFile({});
                     if (!picked) return {"null"};
                     QString fileName = QFileInfo(*picked).fileName();
                     if (fileName.isEmpty()) fileName = QStringLiteral("adjunto");
                     const qsizetype dot = fileName.lastIndexOf('.');
                     const std::string extension = dot < 0 ? std::string() : fileName.mid(dot + 1).toStdString();
                     checkFileNameParts(id, extension);
                     const fs::path folder = attachmentsFolder(services);
                     const fs::path source(QFile::encodeName(*picked).toStdString());
                     fs::path target;
                     const std::uint64_t copied = fileWork("Fallo al copiar el archivo: ", [&] {
                       std::ifstream in(source, std::ios::binary);
                       if (!in) throw CommandError("Fallo al copiar el archivo: " + errnoText(errno));
                       const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                       if (in.bad()) throw CommandError("Fallo al copiar el archivo: error de lectura");
                       target =
                           saveInFolder(folder, localFileName(id, extension), bytes, "Fallo al copiar el archivo: ");
                       return static_cast<std::uint64_t>(bytes.size());
                     });
                     nlohmann::ordered_json answer;
                     answer["file_name"] = fileName.toStdString();
                     answer["mime_type"] = mimeOf(extension);
                     answer["size_bytes"] = copied;
                     answer["local_path"] = target.string();
                     return {answer.dump()};
                   });

  // Opens a stored file with the system's default application, without waiting for it.
  set.platform("attachments_open", {bridge::required("path", ArgType::Text)}, shape::null(), Lane::Immediate,
               Access::Write, [&services](const json& args) -> json {
                 const fs::path path = attachmentPath(services, textArg(args, "path"));
                 const auto status = entryStatus(path);
                 if (!status) throw CommandError("El archivo ya no está en este equipo.");
                 if (auto why = notOwnFile(*status)) throw CommandError("No se pudo abrir el archivo: " + *why);
                 QString reason;
                 if (!services.opener().openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())), &reason))
                   throw CommandError("No se pudo abrir el archivo: " + reason.toStdString());
                 return nullptr;
               });

  set.platform("attachments_size", {bridge::required("path", ArgType::Text)}, shape::integer(), Lane::Immediate,
               Access::Read, [&services](const json& args) -> json {
                 const fs::path path = attachmentPath(services, textArg(args, "path"));
                 const auto status = entryStatus(path);
                 if (!status) throw CommandError("No se pudo leer el adjunto: " + errnoText(errno));
                 if (auto why = notOwnFile(*status)) throw CommandError("No se pudo leer el adjunto: " + *why);
                 return static_cast<std::uint64_t>(status->st_size);
               });

  // A file that is already gone counts as deleted. A link is removed itself, never its target.
  set.platform("attachments_delete", {bridge::required("path", ArgType::Text)}, shape::null(), Lane::Immediate,
               Access::Write, [&services](const json& args) -> json {
                 const fs::path path = attachmentPath(services, textArg(args, "path"));
                 std::error_code ec;
                 fs::remove(path, ec);
                 if (ec && ec != std::errc::no_such_file_or_directory)
                   throw CommandError("No se pudo borrar el adjunto: " + ec.message());
                 return nullptr;
               });

  // Measures the folder without creating it: no folder, no bytes.
  set.platform("attachments_disk_usage", {}, shape::integer(), Lane::Blocking, Access::Read,
               [&services](const json&) -> json {
                 const fs::path folder = dataDirectory(services) / "attachments";
                 return fileWork("Fallo al medir la carpeta de adjuntos: ", [&] { return sumDirectory(folder); });
               });

  set.platform(
      "attachments_upload",
      {bridge::required("path", ArgType::Text), bridge::required("url", ArgType::Text),
       bridge::required("mimeType", ArgType::Text)},
      shape::null(), Lane::Blocking, Access::Write, [&services](const json& args) -> json {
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
               shape::text(), Lane::Blocking, Access::Write, [&services](const json& args) -> json {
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
                 const fs::path folder = attachmentsFolder(services);
                 return fileWork("Fallo al guardar el adjunto: ", [&] {
                   return saveInFolder(folder, localFileName(id, extension), response.body,
                                       "No se pudo guardar el adjunto: ")
                       .string();
                 });
               });
}

}  // namespace pluro::host
