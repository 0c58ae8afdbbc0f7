// The page's language: the switch changes the page's texts, the explanations, the editor's words and the
// picture, never the program's own lines; the choice survives a reload; a switch back restores English; with
// no choice made, the browser's languages pick.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import { assert_contrast, page_url, root, run_in, started, use_browser } from "./browser.mjs";

const browser = use_browser();
let desk;
before(async () => {
  desk = await browser.desk_page("language");
});

test("the language switch: Hungarian texts and explanations, the program's lines kept, kept across a reload, " +
     "English again", async () => {
  await run_in(desk, "p(X)<-q(X)\nr(X)<-q(X\n\nq(A)\na\n");
  const english = await desk.evaluate(() => ({
    exit: document.getElementById("exit-code").textContent,
    explanation: document.querySelector("#console .explanation").textContent,
    program: document.querySelector("#console .program-line").textContent }));
  await desk.select("#language", "hu");
  const switched = await desk.evaluate(() => ({
    lang: document.documentElement.lang,
    exit: document.getElementById("exit-code").textContent,
    run: document.getElementById("run").textContent,
    help: document.querySelector("#help summary").textContent,
    explanation: document.querySelector("#console .explanation").textContent,
    program: document.querySelector("#console .program-line").textContent,
    picture: document.getElementById("picture").textContent,
    editor: document.getElementById("source").getAttribute("aria-label"),
    note: document.querySelector("#editor .cm-rv-note-error").textContent }));
  assert.ok(switched.lang === "hu" && switched.exit === "Kilépési kód 4:" && switched.run === "Futtatás" &&
            switched.help === "Hogyan működik?", `after the switch ${JSON.stringify(switched)}`);
  assert.ok(switched.editor.startsWith("Bemeneti fájl") && switched.note.includes(switched.explanation),
            `the editor after the switch ${JSON.stringify(switched)}`);
  assert.ok(switched.explanation !== english.explanation && switched.program === english.program,
            `the console after the switch ${JSON.stringify([english, switched])}`);
  await desk.reload();
  await started(desk);
  const reloaded = await desk.evaluate(() => [document.documentElement.lang,
    document.getElementById("language").value, document.getElementById("run").textContent]);
  assert.deepEqual(reloaded, ["hu", "hu", "Futtatás"], "after a reload");
  await run_in(desk, readFileSync(join(root, "examples/family.txt"), "utf8"));
  const said_hu = await desk.$eval("#run-result", (element) => element.textContent);
  assert.ok(said_hu.startsWith("Kész"), `announced in Hungarian: ${said_hu}`);
  const legend_hu = await desk.$eval("#picture .legend", (element) => element.textContent);
  assert.ok(legend_hu.includes("kiértékelve"), `the picture's legend ${legend_hu}`);
  await assert_contrast(desk, "explanations", ["#console .explanation.listing", "#console .program-line"]);
  await desk.select("#language", "en");
  const back = await desk.evaluate(() => [document.documentElement.lang,
    document.getElementById("exit-code").textContent, document.getElementById("status").textContent,
    document.querySelector("#picture .legend").textContent]);
  assert.ok(back[0] === "en" && back[1] === "Exit code 0:" && /^ran in [\d,]+ ms$/.test(back[2]) &&
            back[3].includes("evaluated"), `back to English ${JSON.stringify(back)}`);
});

// With no choice made on the page, the browser's languages pick: Hungarian first means Hungarian.
test("no choice made: Hungarian first among the browser's languages means Hungarian", async () => {
  const magyar = await browser.new_page("magyar");
  await magyar.evaluateOnNewDocument(() => {
    Object.defineProperty(navigator, "languages", { get: () => ["hu-HU", "en-US"] });
    window.localStorage.removeItem("ruleval.page.language");
  });
  await magyar.goto(page_url);
  await started(magyar);
  const picked = await magyar.evaluate(() => [document.documentElement.lang,
    document.getElementById("exit-meaning").textContent.trim()]);
  assert.ok(picked[0] === "hu" && picked[1].startsWith("Még nem futott"), `picked ${JSON.stringify(picked)}`);
  await magyar.close();
});
