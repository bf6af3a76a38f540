// The profile row: the language and the profile fields, each written alone and marked for sync.

#include "work_fixture.h"

namespace pluro::testing {
namespace {

class ProfileTest : public WorkFixture {};

// Nothing has written the row yet, so both answers are the defaults the commands give by
// themselves.
TEST_F(ProfileTest, WithoutARowTheProfileIsEmptyAndTheLanguageSpanish) {
  EXPECT_EQ(call("getProfile"), json({{"name", ""}, {"email", ""}, {"avatar", nullptr}}));
  EXPECT_EQ(call("getLanguage"), "es");
}

TEST_F(ProfileTest, LanguageAndProfileAreSeparateColumnsOfOneDirtyRow) {
  call("saveProfile", {{"name", "  Ana Ruiz "}, {"email", " ana@example.com"}, {"avatar", nullptr}});
  // Clearing the mark and moving the clock means that the 1 and the new updated_at found below can
  // only come from setLanguage.
  db().exec("UPDATE user_profile SET sync_dirty = 0");
  advance(1000);
  call("setLanguage", {{"language", "en"}});

  EXPECT_EQ(call("getLanguage"), "en");
  // The names come back trimmed, and writing the language has not touched them.
  EXPECT_EQ(call("getProfile"), json({{"name", "Ana Ruiz"}, {"email", "ana@example.com"}, {"avatar", nullptr}}));
  auto r = db().queryOne("SELECT sync_dirty, updated_at FROM user_profile WHERE id = 1");
  ASSERT_TRUE(r);
  EXPECT_EQ(integer(*r, "sync_dirty"), 1);
  EXPECT_EQ(integer(*r, "updated_at"), now());
}

TEST_F(ProfileTest, ThePhotoIsAnImageCarriedInTheRowOrNothing) {
  const std::string photo = "data:image/webp;base64,UklGRg==";
  call("saveProfile", {{"name", "Ana"}, {"email", ""}, {"avatar", photo}});
  // A web link, a data address that is not an image, and a script. Each call also carries a new
  // name, so finding "Ana" afterwards shows that a refusal saves nothing at all.
  for (const char* address : {"https://example.com/a.png", "data:text/html;base64,PGI+", "javascript:alert(1)"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(refused("saveProfile", {{"name", "Otra"}, {"email", ""}, {"avatar", address}}).empty());
    EXPECT_EQ(call("getProfile"), json({{"name", "Ana"}, {"email", ""}, {"avatar", photo}}));
  }
  call("saveProfile", {{"name", "Ana"}, {"email", ""}, {"avatar", ""}});
  EXPECT_EQ(call("getProfile")["avatar"], nullptr);
  // An empty avatar removes the photo and is stored as NULL, not as an empty text.
  EXPECT_TRUE(store::isNull(db().queryOne("SELECT avatar FROM user_profile")->get("avatar")));
}

TEST_F(ProfileTest, AnUnknownStoredLanguageReadsAsSpanishAndAnUnknownCodeIsRefused) {
  call("setLanguage", {{"language", "en"}});
  // Written past the command, which would refuse the code.
  db().exec("UPDATE user_profile SET language = 'fr'");
  EXPECT_EQ(call("getLanguage"), "es");
  EXPECT_FALSE(refused("setLanguage", {{"language", "fr"}}).empty());
  // The fallback to Spanish happens on reading: neither the read nor the refused write has changed
  // the stored "fr".
  EXPECT_EQ(store::asText(db().queryOne("SELECT language FROM user_profile")->get("language")), "fr");
}

TEST_F(ProfileTest, ThePeopleDirectoryNamesEachPersonByDisplayNameElseEmail) {
  EXPECT_EQ(call("listPeople"), json::object());
  // One person per case: a name to trim, a blank name that gives way to the email, and nothing at
  // all, which gives empty texts. Here a web link is a valid avatar, unlike in the own profile,
  // and an empty one reads as null.
  db().exec(
      "INSERT INTO people (user_id, email, display_name, avatar, seen_at) VALUES "
      "('u1', 'ana@example.com', '  Ana Ruiz ', 'https://example.com/a.png', 1), "
      "('u2', 'luis@example.com', '   ', NULL, 1), "
      "('u3', NULL, NULL, '', 1)");
  EXPECT_EQ(call("listPeople"),
            json({{"u1", {{"name", "Ana Ruiz"}, {"email", "ana@example.com"}, {"avatar", "https://example.com/a.png"}}},
                  {"u2", {{"name", "luis@example.com"}, {"email", "luis@example.com"}, {"avatar", nullptr}}},
                  {"u3", {{"name", ""}, {"email", ""}, {"avatar", nullptr}}}}));
}

}  // namespace
}  // namespace pluro::testing
