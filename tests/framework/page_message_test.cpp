// Messages from the page: decoding with type and bounds checks, and what the plug-in base does
// with each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/page_protocol.h"
#include "tests/framework/test_plugin.h"

namespace tc::fw {
namespace {

using testing::ChangeRecord;
using testing::EditorFixture;
using Bytes = std::vector<std::uint8_t>;

TEST(PageMessageTest, MalformedMessagesDecodeToNothing) {
  const char* const cases[] = {
      "",
      "not json",
      "[]",
      "null",
      "5",
      "{}",
      R"({"msg":5})",
      R"({"msg":"XYZ"})",
      R"({"msg":"SSMFUI","data":0})",
      R"({"msg":"SPVFUI","paramIdx":3)",
      "{\"msg\":\"SAMFUI\",\"msgTag\":1,\"data\":\"\xFF\"}",
      // SPVFUI
      R"({"msg":"SPVFUI","value":0.5})",
      R"({"msg":"SPVFUI","paramIdx":"3","value":0.5})",
      R"({"msg":"SPVFUI","paramIdx":null,"value":0.5})",
      R"({"msg":"SPVFUI","paramIdx":true,"value":0.5})",
      R"({"msg":"SPVFUI","paramIdx":1e12,"value":0.5})",
      R"({"msg":"SPVFUI","paramIdx":-3000000000,"value":0.5})",
      R"({"msg":"SPVFUI","paramIdx":3,"value":null})",
      R"({"msg":"SPVFUI","paramIdx":3,"value":"0.5"})",
      R"({"msg":"SPVFUI","paramIdx":3})",
      R"({"msg":"SPVFUI","paramIdx":3,"value":1e999})",
      // gestures
      R"({"msg":"BPCFUI"})",
      R"({"msg":"EPCFUI","paramIdx":[1]})",
      // SAMFUI
      R"({"msg":"SAMFUI","msgTag":100,"ctrlTag":-1})",
      R"({"msg":"SAMFUI","msgTag":100,"data":5})",
      R"({"msg":"SAMFUI","msgTag":100,"data":null})",
      R"({"msg":"SAMFUI","data":"RW1wdHk="})",
      R"({"msg":"SAMFUI","msgTag":"100","data":"RW1wdHk="})",
      R"({"msg":"SAMFUI","msgTag":100,"ctrlTag":"x","data":""})",
      // SMMFUI
      R"({"msg":"SMMFUI","statusByte":256,"dataByte1":0,"dataByte2":0})",
      R"({"msg":"SMMFUI","statusByte":144,"dataByte1":-1,"dataByte2":0})",
      R"({"msg":"SMMFUI","statusByte":144})",
  };
  for (const char* text : cases) EXPECT_FALSE(ParsePageMessage(text).has_value()) << text;
}

TEST(PageMessageTest, ParameterAndGestureMessages) {
  auto m = ParsePageMessage(R"({ "value" : 0.25, "paramIdx" : 3, "msg" : "SPVFUI" })");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->kind, PageMessage::Kind::kParamValue);
  EXPECT_EQ(m->paramIdx, 3);
  EXPECT_EQ(m->value, 0.25);
  EXPECT_EQ(ParsePageMessage(R"({"msg":"SPVFUI","paramIdx":3.9,"value":1})")->paramIdx, 3);
  EXPECT_EQ(ParsePageMessage(R"({"msg":"BPCFUI","paramIdx":7})")->kind, PageMessage::Kind::kBeginEdit);
  EXPECT_EQ(ParsePageMessage(R"({"msg":"EPCFUI","paramIdx":7})")->kind, PageMessage::Kind::kEndEdit);
  m = ParsePageMessage(R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":127})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->status, 144);
  EXPECT_EQ(m->data2, 127);
}

TEST(PageMessageTest, ArbitraryPayloadsDecodeIntoAZeroFilledBufferOfThreeQuartersTheTextLength) {
  const struct {
    const char* base64;
    Bytes bytes;
  } cases[] = {
      {"RW1wdHk=", {'E', 'm', 'p', 't', 'y', 0}},  // "Empty" and one zero byte
      {"YQ==", {'a', 0, 0}},                       // two "=": two zero bytes
      {"YWJj", {'a', 'b', 'c'}},                   // unpadded: exactly the data
      {"W10", {'[', ']'}},                         // unpadded, short
      {"", {}},
      {"Y", {}},
      {"YW*j", {'a', 0, 0}},  // decoding stops at the first stray character
      {"=YWJj", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"msg":"SAMFUI","msgTag":100,"ctrlTag":-1,"data":")") + c.base64 + "\"}";
    const auto m = ParsePageMessage(text);
    ASSERT_TRUE(m.has_value()) << c.base64;
    EXPECT_EQ(m->kind, PageMessage::Kind::kArbitrary);
    EXPECT_EQ(m->msgTag, 100);
    EXPECT_EQ(m->ctrlTag, -1);
    EXPECT_EQ(m->data, c.bytes) << c.base64;
  }
  EXPECT_EQ(ParsePageMessage(R"({"msg":"SAMFUI","msgTag":-99,"data":"e30="})")->ctrlTag, -1);
}

TEST(PageMessageTest, PageParameterValueIsStoredReportedAndPassedOn) {
  EditorFixture f;
  f.plugin.GetParam(testing::kLink)->Set(0);
  f.plugin.EditorMessageFromPage(R"({"msg":"SPVFUI","paramIdx":1,"value":0.7})");
  EXPECT_EQ(f.plugin.GetParam(testing::kMode)->Value(), 1.0);  // plain 1.4 rounds to 1
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"begin 1", "set 1", "end 1"}));
  EXPECT_EQ(f.host.informed.back().second, 0.7);  // the value as given
  EXPECT_EQ(f.plugin.Records(), (std::vector<ChangeRecord>{{false, 1, kUI, -1}, {true, 1, kUI, -1}}));
  EXPECT_TRUE(f.view.scripts.empty());  // the page is not echoed

  f.host.informed.clear();
  f.plugin.EditorMessageFromPage(R"({"msg":"SPVFUI","paramIdx":2,"value":5})");
  EXPECT_EQ(f.plugin.GetParam(testing::kLevel)->Value(), 18.0);
  EXPECT_EQ(f.host.informed.back().second, 1.0);
}

