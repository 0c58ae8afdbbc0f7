// Notices under the editor, one of each kind at a time, read out politely, each with its buttons; and the
// action many of them offer, downloading the input.

import { INPUT_NAME } from "./page_limits.js";
import { input_blob, opened_file } from "./page_input.js";
import { put, say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

// `words` words the notice; each action is [key of its button's label, what it does].
export function show_notice(kind, words, actions = []) {
  clear_notice(kind);
  const notice = document.createElement("p");
  notice.dataset.kind = kind;
  const text = document.createElement("span");
  put(text, words);
  notice.append(text);
  for (const [label, act] of [...actions, ["dismiss", () => notice.remove()]]) {
    const button = document.createElement("button");
    put(button, () => say(label));
    button.addEventListener("click", act);
    notice.append(" ", button);
  }
  $("notices").append(notice);
}
export function clear_notice(kind) {
  for (const notice of $("notices").querySelectorAll(`p[data-kind="${kind}"]`)) notice.remove();
}
export const DOWNLOAD_INPUT = ["download_input", () => download_input()];
function download_input() {
  const link = document.createElement("a");
  const url = URL.createObjectURL(input_blob());
  link.href = url;
  link.download = opened_file ? opened_file.name : INPUT_NAME;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
