// Download: the last run's output file, under the input's name with ".out.txt"; its Blob may still be in the
// making for a moment after the result is shown.

import { INPUT_NAME } from "./page_limits.js";
import { put, say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

// The last run's output file: { output (a promise of its Blob), blob (once it is there), url (made at the
// first download), name }.
let download = null;

// family.out.txt; text typed into the editor, input.out.txt).
function output_name_for(name) {
  const base = name || INPUT_NAME;
  const dot = base.lastIndexOf(".");
  return `${dot > 0 ? base.slice(0, dot) : base}.out.txt`;
}
export function clear_download() {
  if (download && download.url) URL.revokeObjectURL(download.url);
  download = null;
  $("download").disabled = true;
}
// Offers `output` (a promise of the output file's Blob) of the run whose input is named `input_name`.
export function offer_download(output, input_name) {
  download = { output, url: null, name: output_name_for(input_name) };
  const shown = download;
  output.then((blob) => {
    shown.blob = blob;
    document.body.dataset.outputs = String(Number(document.body.dataset.outputs || 0) + 1);
  }, () => {});
  $("download").disabled = false;
}
// The output's Blob may still be in the making for a moment after the result is shown: a click waits for it.
$("download").addEventListener("click", async () => {
  const wanted = download;
  if (!wanted) return;
  if (!wanted.url) {
    let blob = wanted.blob;
    if (!blob) {
      const status = $("status").textContent;
      put("status", () => say("download_preparing"));
      try {
        blob = await wanted.output;
      } catch (error) {
        return; // its run was cancelled meanwhile
      }
      if (download !== wanted) return;
      put("status", () => status);
    }
    wanted.url = wanted.url || URL.createObjectURL(blob);
  }
  const link = document.createElement("a");
  link.href = wanted.url;
  link.download = wanted.name;
  link.click();
});
