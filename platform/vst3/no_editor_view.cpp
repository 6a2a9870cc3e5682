// A build without a web view: no editor view, and the host offers its own generic controls.
#include "platform/vst3/editor_view.h"

namespace tc::vst3 {

EditorView* createEditorView(EditorViewSetup /*setup*/) { return nullptr; }

}  // namespace tc::vst3
