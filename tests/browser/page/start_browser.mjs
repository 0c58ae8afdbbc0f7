// Starts the one browser that the page's test files share (each file works in a context of its own) and
// prints its DevTools endpoint as one line, for RULEVAL_BROWSER_WS. Runs until it is sent SIGTERM or SIGINT,
// then closes the browser and removes its profile folder.
//
// node tests/browser/page/start_browser.mjs > ENDPOINT_FILE &
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";
import { chromium_options } from "./browser.mjs";

const user_data = mkdtempSync(join(tmpdir(), "ruleval_chromium_"));
const browser = await puppeteer.launch({ ...chromium_options(user_data), handleSIGINT: false,
                                         handleSIGTERM: false, handleSIGHUP: false });
process.stdout.write(`${browser.wsEndpoint()}\n`);
let closing = false;
async function close() {
  if (closing) return;
  closing = true;
  await browser.close().catch(() => {});
  rmSync(user_data, { recursive: true, force: true });
  process.exit(0);
}
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, close);
browser.on("disconnected", () => {
  if (!closing) {
    console.error("the shared browser ended");
    rmSync(user_data, { recursive: true, force: true });
    process.exit(1);
  }
});
