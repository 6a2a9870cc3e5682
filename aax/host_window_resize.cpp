// The AAX build's editor follows the host window: the web view and the host's view container
// take the window's size as it is, without the configured limits.
#include "plugin/tavrik_corvel.h"

void TavrikCorvel::OnHostWindowResize(int width, int height) { EditorResize(width, height); }
