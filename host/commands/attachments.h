#pragma once
// Attachment files: one flat folder of the data directory, one file per attachment named
// after its id. The host picks files into it, measures, opens and deletes them, and moves
// their bytes to and from the cloud storage through transfer addresses the interface got
// from the service. The attachment rows elsewhere are the only index of these files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pluro::host {

// The content type for a file-name extension, by name only (ASCII case-insensitive);
// "application/octet-stream" for an empty or unknown one.
std::string mimeOf(std::string_view extension);

// Total bytes of the files under `folder`, recursively. Symbolic links are neither followed
// nor counted, unreadable entries are skipped, an unreadable folder counts 0, and the sum
// stops at the largest 64-bit value instead of wrapping.
std::uint64_t sumDirectory(const std::filesystem::path& folder);

// The local name of an attachment: the id, then a dot and the extension as written when
// there is one.
std::string localFileName(const std::string& attachmentId, const std::string& extension);

}  // namespace pluro::host
