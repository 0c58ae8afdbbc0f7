// Share links: #i= and the base64url (no padding) of the raw deflate of the input's UTF-8 bytes. Share makes
// one for the editor's text; a link opened loads its text, keeping the text saved for reloads within reach.

import { editor_text, load_text, opened_file } from "./page_input.js";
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
async function inflate(bytes) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > LINK_INPUT_LIMIT) {
      reader.cancel();
      throw link_problem("too_large");
    }
    parts.push(value);
  }
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}
function base64url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}
function from_base64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw link_problem("not_base64url");
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}
// Why a link's input cannot be read: `why` names the reason among the texts' link_why.
function link_problem(why) {
  return Object.assign(new Error(why), { why });
}
async function text_of_link(encoded) {
  if (!has_deflate) throw link_problem("no_inflate");
  let bytes;
  try {
    bytes = await inflate(from_base64url(encoded));
  } catch (error) {
    throw error.why ? error : link_problem("not_deflate");
  }
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch (error) {
    throw link_problem("not_utf8");
  }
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
    const { name, file } = opened_file;
    show_notice("share", () => say("share_opened", { name, bytes: file.size }));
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
  let text;
  try {
    text = await text_of_link(encoded);
  } catch (error) {
    const why = () => {
      const reason = say("link_why")[error.why];
      return typeof reason === "function" ? reason({ limit: LINK_INPUT_LIMIT }) : reason || error.message;
    };
    show_notice("link", () => say("link_unreadable", { why: why() }));
    return false;
  }
  clear_notice("link");
  if (ask && !(await may_replace(() => say("the_link")))) return false;
  const saved = saved_record();
  load_text(text, { save: false });
  if (saved && saved.edited && saved.text !== text) {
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
