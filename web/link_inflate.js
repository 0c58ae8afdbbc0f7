// Reads the input of a share link (the base64url text, without padding, of the raw deflate of the input's
// UTF-8 bytes) slice by slice, off the page's thread: the link's text is decoded a slice at a time and handed
// to the inflater only as fast as its output is taken, and the inflated bytes are counted as they come, so
// that a link which inflates past the size limit is given up a moment after the limit, having read little
// more of itself than the bytes that far took, whatever it would inflate to.

// Characters of the link decoded and handed to the inflater at a time: raw deflate inflates each byte to
// at most about a thousand, so one slice makes at most a few MiB.
export const LINK_SLICE = 4096;

// A large input is kept in pieces of this size: a File of thousands of small parts takes a long moment to
// slice, on the thread that slices it.
export const LINK_PIECE = 16 << 20;

// Why a link's input cannot be read: `why` names the reason ("not_base64url", "not_deflate", "too_large",
// "not_utf8").
export function link_problem(why) {
  return Object.assign(new Error(why), { why });
}

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const SIX_BITS = new Int8Array(128).fill(-1);
for (let i = 0; i < ALPHABET.length; i++) SIX_BITS[ALPHABET.charCodeAt(i)] = i;

// Whether `text` can be base64url without padding: its alphabet only, and no lone character at the end.
export function is_base64url(text) {
  return /^[A-Za-z0-9_-]*$/.test(text) && text.length % 4 !== 1;
}

// The bytes of `text[start, end)`, base64url whose groups of four begin at `start`; a last group of two or
// three characters gives one or two bytes (their spare bits are dropped, as atob drops them).
function decode_base64url(text, start, end) {
  const bytes = new Uint8Array(Math.floor(((end - start) * 3) / 4));
  let at = 0;
  let bits = 0;
  let held = 0;
  for (let i = start; i < end; i++) {
    const code = text.charCodeAt(i);
    const value = code < 128 ? SIX_BITS[code] : -1;
    if (value < 0) throw link_problem("not_base64url");
    bits = (bits << 6) | value;
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes[at++] = (bits >> held) & 0xff;
    }
  }
  return bytes;
}

// The inflated bytes of the link's text `encoded`, part by part as the inflater makes them; past `limit`
// bytes in all it stops reading the link and throws "too_large". The link is decoded and handed to the
// inflater one slice of `slice` characters at a time, the next only once the inflater has taken the last and
// has room again, which it has only as its output is read, so that it never runs far ahead of the count.
// `seen` ({ read, size }) follows how many of the link's characters were decoded and how many bytes inflated.
export async function* inflated_parts(encoded, limit, { slice = LINK_SLICE, seen = { read: 0, size: 0 } } = {}) {
  if (!is_base64url(encoded)) throw link_problem("not_base64url");
  const step = Math.max(4, slice - (slice % 4));
  const inflater = new DecompressionStream("deflate-raw");
  const writer = inflater.writable.getWriter();
  const reader = inflater.readable.getReader();
  let stopped = false;
  const feeding = (async () => {
    while (seen.read < encoded.length) {
      await writer.ready;
      if (stopped) return;
      const end = Math.min(encoded.length, seen.read + step);
      const bytes = decode_base64url(encoded, seen.read, end);
      seen.read = end;
      await writer.write(bytes);
    }
    if (!stopped) await writer.close();
  })().catch((error) => {
    // The inflater's own error reaches the reader; one in the link's text is handed to it.
    if (error && error.why) writer.abort(error).catch(() => {});
  });
  try {
    for (;;) {
      let got;
      try {
        got = await reader.read();
      } catch (error) {
        throw error && error.why ? error : link_problem("not_deflate");
      }
      if (got.done) return;
      seen.size += got.value.length;
      if (seen.size > limit) throw link_problem("too_large");
      yield got.value;
    }
  } finally {
    // Stops the feeding of the link to the inflater, and the inflater (an ended stream cancels nothing).
    stopped = true;
    reader.cancel().catch(() => {});
    await feeding;
  }
}

// The input of the link's text `encoded`, checked to be UTF-8 as it is inflated: { text } when it is at
// most `editor_limit` bytes, else { pieces, size }, its bytes gathered in pieces of `piece` bytes (the last
// one shorter), few enough for a File of them to be sliced at once. Throws a link_problem; `seen` as for
// inflated_parts.
export async function read_link(encoded, { limit, editor_limit, slice = LINK_SLICE, piece = LINK_PIECE,
                                           seen = { read: 0, size: 0 } }) {
  const decoder = new TextDecoder("utf-8", { fatal: true });
  const parts = []; // the parts as they came, while the editor can hold them
  const pieces = []; // then the bytes in pieces
  let filled = piece; // bytes of the last piece filled so far
  let texts = [];
  const decode = (part, stream) => {
    try {
      return decoder.decode(part, { stream });
    } catch (error) {
      throw link_problem("not_utf8");
    }
  };
  const keep = (part) => {
    for (let at = 0; at < part.length;) {
      if (filled === piece) {
        pieces.push(new Uint8Array(piece));
        filled = 0;
      }
      const taken = Math.min(piece - filled, part.length - at);
      pieces[pieces.length - 1].set(part.subarray(at, at + taken), filled);
      filled += taken;
      at += taken;
    }
  };
  for await (const part of inflated_parts(encoded, limit, { slice, seen })) {
    if (seen.size <= editor_limit) {
      parts.push(part);
    } else {
      for (const kept of parts.splice(0)) keep(kept);
      keep(part);
    }
    const text = decode(part, true);
    if (seen.size <= editor_limit) texts.push(text);
    else texts = null;
  }
  const rest = decode(new Uint8Array(0), false);
  if (seen.size <= editor_limit) return { text: texts.join("") + rest };
  pieces[pieces.length - 1] = pieces[pieces.length - 1].subarray(0, filled);
  return { pieces, size: seen.size };
}
