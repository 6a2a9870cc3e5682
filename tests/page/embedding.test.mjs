// The embedding step: inlining keeps styles and scripts meaning the same while the page becomes
// pure ASCII, nothing outside the page is referenced, and the buffer size always leaves a zero
// after the decoded page.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launchBrowser, pageFile } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { buildPage, checkPage, bufferSizeFor, cppSource } = await import(
  pathToFileURL(resolve(here, "../../page/build-page.mjs")).href);

describe("embedding step", () => {
  let dir;
  let browser;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "tc-page-embed-"));
    browser = await launchBrowser();
  });
  after(async () => {
    rmSync(dir, { recursive: true, force: true });
    await browser.close();
  });

  it("sizes the buffer above the page for every length", () => {
    for (let n = 0; n <= 9; n++) {
      const text = Buffer.alloc(n, 0x41).toString("base64");
      const size = bufferSizeFor(text);
      assert.ok(size > n, `page of ${n} bytes: buffer ${size}`);
      assert.equal(size, (text.length / 4) * 3 + (text.endsWith("=") ? 0 : 1));
    }
  });

  it("writes the text as a character array with the buffer size", () => {
    const source = cppSource("QUJD", 4);
    assert.match(source, /kEditorPageBase64\[\] = \{\n    81, 85, 74, 68,\n    0\};/);
    assert.match(source, /kEditorPageBufferSize = 4;/);
  });

  it("inlines non-ASCII styles and scripts as escapes that mean the same", async () => {
    writeFileSync(join(dir, "dot.png"), Buffer.from("89504e470d0a1a0a", "hex"));
    writeFileSync(join(dir, "a.css"), '@charset "UTF-8";\n#probe::before { content: "\u2014\u00a0x"; }\n' +
      `#img { background: url({{data:image/png:${join(dir, "dot.png")}}}); }\n/*# sourceMappingURL=a.css.map */\n`);
    writeFileSync(join(dir, "b.js"), 'var probe = "\u00e9\u20ac</script><b>";\nvar re = /[\u00e0-\u00ff]/;\n' +
      "//# sourceMappingURL=b.js.map\n");
    writeFileSync(join(dir, "t.html"), "<!DOCTYPE html>\r\n<html><head><style>\n" + `{{css:${join(dir, "a.css")}}}` +
      "\n</style></head><body><div id=\"probe\"></div><img id=\"img\" src=\"" + `{{data:image/png:${join(dir, "dot.png")}}}` +
      "\"><script>\n" + `{{js:${join(dir, "b.js")}}}` + "\n</script></body></html>");
    const html = buildPage(join(dir, "t.html"));
    assert.doesNotMatch(html, /[^\x00-\x7f]/);
    assert.doesNotMatch(html, /sourceMappingURL|@charset|\r/);
    assert.ok(html.endsWith("</html>\n"));

    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.setContent(html);
    const seen = await page.evaluate(() => ({
      probe: window.probe,
      re: window.re.test("\u00e9"),
      before: getComputedStyle(document.getElementById("probe"), "::before").content,
      image: document.getElementById("img").src.slice(0, 22),
    }));
    assert.deepEqual(seen, { probe: "\u00e9\u20ac</script><b>", re: true, before: '"\u2014\u00a0x"', image: "data:image/png;base64," });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("refuses a page that references anything outside itself or is not ASCII", () => {
    const refused = [
      '<img src="logo.png">',
      "<link rel=\"stylesheet\" href=\"http://example.invalid/x.css\">",
      "<style>@font-face { src: url(fonts/a.woff); }</style>",
      "<style>@import \"x.css\";</style>",
      '<div style="background:url(\'a.png\')"></div>',
      "<p>caf\u00e9</p>",
    ];
    for (const html of refused) assert.throws(() => checkPage(html), Error, html);
    const accepted = [
      '<img src="data:image/png;base64,AAAA"><a href="#x">x</a>',
      "<style>.a{background:url(\"data:image/svg+xml,%3csvg%3e\")}</style>",
      '<script>a.src=b; var u="http://example.invalid/"; c.href=d;</script>',
    ];
    for (const html of accepted) assert.doesNotThrow(() => checkPage(html), html);
  });

  it("left the built page self-contained", () => {
    assert.doesNotThrow(() => checkPage(readFileSync(pageFile, "ascii")));
  });
});
