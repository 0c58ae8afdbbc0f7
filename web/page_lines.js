// Text and bytes measured as the page shows them: the first lines of a byte array and how many there are,
// and the UTF-8 size of a text.

// The first `limit` texts of `bytes`, and how many lines there are (CR, LF or CR LF end one).
export function first_lines(bytes, limit) {
  let text_bytes = bytes;
  let decoder = new TextDecoder("utf-8");
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) decoder = new TextDecoder("utf-16le");
  else if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) decoder = new TextDecoder("utf-16be");
  if (decoder.encoding !== "utf-8") text_bytes = new TextEncoder().encode(decoder.decode(bytes));
  const texts = [];
  let total = 0;
  let start = 0;
  const n = text_bytes.length;
  const utf8 = new TextDecoder("utf-8");
  for (let i = 0; i < n; i++) {
    const b = text_bytes[i];
    if (b !== 10 && b !== 13) continue;
    if (texts.length < limit) texts.push(utf8.decode(text_bytes.subarray(start, i)));
    total++;
    if (b === 13 && i + 1 < n && text_bytes[i + 1] === 10) i++;
    start = i + 1;
  }
  if (start < n) {
    if (texts.length < limit) texts.push(utf8.decode(text_bytes.subarray(start, n)));
    total++;
  }
  if (texts.length > 0 && texts[0].charCodeAt(0) === 0xfeff) texts[0] = texts[0].slice(1);
  return { texts, total };
}

// Draws a part of the output file into `element`: its first lines, as the worker took them (`bytes`), and
// how many more there are (`rest`). With `first_line`, each line is a span of its own that knows its line

export const byte_length = (text) => new TextEncoder().encode(text).length;
