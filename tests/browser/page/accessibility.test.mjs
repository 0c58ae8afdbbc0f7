// A phone, the keyboard, screen readers and contrast: what the panes say before a run; on a phone 390 px
// wide nothing is wider than the screen, the panes stack and long lines scroll sideways; Open file and a focus
// ring on every stop by keyboard; the outcome of each run read out; the Manual link; text contrast.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import { assert_contrast, root, run_in, screenshot_path, use_browser } from "./browser.mjs";

const browser = use_browser();
const family = readFileSync(join(root, "examples/family.txt"), "utf8");
const bad = "p(X)<-q(X)\nr(X)<-q(X\n\nq(A)\na\n";

// A phone 390 px wide: before the first run the panes say what a run will show; after it, nothing is wider
// than the screen, the editor keeps a usable width, the panes stack, and the picture scrolls inside its own
// box.
test("a phone 390 px wide", async (t) => {
  const phone = await browser.open_page({ what: "phone", viewport: { width: 390, height: 844, deviceScaleFactor: 3,
                                                                     isMobile: true, hasTouch: true } });
  for (const id of ["#console", "#picture", "#output-echo", "#output-result", "#scratch", "#exit-meaning"]) {
    await t.test(`before a run, ${id} says what a run will show`, async () => {
      assert.match(await phone.$eval(id, (element) => element.textContent.trim()), /^(Run to see|Not run yet)/);
    });
  }
  await assert_contrast(phone, "before a run", ["#intro", ".hint",
    "#editor .cm-lineNumbers .cm-gutterElement", "header h1", "header label",
    "#help summary", "h2", "#echo-title", "#exit", "#console .placeholder", "#picture .placeholder",
    "#scratch .placeholder"]);
  await run_in(phone, family);
  await assert_contrast(phone, "the parts of the input", ["#editor .cm-rv-head", "#editor .cm-rv-arrow",
    "#editor .cm-rv-atom", "#editor .cm-rv-compare", "#editor .cm-rv-comma", "#editor .cm-rv-header"]);
  const layout = await phone.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const picture = document.getElementById("picture");
    return { page: document.documentElement.scrollWidth,
             editor: document.querySelector("#editor .cm-editor").getBoundingClientRect().width,
             input_bottom: box("input-side").bottom, output_top: box("output-side").top,
             picture: box("picture").right, picture_inner: picture.scrollWidth,
             picture_outer: picture.clientWidth };
  });
  assert.ok(layout.page <= 390, `the page is ${layout.page} px wide`);
  assert.ok(layout.editor >= 300, `the editor is ${layout.editor} px wide`);
  assert.ok(layout.output_top >= layout.input_bottom, `the panes stack ${JSON.stringify(layout)}`);
  assert.ok(layout.picture <= 390 && layout.picture_inner > layout.picture_outer,
            `the picture scrolls inside its box ${JSON.stringify(layout)}`);
  await phone.screenshot({ path: screenshot_path("phone.png"), fullPage: true });
  // A long line scrolls sideways inside the editor: no soft wrap, and the page stays as wide as the screen.
  await phone.evaluate((text) => (window.ruleval.page.text = text), `${"r(X)<-p(X),".repeat(30)}q(X)\n`);
  const sideways = await phone.evaluate(() => {
    const scroller = document.querySelector("#editor .cm-scroller");
    return { page: document.documentElement.scrollWidth,
             height: document.querySelector("#editor .cm-line").getBoundingClientRect().height,
             inner: scroller.scrollWidth, outer: scroller.clientWidth };
  });
  assert.ok(sideways.page <= 390 && sideways.inner > sideways.outer && sideways.height < 30,
            `a long line scrolls sideways ${JSON.stringify(sideways)}`);
  await phone.close();
});

let desk;
before(async () => {
  desk = await browser.desk_page("keyboard");
});

