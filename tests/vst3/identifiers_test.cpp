// Interface identifiers and result codes against the published values. Each row gives the four
// words Steinberg publishes for the interface (DECLARE_CLASS_IID in the named pluginterfaces
// header; the same words appear in the generated C API, vst3_c_api.h).

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>

#include "platform/vst3/interfaces/all.h"

namespace {

using namespace tc::vst3;

struct IidCase {
  const char* name;
  TuidBytes declared;
  uint32 words[4];
};

// clang-format off
const IidCase kIidCases[] = {
    // name                           declared                                    published words                                      source header
    {"FUnknown",                      FUnknown::iid,                      {0x00000000, 0x00000000, 0xC0000000, 0x00000046}},  // base/funknown.h
    {"IPluginBase",                   IPluginBase::iid,                   {0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625}},  // base/ipluginbase.h
    {"IPluginFactory",                IPluginFactory::iid,                {0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F}},  // base/ipluginbase.h
    {"IPluginFactory2",               IPluginFactory2::iid,               {0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB}},  // base/ipluginbase.h
    {"IPluginFactory3",               IPluginFactory3::iid,               {0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931}},  // base/ipluginbase.h
    {"IBStream",                      IBStream::iid,                      {0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B}},  // base/ibstream.h
    {"IComponent",                    IComponent::iid,                    {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802}},  // vst/ivstcomponent.h
    {"IAudioProcessor",               IAudioProcessor::iid,               {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}},  // vst/ivstaudioprocessor.h
    {"IProcessContextRequirements",   IProcessContextRequirements::iid,   {0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0}},  // vst/ivstaudioprocessor.h
    {"IEditController",               IEditController::iid,               {0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E}},  // vst/ivsteditcontroller.h
    {"IEditController2",              IEditController2::iid,              {0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038}},  // vst/ivsteditcontroller.h
    {"IComponentHandler",             IComponentHandler::iid,             {0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6}},  // vst/ivsteditcontroller.h
    {"IConnectionPoint",              IConnectionPoint::iid,              {0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1}},  // vst/ivstmessage.h
    {"IMessage",                      IMessage::iid,                      {0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613}},  // vst/ivstmessage.h
    {"IAttributeList",                IAttributeList::iid,                {0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4}},  // vst/ivstattributes.h
    {"IParameterChanges",             IParameterChanges::iid,             {0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D}},  // vst/ivstparameterchanges.h
    {"IParamValueQueue",              IParamValueQueue::iid,              {0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA}},  // vst/ivstparameterchanges.h
    {"IEventList",                    IEventList::iid,                    {0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44}},  // vst/ivstevents.h
    {"ChannelContext::IInfoListener", ChannelContext::IInfoListener::iid, {0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0}},  // vst/ivstchannelcontextinfo.h
    {"IHostApplication",              IHostApplication::iid,              {0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5}},  // vst/ivsthostapplication.h
    {"IPlugView",                     IPlugView::iid,                     {0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29}},  // gui/iplugview.h
    {"IPlugFrame",                    IPlugFrame::iid,                    {0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3}},  // gui/iplugview.h
    {"IPlugViewContentScaleSupport",  IPlugViewContentScaleSupport::iid,  {0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F}},  // gui/iplugviewcontentscalesupport.h
    {"Linux::IEventHandler",          Linux::IEventHandler::iid,          {0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983}},  // gui/iplugview.h
    {"Linux::ITimerHandler",          Linux::ITimerHandler::iid,          {0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9}},  // gui/iplugview.h
    {"Linux::IRunLoop",               Linux::IRunLoop::iid,               {0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389}},  // gui/iplugview.h
};
// clang-format on

uint8 byteAt(const TuidBytes& tuid, std::size_t index) { return static_cast<uint8>(tuid[index]); }

#if defined(_WIN32)
// On Windows the 16 bytes are the in-memory COM GUID of the four words (the layout is checked
// below, and against the system's own IID_IUnknown in tests/windows).
TEST(Vst3Identifiers, DeclaredBytesAreTheComGuidOfThePublishedWords) {
  for (const IidCase& c : kIidCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.declared, makeTuid(c.words[0], c.words[1], c.words[2], c.words[3], TuidByteOrder::kComGuid));
  }
}
#else
// On Linux the 16 bytes are the four words written out most significant byte first.
TEST(Vst3Identifiers, DeclaredBytesAreThePublishedWordsMostSignificantByteFirst) {
  for (const IidCase& c : kIidCases) {
    SCOPED_TRACE(c.name);
    for (std::size_t word = 0; word < 4; ++word) {
      for (std::size_t k = 0; k < 4; ++k) {
        const auto expected = static_cast<uint8>(c.words[word] >> (24 - 8 * k));
        EXPECT_EQ(byteAt(c.declared, 4 * word + k), expected) << "byte " << 4 * word + k;
      }
    }
  }
}
#endif

