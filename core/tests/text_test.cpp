#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/text.h"

using json = nlohmann::json;

namespace {

// The trimming cases, kept beside the other shared tables. Cases that hold malformed UTF-8
// cannot be JSON strings, so they give their bytes in hexadecimal instead.
json trimCases() {
  const auto file = std::filesystem::path(PLURO_TESTDATA_DIR) / "trim.json";
  std::ifstream in(file);
  EXPECT_TRUE(in.good()) << file;
  return json::parse(in);
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string member(const json& c, const char* text, const char* hex) {
  return c.contains(text) ? c[text].get<std::string>() : fromHex(c[hex].get<std::string>());
}

}  // namespace

TEST(Trim, RemovesTheWhiteSpaceOfTheInterfacesTrimAndNothingElse) {
  const json cases = trimCases();
  ASSERT_GT(cases.size(), 0u);
  for (const auto& c : cases) {
    EXPECT_EQ(pluro::base::trim(member(c, "input", "inputHex")), member(c, "trimmed", "trimmedHex")) << c["name"];
  }
}
