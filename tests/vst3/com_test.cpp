// ComObject, Ref and Query (platform/vst3/com.h) against queryInterface's contract as hosts rely
// on it: every object of the project, on the plug-in's side and the host's, is built on them.

#include <gtest/gtest.h>

#include <utility>

#include "platform/vst3/com.h"

namespace tc::vst3 {
namespace {

// Three interfaces of the test's own: a derived one whose base is answered too (as IComponent's
// IPluginBase or IPluginFactory3's IPluginFactory), and a second one at another address.
struct IBaseProbe : FUnknown {
  static constexpr TuidBytes iid = makeTuid(0x7C000001, 0, 0, 1);
  virtual int32 TC_VST3_API base() = 0;

 protected:
  ~IBaseProbe() = default;
};
struct IDerivedProbe : IBaseProbe {
  static constexpr TuidBytes iid = makeTuid(0x7C000001, 0, 0, 2);
  virtual int32 TC_VST3_API derived() = 0;

 protected:
  ~IDerivedProbe() = default;
};
struct IOtherProbe : FUnknown {
  static constexpr TuidBytes iid = makeTuid(0x7C000001, 0, 0, 3);
  virtual int32 TC_VST3_API other() = 0;

 protected:
  ~IOtherProbe() = default;
};

// An interface no probe has.
struct IUnansweredProbe : FUnknown {
  static constexpr TuidBytes iid = makeTuid(0x7C000001, 0, 0, 4);

 protected:
  ~IUnansweredProbe() = default;
};

class Probe final : public ComObject<Probe, IDerivedProbe, IOtherProbe> {
 public:
  using InheritedInterfaces = InterfaceList<IBaseProbe>;
  explicit Probe(bool& deleted) : mDeleted(deleted) {}
  int32 TC_VST3_API base() override { return 1; }
  int32 TC_VST3_API derived() override { return 2; }
  int32 TC_VST3_API other() override { return 3; }

 private:
  friend ComObject;
  ~Probe() { mDeleted = true; }
  bool& mDeleted;
};

TEST(ComObject, QueryAnswersEachInterfaceWithItsSubobjectAndCountsOneReference) {
  bool deleted = false;
  auto* probe = new Probe(deleted);
  void* const first = static_cast<IDerivedProbe*>(probe);
  void* const second = static_cast<IOtherProbe*>(probe);
  ASSERT_NE(first, second);

  struct Case {
    const char* name;
    const TuidBytes& iid;
    tresult result;
    void* answer;
  };
  const Case cases[] = {
      {"FUnknown: the first interface", FUnknown::iid, kResultOk, first},
      {"inherited by the first", IBaseProbe::iid, kResultOk, first},
      {"the first", IDerivedProbe::iid, kResultOk, first},
      {"the second", IOtherProbe::iid, kResultOk, second},
      {"unknown", IUnansweredProbe::iid, kNoInterface, nullptr},
  };
  uint32 references = 1;
  // Asked through either interface: the same answers (FUnknown is one pointer for identity).
  for (FUnknown* asked : {static_cast<FUnknown*>(static_cast<IDerivedProbe*>(probe)),
                          static_cast<FUnknown*>(static_cast<IOtherProbe*>(probe))}) {
    for (const Case& c : cases) {
      void* answer = reinterpret_cast<void*>(0x1);
      EXPECT_EQ(asked->queryInterface(c.iid.data(), &answer), c.result) << c.name;
      EXPECT_EQ(answer, c.answer) << c.name;
      references += c.answer != nullptr ? 1 : 0;
    }
  }
  // Refused arguments: nothing counted, the answer (where there is one) cleared.
  void* answer = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(probe->queryInterface(nullptr, &answer), kInvalidArgument);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(probe->queryInterface(FUnknown::iid.data(), nullptr), kInvalidArgument);

  EXPECT_EQ(probe->addRef(), references + 1);
  for (uint32 left = references; left > 0; --left) {
    EXPECT_FALSE(deleted);
    EXPECT_EQ(probe->release(), left);
  }
  EXPECT_FALSE(deleted);
  EXPECT_EQ(probe->release(), 0u);
  EXPECT_TRUE(deleted);
}

TEST(ComObject, RefHoldsOneReferenceAndQueryGivesAnEmptyRefForNoAnswer) {
  bool deleted = false;
  auto* probe = new Probe(deleted);
  {
    auto held = Ref<IDerivedProbe>::adopt(probe);  // the creator's reference
    Ref<IDerivedProbe> copy = held;
    EXPECT_EQ(probe->addRef(), 3u);
    EXPECT_EQ(probe->release(), 2u);
    Ref<IDerivedProbe> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(moved.get(), held.get());

    const Ref<IOtherProbe> other = Query<IOtherProbe>(held.get());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->other(), 3);
    EXPECT_EQ(Query<IUnansweredProbe>(held.get()), nullptr);
    EXPECT_EQ(Query<IBaseProbe>(nullptr), nullptr);
    moved.reset();
    EXPECT_EQ(moved, nullptr);
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace tc::vst3
