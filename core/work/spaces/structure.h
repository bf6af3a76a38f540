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

#include "work/context.h"
#include "work/spaces/records.h"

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

// The structure edits of a shown space. Names are trimmed; an empty name yields nothing.
// Creating a name the space already has (ignoring case) yields the existing row; renaming to
// another row's name yields nothing. The space must exist.
std::optional<Tag> createTag(Op& op, const std::string& ownerId, const std::string& spaceId, const std::string& name);
std::optional<Status> createStatus(Op& op, const std::string& ownerId, const std::string& spaceId,
                                   const std::string& name);
std::optional<Block> createBlock(Op& op, const std::string& ownerId, const std::string& spaceId,
                                 const std::string& name);
std::optional<Tag> updateTag(Op& op, const std::string& id, const std::string& name, const std::string& color);
std::optional<Status> updateStatus(Op& op, const std::string& ownerId, const std::string& id, const std::string& name,
                                   const std::string& color);
std::optional<Block> editBlock(Op& op, const std::string& id, const std::string& name, const std::string& color);
// Swaps the row with its neighbour (step -1 up, +1 down) and stores the order; nothing at
// either end. Yields the space's list afterwards.
std::vector<Status> moveStatus(Op& op, const std::string& ownerId, const std::string& spaceId, const std::string& id,
                               int step);
std::vector<Block> moveBlock(Op& op, const std::string& ownerId, const std::string& spaceId, const std::string& id,
                             int step);

}  // namespace pluro::work