TEST(PageMessageTest, BadIndicesAreIgnored) {
  EditorFixture f;
  const std::vector<double> before = f.plugin.Values();
  for (const char* text :
       {R"({"msg":"SPVFUI","paramIdx":-1,"value":0.5})", R"({"msg":"SPVFUI","paramIdx":7,"value":0.5})",
        R"({"msg":"SPVFUI","paramIdx":2147483647,"value":0.5})", R"({"msg":"BPCFUI","paramIdx":99})",
        R"({"msg":"EPCFUI","paramIdx":-5})", R"({"msg":"EPCFUI","paramIdx":2})"}) {
    f.plugin.EditorMessageFromPage(text);
  }
  EXPECT_EQ(f.plugin.Values(), before);
  EXPECT_TRUE(f.plugin.Records().empty());
  EXPECT_TRUE(f.host.events.empty());
}

TEST(PageMessageTest, GesturesFrameThePageEdits) {
  EditorFixture f;
  f.plugin.EditorMessageFromPage(R"({"msg":"BPCFUI","paramIdx":3})");
  f.plugin.EditorMessageFromPage(R"({"msg":"BPCFUI","paramIdx":3})");
  f.plugin.EditorMessageFromPage(R"({"msg":"SPVFUI","paramIdx":3,"value":0.5})");
  f.plugin.EditorMessageFromPage(R"({"msg":"SPVFUI","paramIdx":3,"value":0.6})");
  f.plugin.EditorMessageFromPage(R"({"msg":"EPCFUI","paramIdx":3})");
  f.plugin.EditorMessageFromPage(R"({"msg":"EPCFUI","paramIdx":3})");
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"begin 3", "set 3", "set 3", "end 3"}));
}

TEST(PageMessageTest, ArbitraryMessagesReachThePluginAndMidiReachesTheProcessing) {
  EditorFixture f;
  f.plugin.EditorMessageFromPage(R"({"msg":"SAMFUI","msgTag":100,"ctrlTag":-1,"data":"RW1wdHk="})");
  f.plugin.EditorMessageFromPage(R"({"msg":"SAMFUI","msgTag":102,"ctrlTag":-1,"data":""})");
  ASSERT_EQ(f.plugin.editorMessages.size(), 2u);
  EXPECT_EQ(f.plugin.editorMessages[0].msgTag, 100);
  EXPECT_EQ(f.plugin.editorMessages[0].data, (Bytes{'E', 'm', 'p', 't', 'y', 0}));
  EXPECT_TRUE(f.plugin.editorMessages[1].data.empty());

  f.plugin.EditorMessageFromPage(R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":100})");
  EXPECT_TRUE(f.plugin.midi.empty());
  double buffer[4] = {};
  double* channels[2] = {buffer, buffer + 2};
  f.plugin.HostProcessBlock(channels, channels, 2);
  ASSERT_EQ(f.plugin.midi.size(), 1u);
  EXPECT_EQ(f.plugin.midi[0].status, 144);
  EXPECT_EQ(f.plugin.midi[0].data1, 60);
}

}  // namespace
}  // namespace tc::fw