// A COM GUID as Windows lays it out in memory: Data1, Data2, Data3 little-endian, Data4 as bytes.
struct ComGuid {
  uint32 data1;
  uint16 data2;
  uint16 data3;
  uint8 data4[8];
};
static_assert(sizeof(ComGuid) == 16);
static_assert(std::endian::native == std::endian::little, "the GUID reading below assumes x86");

// On Windows the identifier is COM-compatible: its 16 bytes are the GUID whose text form is
// {word1-upper16(word2)-lower16(word2)-word3 word4}, so reading them as a GUID gives the words back.
TEST(Vst3Identifiers, WindowsOrderIsTheInMemoryComGuidOfTheWords) {
  for (const IidCase& c : kIidCases) {
    SCOPED_TRACE(c.name);
    const TuidBytes windows = makeTuid(c.words[0], c.words[1], c.words[2], c.words[3], TuidByteOrder::kComGuid);
    ComGuid guid;
    std::memcpy(&guid, windows.data(), sizeof guid);
    EXPECT_EQ(guid.data1, c.words[0]);
    EXPECT_EQ(guid.data2, c.words[1] >> 16);
    EXPECT_EQ(guid.data3, c.words[1] & 0xFFFF);
    for (std::size_t k = 0; k < 8; ++k) {
      const uint32 word = c.words[2 + k / 4];
      EXPECT_EQ(guid.data4[k], static_cast<uint8>(word >> (24 - 8 * (k % 4)))) << k;
    }
  }
}

// Literal byte vectors, written out by hand from the rule above, including a class identifier
// whose second word has a zero high byte and whose last two words are four-character codes.
TEST(Vst3Identifiers, KnownByteVectorsInBothOrders) {
  struct Vector {
    const char* name;
    uint32 words[4];
    TuidByteOrder order;
    uint8 bytes[16];
  };
  // clang-format off
    const Vector vectors[] = {
        {"IAudioProcessor, Windows", {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}, TuidByteOrder::kComGuid,
         {0x99, 0x3F, 0x04, 0x42, 0xDA, 0xB7, 0x3C, 0x45, 0xA5, 0x69, 0xE7, 0x9D, 0x9A, 0xAE, 0xC3, 0x3D}},
        {"IAudioProcessor, Linux", {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}, TuidByteOrder::kWordsBigEndian,
         {0x42, 0x04, 0x3F, 0x99, 0xB7, 0xDA, 0x45, 0x3C, 0xA5, 0x69, 0xE7, 0x9D, 0x9A, 0xAE, 0xC3, 0x3D}},
        {"class F2AEE70D 00DE4F4E 'Tvrk' 'kP3x', Windows", {0xF2AEE70D, 0x00DE4F4E, 0x5476726B, 0x6B503378}, TuidByteOrder::kComGuid,
         {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F, 'T', 'v', 'r', 'k', 'k', 'P', '3', 'x'}},
        {"class F2AEE70D 00DE4F4E 'Tvrk' 'kP3x', Linux", {0xF2AEE70D, 0x00DE4F4E, 0x5476726B, 0x6B503378}, TuidByteOrder::kWordsBigEndian,
         {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 'v', 'r', 'k', 'k', 'P', '3', 'x'}},
    };
  // clang-format on
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    const TuidBytes tuid = makeTuid(v.words[0], v.words[1], v.words[2], v.words[3], v.order);
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(byteAt(tuid, i), v.bytes[i]) << "byte " << i;
    }
  }
}

