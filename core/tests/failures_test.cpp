// How failures cross the bridge: every answer of a failed call carries its text and its code
// (with the status and details of a service failure), whatever raised it, on both the answer
// tree and the serialized frame; and a full or unwritable disk fails with a text of ours,
// storing nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/errors.h"
#include "bridge/args.h"
#include "bridge/dispatcher.h"
#include "store/database.h"
#include "sync/service_client.h"
#include "work_fixture.h"

namespace pluro {
namespace {

using bridge::Answer;
using bridge::ArgType;
using json = nlohmann::json;
namespace failure = base::failure;

// The two lists are compared as vectors, so a code that is missing, added or merely in another
// position on either side fails the test.
TEST(FailureCodes, TheCoreAndTheInterfaceShareOneList) {
  std::ifstream in(std::filesystem::path(PLURO_TESTDATA_DIR) / "failure_codes.json");
  // Asserted rather than expected: parsing a stream that did not open would throw and hide the
  // real reason, a test data file that was not found.
  ASSERT_TRUE(in.good());
  EXPECT_EQ(json::parse(in).get<std::vector<std::string>>(), failure::all());
}

// What the transports send for an answer: the tree (window) and the frame text (serve mode).
void expectFailure(const Answer& answer, const std::string& error, const std::string& code,
                   std::optional<long> status = std::nullopt, const json& data = nullptr) {
  // Checks the fields first, then builds one expected object and holds both the answer tree and
  // the frame to it, so the two ways out cannot drift apart.
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, error);
  EXPECT_EQ(answer.code, code);
  EXPECT_EQ(answer.status, status);
  EXPECT_EQ(answer.data, data);
  json expected = {{"ok", false}, {"error", error}, {"code", code}};
  // A key is added just when there is a value for it. Because whole objects are compared below, an
  // answer that sent "status" or "data" as null, instead of leaving the key out, would fail.
  if (status) expected["status"] = *status;
  if (!data.is_null()) expected["data"] = data;
  EXPECT_EQ(answer.toJson(), expected);
  const json id = 7;
  json frame = expected;
  frame["id"] = 7;
  EXPECT_EQ(json::parse(answer.serialize(&id)), frame);
  // The parsed comparison above cannot see key order, since a parsed object is sorted by key. The
  // raw text is therefore checked too: rfind with position 0 returns 0 just when the frame starts
  // with this prefix, the id first, then ok, then error.
  EXPECT_EQ(answer.serialize(&id).rfind(R"({"id":7,"ok":false,"error":)", 0), 0u) << answer.serialize(&id);
}

// Each case throws from inside a command's handler, and the failure must come out the same from
// the registry alone and through the dispatcher.
TEST(Failures, EveryFailedAnswerCarriesItsTextAndCode) {
  // `error`, `code`, `status` and `data` are what the answer must hold. An empty status or a null
  // data means the key is absent from what is sent.
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::string error;
    std::string code;
    std::optional<long> status;
    json data;
  };
  // Captured by reference in one of the cases, so it has to stay alive as long as they do.
  const std::string pendingText = "Esta cuenta está programada para eliminarse.";
  // Some expected values are derived from what is thrown. SQLITE_IOERR_WRITE is an extended code
  // whose low byte is SQLITE_IOERR, and it ends in the same text and code as SQLITE_READONLY. In
  // the pending deletion case, four keys go in and one comes out: "2026-04-01T00:00:00Z" becomes
  // 1775001600000 in milliseconds, while the message, the code and the restore token stay out of
  // `data`.
  const std::vector<Case> cases = {
      {"a rule's refusal", [] { throw base::CommandError("No se puede mover aquí."); }, "No se puede mover aquí.",
       failure::kRefused, std::nullopt, nullptr},
      {"a record that is gone", [] { throw base::CommandError("La actividad no existe", failure::kNotFound); },
       "La actividad no existe", failure::kNotFound, std::nullopt, nullptr},
      {"an argument the handler refuses",
       [] {
         // Nothing is thrown here by hand: the argument reader itself refuses the empty id, and
         // the text names the argument without the command.
         bridge::id(json{{"taskId", ""}}, "taskId");
       },
       "El argumento «taskId» no puede estar vacío", failure::kInvalidArguments, std::nullopt, nullptr},
      {"the service out of reach",
       [] {
         // With no status, code or body from the service, the failure code is given explicitly as
         // the last argument.
         throw sync::SyncError(sync::text::kUnreachable, std::nullopt, std::nullopt, std::nullopt,
                               failure::kServiceUnreachable);
       },
       sync::text::kUnreachable, failure::kServiceUnreachable, std::nullopt, nullptr},
      {"the service failing without a message", [] { throw sync::SyncError("Error del servidor (503).", 503); },
       "Error del servidor (503).", failure::kServiceError, 503, nullptr},
      {"the service refusing with its own message",
       [] {
         // No failure code is passed, so it has to be worked out. A 404 with a message in its body
         // counts as a refusal, whereas the 503 above, without a body, counts as a service error.
         throw sync::SyncError("Ese espacio no existe.", 404, std::nullopt,
                               json{{"message", "Ese espacio no existe."}});
       },
       "Ese espacio no existe.", failure::kServiceRefused, 404, nullptr},
      {"an expired session", [] { throw sync::SyncError(sync::text::kSessionExpired, 401); },
       sync::text::kSessionExpired, failure::kSessionExpired, 401, nullptr},
      {"a sign-up of an account pending deletion",
       [] {
         // Again no code is passed, yet a more specific one than a plain refusal is expected for
         // this status and message.
         throw sync::SyncError(sync::text::kSignUpOfPendingDeletion, 409, std::nullopt,
                               json{{"message", sync::text::kSignUpOfPendingDeletion}});
       },
       sync::text::kSignUpOfPendingDeletion, failure::kSignUpPendingDeletion, 409, nullptr},
      {"the service's own code, with the erase date and without the restore token",
       [&] {
         throw sync::SyncError(pendingText, 403, "account_pending_deletion",
                               json{{"message", pendingText},
                                    {"code", "account_pending_deletion"},
                                    {"purgeAt", "2026-04-01T00:00:00Z"},
                                    {"restoreToken", "rt-1"}});
       },
       pendingText, failure::kAccountPendingDeletion, 403, json{{"purgeAt", 1775001600000}}},
      {"a full disk", [] { throw store::DatabaseError(SQLITE_FULL, "database or disk is full"); },
       "No queda espacio en el disco; no se guardó nada.", failure::kDiskFull, std::nullopt, nullptr},
      {"an I/O error, by its extended code", [] { throw store::DatabaseError(SQLITE_IOERR_WRITE, "disk I/O error"); },
       "No se pudo leer o escribir la base de datos en el disco.", failure::kIoError, std::nullopt, nullptr},
      {"a database that may not be written",
       [] { throw store::DatabaseError(SQLITE_READONLY, "attempt to write a readonly database"); },
       "No se pudo leer o escribir la base de datos en el disco.", failure::kIoError, std::nullopt, nullptr},
      {"another database fault keeps SQLite's text",
       [] { throw store::DatabaseError(SQLITE_CONSTRAINT, "UNIQUE constraint failed: spaces.id"); },
       "UNIQUE constraint failed: spaces.id", failure::kInternal, std::nullopt, nullptr},
      {"any other exception", [] { throw std::runtime_error("boom"); }, "boom", failure::kInternal, std::nullopt,
       nullptr},
      {"something that is no exception", [] { throw 42; }, "Error interno en raise", failure::kInternal, std::nullopt,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new registry for each case, so that "raise" names the handler that captured this case.
    // That command name is also what ends the text "Error interno en raise", expected when the
    // thrown thing has no text of its own.
    bridge::Registry registry;
    registry.add(
        {"raise", {}, bridge::shape::null(), bridge::Lane::Immediate, bridge::Access::Write, [&c](const json&) -> json {
           c.raise();
           return nullptr;
         }});
    expectFailure(registry.run("raise", json::object()), c.error, c.code, c.status, c.data);
    // The dispatcher works on the same registry and is declared after it, so it is destroyed
    // first.
    bridge::Dispatcher dispatcher(registry);
    expectFailure(dispatcher.call("raise", json::object()), c.error, c.code, c.status, c.data);
  }
}

// The handler would succeed with null, so a failed answer can come just from the checks made
// before it runs.
TEST(Failures, TheBridgesOwnRefusalsCarryTheirCodes) {
  bridge::Registry registry;
  registry.add({"keychain_get",
                {bridge::required("key", ArgType::Text)},
                bridge::shape::null(),
                bridge::Lane::Store,
                bridge::Access::Read,
                [](const json&) { return json(nullptr); }});
  bridge::Dispatcher dispatcher(registry);
  expectFailure(dispatcher.call("keychain_get", json::object()), "Falta el argumento «key» de keychain_get",
                failure::kInvalidArguments);
  // The number 1 is not converted to text: a wrong type is refused with the same code as a missing
  // argument.
  expectFailure(registry.run("keychain_get", {{"key", 1}}), "El argumento «key» de keychain_get debe ser un texto",
                failure::kInvalidArguments);
  // Command names are matched exactly, so another spelling of keychain_get is an unknown command.
  expectFailure(dispatcher.call("keychainGet", json::object()), "Comando desconocido: keychainGet",
                failure::kUnknownCommand);
  EXPECT_EQ(Answer::success(3).toJson(), json({{"ok", true}, {"value", 3}}));
  // Without an id pointer the serialized text has no "id" key, unlike the frames checked in
  // expectFailure.
  EXPECT_EQ(Answer::success(3).serialize(), R"({"ok":true,"value":3})");
}

// A real store whose file may not grow, or may not be written at all.
class FullDisk : public testing::WorkFixture {};

TEST_F(FullDisk, AWriteThatFindsTheDiskFullFailsWithOurTextAndStoresNothing) {
  call("listSpaces");  // opened and migrated
  const auto countSpaces = [&] { return call("listSpaces").size(); };
  const std::size_t before = countSpaces();
  // The file may not grow by a single page: the next page SQLite needs finds the disk full.
  const std::int64_t pages = store::asInt(db().queryOne("PRAGMA page_count")->values().front()).value();
  db().query("PRAGMA max_page_count = " + std::to_string(pages));

  // With SQLite's default page of 4096 bytes, 9000 characters need more than two pages, so the row
  // cannot fit in leftover space. The length itself is acceptable, as the second attempt below
  // shows.
  const json args = {{"name", std::string(9000, 'x')}};
  Answer answer = core_.dispatcher().call("createSpace", args);
  expectFailure(answer, "No queda espacio en el disco; no se guardó nada.", failure::kDiskFull);
  // The literal pins the spelling sent to the interface, which a comparison with the constant
  // alone would not.
  EXPECT_EQ(json::parse(answer.serialize())["code"], "disk_full");
  EXPECT_EQ(answer.error.find("database"), std::string::npos);  // none of SQLite's English
  EXPECT_EQ(countSpaces(), before);
  EXPECT_TRUE(events_.empty());  // nothing was announced either

  // Room again: the same call goes through, so nothing was left half done.
  db().query("PRAGMA max_page_count = 1073741823");
  EXPECT_TRUE(core_.dispatcher().call("createSpace", args).ok);
  EXPECT_EQ(countSpaces(), before + 1);
}

TEST_F(FullDisk, AWriteToADatabaseThatCannotBeWrittenFailsWithOurText) {
  // Opening may have to migrate, which writes, so it must happen before writes are forbidden.
  call("listSpaces");
  const std::size_t before = call("listSpaces").size();
  db().exec("PRAGMA query_only = 1");  // every write now fails as on a read-only file

  expectFailure(core_.dispatcher().call("createSpace", {{"name", "Casa"}}),
                "No se pudo leer o escribir la base de datos en el disco.", failure::kIoError);

  db().exec("PRAGMA query_only = 0");
  EXPECT_EQ(call("listSpaces").size(), before);
}

}  // namespace
}  // namespace pluro
