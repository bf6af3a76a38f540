#pragma once
// The structure inside a space: blocks group activities, statuses carry them from start to
// finish, tags label them. Each row belongs to exactly one space (and that space's owner),
// so a shared space exposes only its own structure. Statuses are addressed by owner and id
// (the default statuses of the seed space have the same ids in every account); blocks and
// tags by id alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "work/context.h"
#include "work/activities/records.h"

namespace pluro::work {

// Store operations. Lists hold live rows only: blocks and statuses by position, then name
// ignoring case; tags by name ignoring case. None opens a transaction (see spaces.h).

std::vector<Block> listBlocks(Op& op, const std::string& spaceId, const std::string& ownerId = "");
std::vector<Block> listAllBlocks(Op& op);
Block insertBlock(Op& op, const Block& block, std::int64_t position);
// Name and colour, by id; nothing (and nothing written) when no live block has that id.
std::optional<Block> saveBlock(Op& op, const Block& block);
// Activities with the block lose it, then the block is soft-deleted, all at one instant.
bool deleteBlock(Op& op, const std::string& id);
void reorderBlocks(Op& op, const std::vector<std::string>& ids);

std::vector<Status> listStatuses(Op& op, const std::string& spaceId, const std::string& ownerId = "");
std::vector<Status> listAllStatuses(Op& op);
Status insertStatus(Op& op, const Status& status, std::int64_t position);
// "Inicio" (0), "En proceso" (1) and the final "Finalizada" (1000), each with a new id.
std::vector<Status> seedStatuses(Op& op, const std::string& spaceId, const std::string& ownerId = "");
// Name and colour by owner and id; the final flag is fixed at creation.
std::optional<Status> saveStatus(Op& op, const Status& status);
// That owner's activities with the status lose it, then the status is soft-deleted, at one instant.
bool deleteStatus(Op& op, const std::string& ownerId, const std::string& id);
void reorderStatuses(Op& op, const std::string& ownerId, const std::vector<std::string>& ids);

std::vector<Tag> listTags(Op& op, const std::string& spaceId, const std::string& ownerId = "");
std::vector<Tag> listAllTags(Op& op);
Tag insertTag(Op& op, const Tag& tag);
std::optional<Tag> saveTag(Op& op, const Tag& tag);
// The tag's live links are soft-deleted, then the tag, at one instant; activities stay as they are.
bool deleteTag(Op& op, const std::string& id);

// Lower case for comparing names the way the interface does (Unicode simple case mapping).
std::string lowerCase(const std::string& text);
// The text without leading and trailing white space.
std::string trimmed(const std::string& text);

void registerStructureCommands(bridge::Registry& registry, WorkServices& services);

}  // namespace pluro::work
