// OnHostWindowResize through the AAX effect object: the web view and the host's view container
// follow the window, unclamped, once per new size, and a host that reports the size back from
// inside the container call does not make it recurse.
#include <memory>
#include <utility>
#include <vector>

#include "aax/describe.h"
#include "platform/aax/plugin_effect.h"
#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

class SizeRecordingWebView : public fw::IWebView {
 public:
  void EvaluateJavaScript(std::string_view) override {}
  void LoadHTML(std::string_view) override {}
  void Resize(int width, int height) override { sizes.emplace_back(width, height); }
  std::vector<std::pair<int, int>> sizes;
};

// A view container; with `echo` set it reports every new size straight back to the effect, as a
// host that resizes its window synchronously does.
class RecordingViewContainer : public AAX_IViewContainer {
 public:
  AAX_Result SetViewSize(int width, int height) override {
    sizes.emplace_back(width, height);
    if (sizes.size() > 8) return AAX_SUCCESS;  // a recursion stops here, and fails the test
    if (echo != nullptr) echo->HostWindowResized(width, height);
    return AAX_SUCCESS;
  }
  aax::AAXPluginEffect* echo = nullptr;
  std::vector<std::pair<int, int>> sizes;
};

struct ResizeFixture {
  ResizeFixture() {
    effect.reset(static_cast<aax::AAXPluginEffect*>(CreateAAXEffectParameters()));
    effect->SetViewContainer(&container);
    effect->Plugin().EditorAttach(&view);
  }
  ~ResizeFixture() { effect->Plugin().EditorDetach(); }
  TempDataHome home;
  SizeRecordingWebView view;
  RecordingViewContainer container;
  std::unique_ptr<aax::AAXPluginEffect> effect;
};

using Sizes = std::vector<std::pair<int, int>>;

TEST(HostWindowResizeTest, WebViewAndContainerFollowTheWindowUnclamped) {
  ResizeFixture f;
  // Below 540 x 360 and above 2160 x 1440 pass through as they are.
  const Sizes sizes = {{800, 600}, {200, 100}, {3000, 2000}};
  for (const auto& [w, h] : sizes) f.effect->HostWindowResized(w, h);
  EXPECT_EQ(f.view.sizes, sizes);
  EXPECT_EQ(f.container.sizes, sizes);
  EXPECT_EQ(f.effect->Plugin().GetEditorWidth(), 3000);
  EXPECT_EQ(f.effect->Plugin().GetEditorHeight(), 2000);
}

TEST(HostWindowResizeTest, TheSameSizeTwiceReachesTheContainerOnce) {
  ResizeFixture f;
  f.effect->HostWindowResized(900, 600);
  f.effect->HostWindowResized(900, 600);
  EXPECT_EQ(f.container.sizes, (Sizes{{900, 600}}));
  EXPECT_EQ(f.view.sizes, (Sizes{{900, 600}, {900, 600}}));
  // The default size is the one recorded at the start: no container call for it.
  f.effect->HostWindowResized(1080, 720);
  EXPECT_EQ(f.container.sizes, (Sizes{{900, 600}, {1080, 720}}));
}

TEST(HostWindowResizeTest, ASynchronousReportFromTheHostDoesNotRecurse) {
  ResizeFixture f;
  f.container.echo = f.effect.get();
  f.effect->HostWindowResized(700, 500);
  EXPECT_EQ(f.container.sizes, (Sizes{{700, 500}}));
  EXPECT_EQ(f.view.sizes, (Sizes{{700, 500}}));
  // The page's resize request goes the same way.
  f.effect->Plugin().EditorResize(640, 480);
  EXPECT_EQ(f.container.sizes, (Sizes{{700, 500}, {640, 480}}));
  EXPECT_EQ(f.effect->Plugin().GetEditorWidth(), 640);
}

TEST(HostWindowResizeTest, WithoutAContainerOnlyTheWebViewFollows) {
  ResizeFixture f;
  f.effect->SetViewContainer(nullptr);
  f.effect->HostWindowResized(700, 500);
  EXPECT_EQ(f.view.sizes, (Sizes{{700, 500}}));
  EXPECT_EQ(f.effect->Plugin().GetEditorWidth(), 700);
}

}  // namespace
}  // namespace tc::plugintest
