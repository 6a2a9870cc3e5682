// The UI mode's colour theme, set before anything of the page is drawn: this script runs in the
// page's head. The page starts in the theme the plug-in opened it in (the html element's
// data-ui-mode, which the plug-in's page loader writes: 0 the system's colours, 1 light, 2 dark),
// the one the editor's window already shows; the information object confirms the mode once the
// page has loaded (page-logic.js).

const kUIModeAuto = 0;
const kUIModeLight = 1;
const kUIModeDark = 2;

const kDarkSchemeQuery = "(prefers-color-scheme: dark)";

// The theme of a UI mode (a number) on the html element; any other value leaves it as it is.
function ApplyUIModeTheme(mode) {
  const html = document.documentElement;
  if (mode === kUIModeLight) {
    html.setAttribute("data-bs-theme", "light");
  } else if (mode === kUIModeDark) {
    html.setAttribute("data-bs-theme", "dark");
  } else if (mode === kUIModeAuto) {
    html.setAttribute("data-bs-theme", window.matchMedia(kDarkSchemeQuery).matches ? "dark" : "light");
  }
}

ApplyUIModeTheme(Number(document.documentElement.getAttribute("data-ui-mode")));
