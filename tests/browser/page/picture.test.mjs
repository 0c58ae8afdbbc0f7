// The picture of the rules: the order in which the rules ran, for an example; for exit 5, rules on a cycle
// told from rules that only wait on one (state, tag, legend, the picture's description, the cycle's lines
// marked in the editor until an edit); arcs over the same rows kept apart; a long rule wrapped in its box.
import assert from "node:assert/strict";
import { before, test } from "node:test";
import {
  arrows_of, DESK, marked_lines, marked_numbers, pane, picture_state, press_run, run_typed, screenshot_path,
  use_browser,
} from "./browser.mjs";

const browser = use_browser();
let page;
before(async () => {
  page = await browser.desk_page("picture");
});

test("picture of family: the rules numbered in the order they ran", async () => {
  await page.select("#example", "family.txt");
  await press_run(page, "click");
  // grandparent waits for child (head 2 is in its body), so line 2 runs first, then line 1, then line 3.
  const boxes = await picture_state(page);
  assert.deepEqual(boxes.map((b) => b.order), ["2", "1", "3"], "numbers");
  assert.ok(boxes.every((b) => b.state === "evaluated"), `every rule evaluated ${JSON.stringify(boxes)}`);
  assert.deepEqual(await arrows_of(page), ["1->2"], "arrows");
  await (await page.$("#picture")).screenshot({ path: screenshot_path("picture_family.png") });
  // The README's picture of the page: a result and its picture of the rules.
  await page.setViewport({ width: 1180, height: 640 });
  await page.screenshot({ path: screenshot_path("readme_playground.png") });
  await page.setViewport(DESK);
});

test("picture of staff: both rules in a cycle, drawn red", async () => {
  await page.select("#example", "staff.txt");
  await press_run(page, "click");
  const boxes = await picture_state(page);
  assert.ok(boxes.length === 2 && boxes.every((b) => b.state === "in-cycle" && b.order === ""),
            `both rules in a cycle ${JSON.stringify(boxes)}`);
  assert.ok(boxes.every((b) => b.fill === "rgb(255, 225, 225)"), `cycle rules drawn red ${JSON.stringify(boxes)}`);
  const arrows = await page.$$eval("#picture path.arrow",
                                   (ps) => ps.map((p) => `${p.dataset.from}->${p.dataset.to}:${p.getAttribute("class")}`));
  assert.deepEqual(arrows.sort(), ["1->2:arrow cycle", "2->1:arrow cycle"], "arrows");
  await (await page.$("#picture")).screenshot({ path: screenshot_path("picture_staff_waiting.png") });
});

// Rules on a cycle told from rules that only wait on one; the legend; the cycle's lines marked.
const cycles = [
  { what: "two rules waiting for each other",
    text: "a(X)<-b(X)\nb(X)<-a(X)\nc(X)<-a(X)\nd(X)<-e(X)\n\ne(X)\nx\n",
    states: ["in-cycle", "in-cycle", "waits-on-cycle", "evaluated"] },
  { what: "a rule waiting for itself, a chain waiting on it",
    text: "p(X)<-p(X),q(X)\nr(X)<-p(X)\ns(X)<-r(X)\n\nq(X)\nx\n",
    states: ["in-cycle", "waits-on-cycle", "waits-on-cycle"] },
];
for (const { what, text, states } of cycles) {
  test(`cycle: ${what}`, async () => {
    await run_typed(page, text);
    assert.equal(await pane(page, "#exit-code"), "Exit code 5:");
    const boxes = await picture_state(page);
    assert.deepEqual(boxes.map((b) => b.state), states, `states ${JSON.stringify(boxes)}`);
    const tags = await page.$$eval("#picture g.rule", (gs) => gs.map((g) => g.querySelector(".tag")?.textContent || ""));
    const tag_of = { "in-cycle": "cycle", "waits-on-cycle": "waits" };
    assert.deepEqual(tags, states.map((state) => tag_of[state] || ""), "tags");
    const legend = await page.$$eval("#picture .legend li", (items) => items.map((i) => i.dataset.state));
    assert.ok(states.every((state) => legend.includes(state)), `legend ${JSON.stringify(legend)}`);
    const cycle_lines = states.flatMap((state, i) => (state === "in-cycle" ? [String(i + 1)] : []));
    const waits_lines = states.flatMap((state, i) => (state === "waits-on-cycle" ? [i + 1] : []));
    // The picture's accessible description names the lines of each kind.
    const summary = await page.$eval("#picture svg",
      (svg) => document.getElementById(svg.getAttribute("aria-describedby"))?.textContent);
    const lines = (list) => `line${list.length > 1 ? "s" : ""} ${list.join(", ")}.`;
    assert.ok(summary && summary.includes(`In a cycle: the rules of ${lines(cycle_lines)}`) &&
              summary.includes(`Waiting on a cycle: the rules of ${lines(waits_lines)}`), `description ${summary}`);
    assert.deepEqual(await marked_numbers(page), cycle_lines, "gutter marks");
    const marks = await marked_lines(page);
    const texts = cycle_lines.map((line) => text.split("\n")[Number(line) - 1]);
    assert.ok(JSON.stringify(marks.map((m) => m.text)) === JSON.stringify(texts) &&
              marks.every((m) => m.background === "rgb(255, 214, 214)"), `line marks ${JSON.stringify(marks)}`);
  });
}

