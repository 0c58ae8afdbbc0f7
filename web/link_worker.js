// The worker that reads a share link's input for the page (link_inflate.js), so that neither decoding nor
// inflating a long link holds the page's thread. Takes one message { encoded, limit, editor_limit, name } and
// answers { text } for an input that the editor can hold, { file } (a File named `name` of the input's bytes)
// for a larger one, or { why } when the input cannot be read (why among the page's link_why texts).
import { read_link } from "./link_inflate.js";

self.onmessage = async ({ data }) => {
  const { encoded, limit, editor_limit, name } = data;
  try {
    const got = await read_link(encoded, { limit, editor_limit });
    if ("text" in got) self.postMessage({ text: got.text });
    else self.postMessage({ file: new File(got.parts, name, { type: "text/plain" }) });
  } catch (error) {
    self.postMessage({ why: (error && error.why) || "not_deflate" });
  }
};
