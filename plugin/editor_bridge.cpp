// The plug-in's side of the editor page: start-up data when the page opens, the live curves of
// the 60 ms timer, page messages and user preset files. Placeholders until the page bridge lands.
#include "plugin/tavrik_corvel.h"

void TavrikCorvel::OnEditorOpen() {}

void TavrikCorvel::OnEditorClose() {}

void TavrikCorvel::OnPeriodicTick() {}

bool TavrikCorvel::OnEditorMessage(int /*msgTag*/, int /*ctrlTag*/, int /*dataSize*/, const void* /*data*/) {
  return false;
}

void TavrikCorvel::LoadEditorPage() {}
