// Share links: #i= and the base64url (no padding) of the raw deflate of the input's UTF-8 bytes. Share makes
// one for the editor's text; a link opened is read in a worker of its own (link_worker.js), which stops at
// the page's size limit, and its input loads into the editor, or opens as a large file does when the editor
// cannot hold it, keeping the text saved for reloads within reach.

import { EDITOR_LIMIT, show_file } from "./page_files.js";
import { editor_text, load_text, opened_file } from "./page_input.js";
import { EXPLAINED_INPUT, INPUT_NAME } from "./page_limits.js";
import { byte_length } from "./page_lines.js";
import { DOWNLOAD_INPUT, clear_notice, show_notice } from "./page_notices.js";
import { may_replace } from "./page_question.js";
import { restore, saved_record } from "./page_saving.js";
import { put, say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

// A share link longer than this is refused: 8,000 characters is the least that HTTP recommends every
// sender and recipient of a URI support (RFC 9110, section 4.1), so mail and chat programs pass it whole.
const LINK_LIMIT = 8000;
// A link's input is decompressed up to this size; a longer one is refused rather than filling the memory.
const LINK_INPUT_LIMIT = 64 << 20;

const has_deflate = (() => {
  try {
    new CompressionStream("deflate-raw");
    new DecompressionStream("deflate-raw");
    return true;
  } catch (error) {
    return false;
  }
})();
async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}
function base64url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}
// Why a link's input cannot be read: `why` names the reason among the texts' link_why.
function link_problem(why) {
  return Object.assign(new Error(why), { why });
}
// The worker for the next link is started as the page opens, and the one after as each link is read:
// starting a worker (and making its address) waits for the browser, which takes a long moment over a long
// address just pasted (over ten seconds for one of a megabyte).
const link_worker_url = URL.createObjectURL(
  new Blob([$("ruleval-link-worker").textContent], { type: "text/javascript" }));
let next_link_worker = has_deflate ? new Worker(link_worker_url) : null;
let link_reading = null; // { supersede } of the link being read
// Reads the input of the link's text `encoded` in a worker: { text } when the editor can hold it, else
// { file, head }, a File of its bytes and its first EXPLAINED_INPUT bytes. A newer link ends the reading of
// the one before, which then resolves to { superseded: true }.
function read_link(encoded) {
  if (!has_deflate) return Promise.reject(link_problem("no_inflate"));
  if (link_reading) link_reading.supersede();
  const worker = next_link_worker;
  next_link_worker = new Worker(link_worker_url);
  return new Promise((resolve, reject) => {
    const reading = { supersede: () => (done(), resolve({ superseded: true })) };
    link_reading = reading;
    const done = () => {
      worker.terminate();
      if (link_reading === reading) link_reading = null;
    };
    worker.onmessage = ({ data }) => {
      done();
      if (data.why) reject(link_problem(data.why));
      else resolve(data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      done();
      reject(new Error(event.message || "the link's worker failed"));
    };
    worker.postMessage({ encoded, limit: LINK_INPUT_LIMIT, editor_limit: EDITOR_LIMIT, name: INPUT_NAME,
                         head_limit: EXPLAINED_INPUT });
  });
}
function page_address() {
  const address = new URL(location.href);
  address.hash = "";
  address.search = "";
  return address.href;
}
async function share() {
  clear_notice("share");
  $("share-box").hidden = true;
  if (opened_file) {
    const { name, file, from_link } = opened_file;
    show_notice("share", () => say(from_link ? "share_link_input" : "share_opened", { name, bytes: file.size }),
                from_link ? [DOWNLOAD_INPUT] : []);
    return;
  }
  if (!has_deflate) {
    show_notice("share", () => say("share_no_deflate"), [DOWNLOAD_INPUT]);
    return;
  }
  const text = editor_text();
  const link = `${page_address()}#i=${base64url(await deflate(new TextEncoder().encode(text)))}`;
  if (link.length > LINK_LIMIT) {
    const values = { bytes: byte_length(text), length: link.length, limit: LINK_LIMIT };
    show_notice("share", () => say("share_too_long", values), [DOWNLOAD_INPUT]);
    return;
  }
  $("share-link").value = link;
  $("share-box").hidden = false;
  $("share-link").focus();
  $("share-link").select();
  put("share-state", () => say("share_state", { length: link.length, copied: false }));
  try {
    await navigator.clipboard.writeText(link);
    put("share-state", () => say("share_state", { length: link.length, copied: true }));
  } catch (error) {
    // The field holds the link, selected, for Ctrl+C.
  }
}
$("share").addEventListener("click", share);
// Opens the input of a #i= link. The link's text replaces what the editor holds (asking first when asked
// to, as after pasting a link into the address bar of an open page); the text saved for reloads is not
// overwritten until the link's text is edited, and a notice can bring it back.
export async function open_link(encoded, ask) {
  let got;
  try {
    got = await read_link(encoded);
  } catch (error) {
    const why = () => {
      const reason = say("link_why")[error.why];
      return typeof reason === "function" ? reason({ limit: LINK_INPUT_LIMIT }) : reason || error.message;
    };
    show_notice("link", () => say("link_unreadable", { why: why() }));
    return false;
  }
  if (got.superseded) return true; // a newer link is being opened
  clear_notice("link");
  if (ask && !(await may_replace(() => say("the_link")))) return false;
  const saved = saved_record();
  if (got.file) await show_file(got.file, null, { head: got.head, from_link: true });
  else load_text(got.text, { save: false });
  if (saved && saved.edited && saved.text !== got.text) {
    const bytes = byte_length(saved.text);
    show_notice("link", () => say("link_kept", { bytes }),
      [["bring_back", () => {
        clear_notice("link");
        history.replaceState(null, "", page_address());
        restore(saved);
      }]]);
  }
  return true;
}
// The input of the link the page's address holds, if any.
export const link_input = () => (location.hash.startsWith("#i=") ? location.hash.slice(3) : null);
window.addEventListener("hashchange", () => {
  if (link_input() !== null) open_link(link_input(), true);
});
