// Times the web site's search keystroke by keystroke in headless Chromium.
// Usage: node bench/web_search_bench.js SITE_DIR [QUERY...]
// SITE_DIR is a site that quilldex --html wrote, e.g. over a tree of 1,000,000 files from
// bench/make_area.py. Each query is typed one character at a time into index.html's search
// field; a keystroke's time runs from its input event to its results drawn and laid out
// (first use of a shard included: each query starts on a fresh page). Needs the node
// modules of tests/web (npm ci there) and Debian's chromium.
"use strict";
const path = require("node:path");
const fs = require("node:fs");
const os = require("node:os");
const { pathToFileURL } = require("node:url");
const puppeteer = require(path.join(__dirname, "../tests/web/node_modules/puppeteer-core"));

const site = process.argv[2];
const queries = process.argv.length > 3 ? process.argv.slice(3)
  : ["text file", "number 4711", "t0123456", "zip", "a0999", "call", "nothing matches"];

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quilldex-bench-"));
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
  if (process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true, args });
  let worst = 0;
  const all = [];
  for (const query of queries) {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.join(site, "index.html")).href, { waitUntil: "load" });
    const times = await page.evaluate(async (q) => {
      const input = document.getElementById("q");
      const out = [];
      for (let i = 1; i <= q.length; i++) {
        const value = q.slice(0, i);
        const answered = new Promise((resolve) => {
          const seen = () => document.body.getAttribute("data-search-query") === value;
          if (seen()) return resolve();
          const watch = new MutationObserver(() => { if (seen()) { watch.disconnect(); resolve(); } });
          watch.observe(document.body, { attributes: true });
        });
        const start = performance.now();
        input.value = value;
        input.dispatchEvent(new Event("input"));
        await answered;
        void document.body.offsetHeight;  // the layout of what was drawn
        out.push([value, performance.now() - start, document.getElementById("count").textContent + " (script " + document.body.getAttribute("data-search-ms") + " ms)"]);
      }
      return out;
    }, query);
    for (const [value, ms, count] of times) {
      worst = Math.max(worst, ms);
      all.push(ms);
      console.log(`${JSON.stringify(value).padEnd(20)} ${ms.toFixed(1).padStart(7)} ms  ${count}`);
    }
    await page.close();
  }
  all.sort((a, b) => a - b);
  console.log(`keystrokes: ${all.length}, median ${all[all.length >> 1].toFixed(1)} ms, worst ${worst.toFixed(1)} ms`);
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  process.exit(worst < 100 ? 0 : 1);
})();
