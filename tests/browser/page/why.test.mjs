// Why a fact is here: a fact of the result asked about with the mouse and with the keyboard answers with the
// rule and the lines it came from, lighting those lines in the editor until an edit; a fact that is missing
// is explained by the rule's join, item by item, in English and in Hungarian.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import { assert_contrast, press_keys, root, run_in, screenshot_path, use_browser } from "./browser.mjs";

const browser = use_browser();
let why;
before(async () => {
  why = await browser.desk_page("why");
});
const lit = () => why.$$eval("#editor .cm-gutterElement.cm-rv-lit", (items) => items.map((i) => i.textContent));
const origin_text = () => why.$eval("#origin", (element) => element.textContent.replace(/\s+/g, " "));

test("why: a result fact asked about with the mouse, then the keyboard", async () => {
  await run_in(why, readFileSync(join(root, "examples/family.txt"), "utf8"));
  // Output line 15 is anna,cecil under grandparent(X,Z): derived by the rule on line 1 from input line 6 and
  // from bela,cecil on output line 20, which the rule on line 2 derived from input line 7.
  await why.click('#output-result .fact-line[data-line="15"]');
  await why.waitForSelector("#origin .origin-tree");
  const said = await origin_text();
  for (const part of ["anna,cecil (output line 15) was derived by the rule on line 1:",
                      "grandparent(X,Z)<-parent(X,Y),child(Y,Z)", "anna,bela read from input line 6",
                      "bela,cecil (output line 20) was derived by the rule on line 2:"]) {
    assert.ok(said.includes(part), `the origin says "${part}": ${said}`);
  }
  assert.ok(!said.includes("input line 7"), `the second level is still closed: ${said}`);
  assert.deepEqual(await lit(), ["1", "2", "6"], "lit lines");
  await why.click("#origin .origin-tree ul details summary");
  await why.waitForFunction(() => document.getElementById("origin").textContent.includes("input line 7"));
  assert.deepEqual(await lit(), ["1", "2", "6", "7"], "opened, lit lines");
  // The keyboard: the result pane is one tab stop, the arrow keys reach its facts, Enter asks.
  await why.focus("#output-result");
  await press_keys(why, "ArrowDown");
  await press_keys(why, "ArrowDown");
  await press_keys(why, "Enter");
  await why.waitForFunction(() => document.getElementById("origin").textContent.includes("anna,dora"));
  assert.ok((await origin_text()).includes("anna,dora (output line 16)"), `by keyboard ${await origin_text()}`);
  // An input fact listed in the result: older(X,A) derives copies; a header line is no fact.
  assert.ok(await why.$$eval('#output-result [data-line="14"].fact-line', (items) => items.length === 0),
            "a header line cannot be asked about");
  await assert_contrast(why, "why", ["#origin .origin-fact", "#origin .origin-rule",
                                     "#editor .cm-gutterElement.cm-rv-lit", "#output-result .fact-line.asked"]);
  // An edit puts the lit lines out.
  await why.focus("#source");
  await why.keyboard.type("x");
  assert.deepEqual(await lit(), [], "an edit takes the lit lines away");
});

test("why not: a missing fact told by the rule's join, item by item, in English and Hungarian", async () => {
  await run_in(why, "r(X,Z)<-p(X,Y),q(Y,Z)\n\np(A,B)\n1,2\n\nq(A,B)\n3,4\n");
  await why.click("#counts-box summary");
  const counts = await why.$eval("#rule-counts", (element) => element.textContent.replace(/\s+/g, " "));
  assert.ok(counts.includes("p(X,Y): 1 candidate, 1 partial result after it; q(Y,Z): 1 candidate, 0 partial " +
                            "results after it.") &&
            counts.includes("Nothing derived: q(Y,Z) did not match the one partial result before it"),
            `a missing fact ${counts}`);
  await why.select("#language", "hu");
  const counts_hu = await why.$eval("#rule-counts", (element) => element.textContent);
  await why.select("#language", "en");
  assert.ok(counts_hu.includes("Nincs levezetett tény"), `the counts in Hungarian ${counts_hu}`);
  await why.screenshot({ path: screenshot_path("why.png") });
});
