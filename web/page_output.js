// The output file's panes: its first lines as the worker took them, each line of the result section that
// shows a fact ready to be asked about, and the texts of any of its lines fetched from the whole file.

import { say } from "./page_words.js";

// Draws a part of the output file into `element`: its first lines, as the worker took them (`bytes`), and
// how many more there are (`rest`). With `first_line`, each line is a span of its own that knows its line
// number in the whole file, and the lines that show a fact (by `is_fact`, given the line's number) can be
// asked where they came from.
export function draw_text(element, { bytes, rest }, { first_line = 0, is_fact = null } = {}) {
  const text = new TextDecoder().decode(bytes).replace(/\r\n/g, "\n");
  const more = rest > 0 ? `${say("more_lines", { rest })}\n` : "";
  if (first_line === 0) {
    element.textContent = text + more;
    return;
  }
  element.textContent = "";
  const lines = text.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  lines.forEach((line, index) => {
    const span = document.createElement("span");
    const number = first_line + index;
    span.dataset.line = number;
    span.textContent = `${line}\n`;
    if (is_fact(number)) {
      span.className = "fact-line";
      span.tabIndex = -1;
    }
    element.append(span);
  });
  if (!text.endsWith("\n") && element.lastChild) {
    element.lastChild.textContent = element.lastChild.textContent.slice(0, -1);
  }
  if (more !== "") element.append(more);
}

// Which lines of a result section's first lines (`bytes`, as drawn) show a fact: in each block up to an
// empty line, those after its header.
export function result_fact_lines(bytes, first_line) {
  const facts = new Set();
  let at_head = true;
  let start = 0;
  let number = first_line;
  for (let i = 0; i <= bytes.length; i++) {
    if (i < bytes.length && bytes[i] !== 10) continue;
    if (i === bytes.length && i === start) break;
    const empty = i === start || (i === start + 1 && bytes[start] === 13);
    if (empty) at_head = true;
    else if (at_head) at_head = false;
    else facts.add(number);
    number++;
    start = i + 1;
  }
  return (line) => facts.has(line);
}

// The texts of lines of the output file (`output`, a promise of its Blob), fetched as they are asked for:
// each fetch reads the file once, in the pieces its stream gives (no long task), keeping only the lines
// asked for. The echo's line L is the input's line L as the program read it.
export function output_lines(output) {
  const known = new Map();
  const decoder = new TextDecoder();
  return {
    text: (line) => known.get(line) ?? "",
    async fetch(lines) {
      const wanted = new Set(lines.filter((line) => line > 0 && !known.has(line)));
      if (wanted.size === 0) return;
      const last = Math.max(...wanted);
      const reader = (await output).stream().getReader();
      let line = 1;
      let parts = [];
      const end_line = () => {
        if (wanted.has(line)) {
          const bytes = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
          parts.reduce((offset, part) => (bytes.set(part, offset), offset + part.length), 0);
          known.set(line, decoder.decode(bytes).replace(/\r$/, ""));
        }
        parts = [];
        line++;
      };
      reading: for (;;) {
        const { done, value } = await reader.read();
        if (done) {
          if (parts.length > 0) end_line();
          break;
        }
        for (let start = 0; ;) {
          const at = value.indexOf(10, start);
          if (wanted.has(line)) parts.push(value.subarray(start, at < 0 ? value.length : at));
          if (at < 0) break;
          end_line();
          if (line > last) break reading;
          start = at + 1;
        }
      }
      reader.cancel();
    },
  };
}
