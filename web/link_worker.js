// The worker that reads a share link's input for the page (link_inflate.js), so that neither decoding nor
// inflating a long link holds the page's thread. Takes one message { encoded, limit, editor_limit, name,
// head_limit } and answers { text } for an input that the editor can hold, { file, head } (a File named
// `name` of the input's bytes, and its first head_limit bytes, which the page would otherwise read back from
// the File) for a larger one, or { why } when the input cannot be read (why among the page's link_why texts).
import { read_link } from "./link_inflate.js";

self.onmessage = async ({ data }) => {
  const { encoded, limit, editor_limit, name, head_limit } = data;
  try {
    const got = await read_link(encoded, { limit, editor_limit });
    if ("text" in got) {
      self.postMessage({ text: got.text });
    } else {
      const head = got.pieces[0].slice(0, head_limit);
      self.postMessage({ file: new File(got.pieces, name, { type: "text/plain" }), head }, [head.buffer]);
    }
  } catch (error) {
    self.postMessage({ why: (error && error.why) || "not_deflate" });
  }
};
