#include "cli/json_line.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace quenby::cli {
namespace {

// Whatever bytes a file name holds, the line parses (nlohmann's parser refuses invalid UTF-8 and
// raw control characters) and keeps every byte that is valid text.
TEST(JsonLine, AnyFileNameGivesValidJson) {
  const std::string weird =
      "a\nb\x1b"
      "c\xff"
      "d\t\"\\.nwa";
  const Failure why = MakeFailure(FailureKind::kHeader, weird, "bad header");
  const std::string line = JsonLine(weird, {"out/x.wav"}, "failed", &why);
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one object, one line";
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  nlohmann::json parsed;
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(line)) << line;
#ifndef _WIN32  // paths are UTF-8 here; on Windows they are converted from the code page
  EXPECT_EQ(parsed["input"],
            "a\nb\x1b"
            "c\xef\xbf\xbd"
            "d\t\"\\.nwa");  // 0xFF became U+FFFD
#endif
  EXPECT_EQ(parsed["outputs"], nlohmann::json::array({"out/x.wav"}));
  EXPECT_EQ(parsed["result"], "failed");
  EXPECT_EQ(parsed["reason"]["kind"], "header");
  EXPECT_TRUE(parsed["reason"]["message"].is_string());
  // The keys in reading order.
  EXPECT_LT(line.find("\"input\""), line.find("\"outputs\""));
  EXPECT_LT(line.find("\"outputs\""), line.find("\"result\""));
  EXPECT_LT(line.find("\"result\""), line.find("\"reason\""));
}

TEST(JsonLine, NoReasonIsNull) {
  const nlohmann::json parsed = nlohmann::json::parse(JsonLine("a.nwa", {}, "converted", nullptr));
  EXPECT_TRUE(parsed["reason"].is_null());
  EXPECT_EQ(parsed["outputs"], nlohmann::json::array());
}

}  // namespace
}  // namespace quenby::cli
