// Files opened or dropped on the page: a small plain UTF-8 file loads into the editor; any other (and a
// share link's input too large for the editor) runs as opened, byte for byte, while the editor shows a
// read-only preview of its first lines and a banner says what it is, its lines counted in a worker.

import { EXPLAINED_INPUT } from "./page_limits.js";
import { editor, editor_text, load_text, mark_line, open_as_file, opened_file, put_editor_text }
  from "./page_input.js";
import { first_lines } from "./page_lines.js";
import { forget_example } from "./page_menus.js";
import { may_replace } from "./page_question.js";
import { ruleval_page_runs } from "./page_runs.js";
import { cancel_save } from "./page_saving.js";
import { put, say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

// A file larger than this, or one that is not plain UTF-8, runs as opened; the editor shows a read-only
// preview of its first whole lines, at most PREVIEW_LINES of them in at most PREVIEW_BYTES.
export const EDITOR_LIMIT = 1 << 20;
const PREVIEW_BYTES = 64 << 10;
const PREVIEW_LINES = 300;

function is_plain_utf8(bytes) {
  if (bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff))) {
    return false;
  }
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return false;
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    return !bytes.includes(13) && !bytes.includes(0);
  } catch (e) {
    return false;
  }
}
// The first whole lines of a file that fit in PREVIEW_BYTES (or the start of its first line, when even
// that one does not fit), from `head`, the first bytes of a file of `size` bytes and `total` lines.
function preview_of(head, size, total) {
  const shown = head.subarray(0, PREVIEW_BYTES);
  const texts = first_lines(shown, PREVIEW_LINES + 1).texts;
  // Cut in the middle of a line, the last text is only part of that line.
  const last = shown[shown.length - 1];
  const cut_in_line = shown.length < size && last !== 10 && last !== 13;
  const partial = cut_in_line && texts.length === 1;
  if (cut_in_line && texts.length > 1) texts.pop();
  if (texts.length > PREVIEW_LINES) texts.length = PREVIEW_LINES;
  return { texts, partial, total };
}
// A large file is never read whole on the page's thread: its first bytes give the preview and the
// explanations, a worker counts its lines, and the run reads it in the worker.
async function open_file(file) {
  const small = file.size <= EDITOR_LIMIT ? new Uint8Array(await file.arrayBuffer()) : null;
  if (!(await may_replace(() => say("the_file", { name: file.name })))) return;
  if (small && is_plain_utf8(small)) {
    load_text(new TextDecoder().decode(small), { name: file.name });
    put("status", () => say("opened", { name: file.name }));
    return;
  }
  await show_file(file, small);
  put("status", () => say("opened", { name: file.name }));
}
// Makes `file` (whose bytes are `small` when it is no larger than the editor's limit) the input, kept byte
// for byte: the editor would change line ends, marks and invalid sequences. The editor shows a read-only
// preview, never the whole file; the text saved for reloads stays what it was. The banner names the file,
// or the share link (`from_link`) whose input it holds. `head`, the file's first EXPLAINED_INPUT bytes, is
// read from the file unless given.
export async function show_file(file, small, { head = null, from_link = false } = {}) {
  cancel_save();
  head = small || head || new Uint8Array(await file.slice(0, EXPLAINED_INPUT).arrayBuffer());
  // A large file's lines are counted in a worker while the banner is already shown and the file can run:
  // the count fills the banner in when it is done, or the run's own count does, which ends it (both would
  // read the whole file at the same time).
  const lines = small ? first_lines(small, 0).total : null;
  const opened = { name: file.name, file, head, counted: lines !== null, banner: null, from_link };
  open_as_file(opened);
  forget_example();
  const preview = preview_of(head, file.size, lines);
  put_editor_text(preview.texts.join("\n"));
  editor.set_read_only(true);
  mark_line(0);
  opened.banner = (total) => {
    opened.counted = total !== null;
    put("file-banner-text", () => say(from_link ? "link_banner" : "banner",
                                      { name: file.name, bytes: file.size, lines: total,
                                        partial: preview.partial, shown: preview.texts.length }));
  };
  opened.banner(lines);
  $("file-banner").hidden = false;
  if (lines === null) count_lines_of(opened);
}
async function count_lines_of(opened) {
  let counted;
  try {
    counted = await ruleval_page_runs.count_lines(opened.file);
  } catch (error) {
    return; // a run started, and counts them itself
  }
  if (opened_file === opened && !opened.counted) opened.banner(counted);
}
$("file-banner-edit").addEventListener("click", () => load_text(editor_text()));
$("open-file-button").addEventListener("click", () => $("open-file").click());
$("open-file").addEventListener("change", (event) => {
  if (event.target.files.length > 0) open_file(event.target.files[0]);
  event.target.value = "";
});
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
document.addEventListener("drop", (event) => {
  event.preventDefault();
  document.body.classList.remove("dragging");
  if (event.dataTransfer.files.length > 0) open_file(event.dataTransfer.files[0]);
});
