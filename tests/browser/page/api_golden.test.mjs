// Every golden case of tests/golden through window.ruleval.run, compared byte for byte as run_case.sh compares
// the console program's run: the console, the exit code, the output file (or its absence, or its being left
// as it was), the scratch files, further files expected or absent, the input left alone, nothing on standard
// error; and each line of the console has words among the page's explanations.
import assert from "node:assert/strict";
import { existsSync, lstatSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import { root, run_in_page, same_bytes, show, use_browser } from "./browser.mjs";

// Cases that need what the page's file map cannot express.
const SKIPPED = {
  output_path_links_to_input: "needs a symbolic link in the working directory; files are name to bytes",
  stale_fact_scratch_links_to_input: "needs a symbolic link in the working directory; files are name to bytes",
  stale_scratch_files_and_symlink: "needs a symbolic link in the working directory; files are name to bytes",
};

function files_below(directory, prefix = "", into = {}) {
  for (const name of readdirSync(directory).sort()) {
    const path = join(directory, name);
    const stat = lstatSync(path);
    if (stat.isSymbolicLink()) throw new Error(`symbolic link ${path}`);
    if (stat.isDirectory()) files_below(path, `${prefix}${name}/`, into);
    else into[prefix + name] = readFileSync(path);
  }
  return into;
}

const browser = use_browser();
let page;
before(async () => {
  page = await browser.desk_page("golden", "ready");
});

// The console lines that the page's explanations have no words for (they fall back to the neutral text).
async function unexplained_lines(stdout, code, input) {
  return page.evaluate((stdout, code, input) => {
    const explain = window.ruleval_explain;
    const text = new TextDecoder().decode(new Uint8Array(stdout));
    return explain.explain_console(text, code, input).filter((e) => e.en === explain.NEUTRAL.en).map((e) => e.text);
  }, [...stdout], code, input);
}

const golden = join(root, "tests/golden");
for (const name of readdirSync(golden).sort()) {
  const dir = join(golden, name);
  if (!lstatSync(dir).isDirectory()) continue;
  if (!existsSync(join(dir, "expected_stdout.txt")) && !existsSync(join(dir, "expected_stdout.prefix"))) continue;
  test(`golden ${name}`, { skip: SKIPPED[name] || false }, async () => {
    const has = (file) => existsSync(join(dir, file));
    const read = (file) => readFileSync(join(dir, file));
    const files = existsSync(join(dir, "setup")) ? files_below(join(dir, "setup")) : {};
    if (has("input.txt")) files["input.txt"] = read("input.txt");
    let args = ["input.txt", "output.txt"];
    if (has("args")) {
      const text = read("args").toString("utf8");
      args = text === "" ? [] : text.replace(/\n$/, "").split("\n");
    }
    const locale = has("locale") ? read("locale").toString("utf8").replace(/\n+$/, "") : "C.UTF-8";
    const output_name = has("output_name") ? read("output_name").toString("utf8").replace(/\n+$/, "") : "output.txt";
    const before_run = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, Buffer.from(v)]));
    const result = await run_in_page(page, { args, files, locale });

    if (has("expected_stdout.txt")) {
      assert.ok(same_bytes(result.stdout, read("expected_stdout.txt")), `console ${show(result.stdout)}`);
    } else {
      const prefix = read("expected_stdout.prefix");
      assert.ok(same_bytes(result.stdout.subarray(0, prefix.length), prefix), `console begins ${show(result.stdout)}`);
    }
    assert.equal(result.exitCode, Number(read("expected_exit_code").toString().trim()), "exit code");
    // The page has words for every line of the real console, none of them the neutral fallback.
    const input = has("input.txt") ? read("input.txt").toString("utf8") : "";
    assert.deepEqual(await unexplained_lines(result.stdout, result.exitCode, input), [],
                     "console lines without an explanation");
    const after = result.files;
    if (has("expected_output.txt")) {
      assert.ok(after[output_name] !== undefined && same_bytes(after[output_name], read("expected_output.txt")),
                `output file ${after[output_name] ? show(after[output_name]) : "missing"}`);
    } else if (has("expected_output.unchanged")) {
      for (const [file, bytes] of Object.entries(before_run)) {
        if (file === output_name || file.startsWith(output_name + "/")) {
          assert.ok(after[file] !== undefined && same_bytes(after[file], bytes), `${file} changed`);
        }
      }
      if (before_run[output_name] === undefined && !Object.keys(before_run).some((f) => f.startsWith(output_name + "/"))) {
        assert.equal(after[output_name], undefined, `output file ${output_name} exists`);
      }
    } else {
      assert.equal(after[output_name], undefined, `output file ${output_name} must not exist`);
    }
    for (const scratch of ["relaciok.tmp", "adatok.tmp"]) {
      if (has(`expected_${scratch}`)) {
        assert.ok(after[scratch] !== undefined && same_bytes(after[scratch], read(`expected_${scratch}`)),
                  `${scratch} ${after[scratch] ? show(after[scratch]) : "missing"}`);
      } else if (has(`expected_${scratch}.absent`)) {
        assert.equal(after[scratch], undefined, `${scratch} must not exist`);
      }
    }
    if (has("expected_files")) {
      for (const [file, bytes] of Object.entries(files_below(join(dir, "expected_files")))) {
        assert.ok(after[file] !== undefined && same_bytes(after[file], bytes), `file ${file}`);
      }
    }
    if (has("expected_absent")) {
      for (const file of read("expected_absent").toString("utf8").split("\n").filter((l) => l !== "")) {
        assert.ok(after[file] === undefined && !Object.keys(after).some((f) => f.startsWith(file + "/")),
                  `${file} must not exist`);
      }
    }
    if (has("input.txt")) {
      assert.ok(after["input.txt"] !== undefined && same_bytes(after["input.txt"], read("input.txt")), "input.txt changed");
    }
    assert.equal(result.stderr.length, 0, `standard error ${show(result.stderr)}`);
  });
}