test("cycle: editing the text takes the marks away", async () => {
  await run_typed(page, cycles[1].text);
  await (await page.$("#picture")).screenshot({ path: screenshot_path("picture_cycle_waits.png") });
  assert.ok((await marked_lines(page)).length > 0, "the cycle's lines are marked before the edit");
  await page.type("#source", " ");
  const left = (await marked_lines(page)).length;
  assert.ok(left === 0 && (await marked_numbers(page)).length === 0, `edited after a cycle: ${left} line marks left`);
});

test("arcs over the same rows keep apart; a long rule wraps inside its box", async () => {
  const long_rule = `long(X)<-${Array(40).fill("base(X)").join(",")}`;
  await run_typed(page, ["top(X)<-m1(X),m2(X),m3(X)", "m1(X)<-base(X)", "m2(X)<-base(X)", "m3(X)<-base(X)",
                         "base(X)<-f(X)", "other(X)<-m1(X),m3(X),base(X)", long_rule, "", "f(X)", "x", ""].join("\n"));
  assert.equal(await pane(page, "#exit-code"), "Exit code 0:");
  // Every arc is "M x,y1 H lane V y2 H x": out of a box, along its lane, into a box.
  const paths = await page.$$eval("#picture path.arrow", (ps) => ps.map((p) => p.getAttribute("d")));
  const number = "(-?[\\d.]+)";
  const shape = new RegExp(`^M${number},${number} H${number} V${number} H${number}$`);
  const arcs = paths.map((d) => shape.exec(d)).filter(Boolean).map((m) => m.slice(1).map(Number))
    .map(([x1, y1, lane, y2]) => ({ x1, y1, lane, y2 }));
  assert.ok(paths.length >= 6 && arcs.length === paths.length, `shapes ${JSON.stringify(paths)}`);
  const above = (a, b) => Math.max(a.y1, a.y2) + 0.5 < Math.min(b.y1, b.y2);
  const apart = (a, b) => above(a, b) || above(b, a);
  const clashes = [];
  arcs.forEach((a, i) => arcs.slice(i + 1).forEach((b, j) => {
    if (Math.abs(a.lane - b.lane) < 0.5 && !apart(a, b)) clashes.push(`lanes of ${paths[i]} and ${paths[i + 1 + j]}`);
  }));
  const ends = arcs.flatMap((a) => [a.y1, a.y2]).sort((a, b) => a - b);
  ends.forEach((y, i) => i > 0 && y - ends[i - 1] < 0.5 && clashes.push(`two arc ends at y ${y}`));
  assert.deepEqual(clashes, [], "overlapping arcs");
  const spills = await page.$$eval("#picture g.rule", (gs) => gs.map((g) => {
    const box = g.querySelector("rect").getBBox();
    const text = g.querySelector("text.rule-text").getBBox();
    return { line: g.dataset.line, rows: g.querySelectorAll("text.rule-text tspan").length,
             inside: text.x >= box.x && text.y >= box.y && text.x + text.width <= box.x + box.width &&
                     text.y + text.height <= box.y + box.height };
  }));
  assert.ok(spills.every((s) => s.inside), `rule text outside its box ${JSON.stringify(spills)}`);
  assert.ok(spills[6].rows > 3 && spills.slice(0, 6).every((s) => s.rows === 1), `long rule: wrapped ${JSON.stringify(spills)}`);
  const long_text = await page.$$eval("#picture g.rule[data-line='7'] tspan", (ts) => ts.map((t) => t.textContent));
  assert.ok(long_text.slice(0, -1).every((row) => row.endsWith(",")) && long_text.join("") === `line 7: ${long_rule}`,
            `long rule: breaks after commas ${JSON.stringify(long_text)}`);
  await (await page.$("#picture")).screenshot({ path: screenshot_path("picture_arcs_wrap.png") });
});