#if defined(_WIN32)
TEST(Vst3Identifiers, PlatformOrderIsTheComGuidOnWindows) {
  EXPECT_EQ(kPlatformTuidByteOrder, TuidByteOrder::kComGuid);
  EXPECT_EQ(makeTuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D), IAudioProcessor::iid);
}
#else
TEST(Vst3Identifiers, PlatformOrderIsBigEndianWordsOffWindows) {
  EXPECT_EQ(kPlatformTuidByteOrder, TuidByteOrder::kWordsBigEndian);
  EXPECT_EQ(makeTuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D), IAudioProcessor::iid);
}
#endif

TEST(Vst3Identifiers, NoTwoInterfacesShareAnIdentifier) {
  std::set<TuidBytes> seen;
  for (const IidCase& c : kIidCases) {
    EXPECT_TRUE(seen.insert(c.declared).second) << c.name;
  }
}

// Result codes: the POSIX set of funknown.h, and the Windows set, which are the HRESULTs of the
// named winerror.h codes.
TEST(Vst3ResultCodes, BothSetsMatchThePublishedValues) {
  struct Row {
    const char* name;
    tresult posix;
    tresult com;
    tresult posixExpected;
    uint32 comExpected;
  };
  const ResultCodeSet& p = kPosixResultCodes;
  const ResultCodeSet& w = kComResultCodes;
  // clang-format off
    const Row rows[] = {
        {"kNoInterface",     p.noInterface,     w.noInterface,     -1, 0x80004002u},  // E_NOINTERFACE
        {"kResultOk",        p.resultOk,        w.resultOk,         0, 0x00000000u},  // S_OK
        {"kResultTrue",      p.resultTrue,      w.resultTrue,       0, 0x00000000u},  // S_OK
        {"kResultFalse",     p.resultFalse,     w.resultFalse,      1, 0x00000001u},  // S_FALSE
        {"kInvalidArgument", p.invalidArgument, w.invalidArgument,  2, 0x80070057u},  // E_INVALIDARG
        {"kNotImplemented",  p.notImplemented,  w.notImplemented,   3, 0x80004001u},  // E_NOTIMPL
        {"kInternalError",   p.internalError,   w.internalError,    4, 0x80004005u},  // E_FAIL
        {"kNotInitialized",  p.notInitialized,  w.notInitialized,   5, 0x8000FFFFu},  // E_UNEXPECTED
        {"kOutOfMemory",     p.outOfMemory,     w.outOfMemory,      6, 0x8007000Eu},  // E_OUTOFMEMORY
    };
  // clang-format on
  for (const Row& r : rows) {
    EXPECT_EQ(r.posix, r.posixExpected) << r.name;
    EXPECT_EQ(static_cast<uint32>(r.com), r.comExpected) << r.name;
  }
}

// Windows uses the COM set; tests/windows checks it against the system's winerror.h.
#if !defined(_WIN32)
TEST(Vst3ResultCodes, LinuxUsesThePosixSet) {
  EXPECT_EQ(kNoInterface, -1);
  EXPECT_EQ(kResultOk, 0);
  EXPECT_EQ(kResultFalse, 1);
  EXPECT_EQ(kInvalidArgument, 2);
  EXPECT_EQ(kNotImplemented, 3);
  EXPECT_EQ(kInternalError, 4);
  EXPECT_EQ(kNotInitialized, 5);
  EXPECT_EQ(kOutOfMemory, 6);
}
#endif

}  // namespace