// Open file follows the menus in the tab order, and Enter and Space on it ask the hidden file input for the
// chooser. Whether headless Chromium then shows one varies from run to run, so the input's click is counted
// instead (the tests that open files use the input itself).
for (const key of ["Enter", "Space"]) {
  test(`keyboard: Tab after Locale reaches Open file, and ${key} opens the file chooser`, async () => {
    await desk.evaluate(() => {
      window.chooser_asked = 0;
      document.getElementById("open-file").click = () => (window.chooser_asked += 1);
    });
    await desk.focus("#locale");
    await desk.keyboard.press("Tab");
    assert.equal(await desk.evaluate(() => document.activeElement.id), "open-file-button", "Tab after Locale");
    const before_key = await desk.evaluate(() => window.chooser_asked);
    await desk.keyboard.press(key);
    const asked = await desk.waitForFunction((n) => window.chooser_asked > n, {}, before_key)
      .then(() => true, () => false);
    assert.ok(asked, `${key} on Open file opens the file chooser`);
  });
}

// Tabbing through the whole page: every stop shows a focus ring, the editor's included.
test("keyboard: every tab stop reached in order, each with a focus ring", async () => {
  await desk.click("header h1");
  const stops = [];
  for (let i = 0; i < 60; i++) {
    await desk.keyboard.press("Tab");
    const stop = await desk.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return null;
      // The editor's ring goes round its frame rather than round the text that may scroll sideways.
      const style = getComputedStyle(element.closest("#editor") || element);
      const ring = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2;
      return { name: element.id || element.tagName.toLowerCase(), ring: ring || style.boxShadow !== "none" };
    });
    if (stop === null || stops.some((seen) => seen.name === stop.name)) break;
    stops.push(stop);
  }
  const names = stops.map((stop) => stop.name);
  for (const needed of ["example", "locale", "open-file-button", "run", "summary", "source"]) {
    assert.ok(names.includes(needed), `Tab reaches ${needed} (${names.join(", ")})`);
  }
  assert.deepEqual(stops.filter((stop) => !stop.ring).map((stop) => stop.name), [], "stops without a focus ring");
  assert.ok(names.indexOf("open-file-button") < names.indexOf("source") &&
            names.indexOf("source") < names.indexOf("console"), `tab order ${names.join(", ")}`);
});

// The outcome of each run is read out: a live region says how it ended; the time stays in the status.
test("announced: the outcome region is a polite status", async () => {
  const live = await desk.$eval("#run-result", (element) =>
    `${element.getAttribute("role")} ${element.getAttribute("aria-live")}`);
  assert.equal(live, "status polite");
});
const outcomes = [
  // [what, input, announced, the output pane's title, its text, the contrast checked after it]
  ["family", family, "Finished: exit code 0, the run completed; 7 facts in the result section.",
   "#result-title", "Result section (12 lines)",
   ["exit 0", ["#exit", "#output-echo", "#output-result", "#result-title", "#scratch li"]]],
  ["one fact", "r(X)<-p(X)\n\np(A)\na\n", "Finished: exit code 0, the run completed; 1 fact in the result section.",
   "#result-title", "Result section (2 lines)", null],
  ["one line", "x\n", "Stopped: exit code 2, no fact at all after evaluation.",
   "#echo-title", "Echo of the input (1 line)", null],
  ["bad input", bad, "Stopped: exit code 4, malformed input on line 2.", null, null,
   ["exit 4", ["#exit", "#editor .cm-gutterElement.cm-rv-marked", "#editor .cm-rv-marked .cm-rv-head",
               "#editor .cm-rv-marked .cm-rv-bad", "#editor .cm-rv-note-error", "#console", "#status"]]],
  ["waiting rules", "a(X)<-b(X)\nb(X)<-a(X)\n\nc(A)\nx\n",
   "Stopped: exit code 5, rules wait for each other (or one for itself).", null, null, null],
];
for (const [what, text, announced, title_id, title, contrast] of outcomes) {
  test(`announced, ${what}`, async () => {
    await run_in(desk, text);
    assert.equal(await desk.$eval("#run-result", (element) => element.textContent), announced);
    assert.match(await desk.$eval("#status", (element) => element.textContent), /^ran in [\d,]+ ms$/, "the status");
    if (title_id) assert.equal(await desk.$eval(title_id, (element) => element.textContent), title);
    if (contrast) await assert_contrast(desk, ...contrast);
  });
}

test("manual: the link opens the guide", async () => {
  await desk.click("#manual-link");
  assert.ok(await desk.$eval("#help", (element) => element.open));
});
