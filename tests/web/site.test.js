// The web site that quilldex --html writes, in headless Chromium: every page loads without a
// console error, its links resolve, the search filters the area, hostile names and
// descriptions stay text and run nothing, and axe finds no serious or critical violation.
// tests/web_test.sh makes the sites and sets WEB_SITE, WEB_AREA, WEB_HOSTILE and CHROMIUM.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL, fileURLToPath } = require("node:url");
const puppeteer = require("puppeteer-core");

const site = process.env.WEB_SITE;
const hostile = process.env.WEB_HOSTILE;
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
let browser, profile;

before(async () => {
  assert.ok(site && hostile, "WEB_SITE and WEB_HOSTILE name the sites (see tests/web_test.sh)");
  profile = fs.mkdtempSync(path.join(os.tmpdir(), "quilldex-chromium-"));
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true, args, ignoreDefaultArgs: ["--enable-automation"] });
});
after(async () => {
  if (browser) await browser.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

function pagesOf(dir) {
  const pages = ["index.html", "new.html"];
  for (const name of fs.readdirSync(path.join(dir, "d"))) {
    if (name.endsWith(".html")) pages.push("d/" + name);
  }
  return pages;
}

// Opens a page and gathers what went wrong on it: console errors, page errors, failed loads
// and dialogs (a script an uploader smuggled in would open one).
async function open(dir, name) {
  const page = await browser.newPage();
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("requestfailed", (r) => problems.push("failed: " + r.url()));
  page.on("dialog", async (d) => { problems.push("dialog: " + d.message()); await d.dismiss(); });
  await page.goto(pathToFileURL(path.join(dir, name)).href, { waitUntil: "load" });
  return { page, problems };
}

async function search(page, text) {
  await page.$eval("#q", (q) => { q.value = ""; });
  await page.type("#q", text);
  // The search marks the query it has answered.
  await page.waitForFunction((t) => document.body.getAttribute("data-search-query") === t, {}, text);
  return page.evaluate(() => ({
    count: document.getElementById("count").textContent,
    names: Array.from(document.querySelectorAll("#results li .n")).map((n) => n.firstChild.textContent),
  }));
}

test("every page loads without an error, and its links resolve", async () => {
  for (const name of pagesOf(site)) {
    const { page, problems } = await open(site, name);
    const hrefs = await page.$$eval("a[href]", (as) => as.map((a) => a.href));
    for (const href of hrefs) {
      assert.ok(href.startsWith("file://"), `${name}: a link leaves the machine: ${href}`);
      const target = fileURLToPath(href.split("#")[0]);
      assert.ok(fs.existsSync(target), `${name}: the link ${href} leads nowhere`);
    }
    const layout = await page.evaluate(() => ({ lang: document.documentElement.lang,
      charset: document.characterSet }));
    assert.deepStrictEqual(layout, { lang: "en", charset: "UTF-8" }, name);
    assert.deepStrictEqual(problems, [], name);
    await page.close();
  }
});

test("a phone's width needs no horizontal scrolling", async () => {
  const { page, problems } = await open(site, "d/1.html");
  await page.setViewport({ width: 360, height: 740 });
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(wide <= 360, `the page is ${wide} px wide`);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test("the search filters the whole area by name and description", async () => {
  const { page, problems } = await open(site, "index.html");
  const cases = [
    ["doors", ["DOORS.TXT"]],
    ["DOO", ["DOORS.TXT"]],
    ["zip", ["TOOLS.ZIP", "B.ZIP"]],
    ["game", ["GAME.DOC", "GAME.EXE"]],
    ["read first", ["README.TXT"]],
    ["label arch", ["B.ZIP"]],
    ["xyzzy", []],
    ["doors xyzzy", []],
  ];
  for (const [query, names] of cases) {
    const got = await search(page, query);
    assert.deepStrictEqual(got.names.slice().sort(), names.slice().sort(), query);
    assert.match(got.count, new RegExp("^" + names.length + " files? match"), query);
  }
  const short = await search(page, "d");
  assert.match(short.count, /at least two/);
  // Cleared, the page comes back.
  await page.$eval("#q", (q) => { q.value = ""; q.dispatchEvent(new Event("input")); });
  assert.strictEqual(await page.$eval("#page", (m) => m.hidden), false);
  // A result links to its directory's page and its file.
  await search(page, "notes");
  const links = await page.$$eval("#results li a", (as) => as.map((a) => a.getAttribute("href")));
  assert.ok(links.some((h) => h.endsWith("/B/notes.txt")), links.join(" "));
  assert.ok(links.some((h) => /^d\/\d+\.html$/.test(h)), links.join(" "));
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test("hostile names and descriptions are shown as text and run nothing", async () => {
  for (const name of pagesOf(hostile)) {
    const { page, problems } = await open(hostile, name);
    const smuggled = await page.evaluate(() => document.querySelectorAll("img, svg, script:not([src]), [onerror], [onload], [onmouseover]").length);
    assert.strictEqual(smuggled, 0, name);
    await page.hover("td.c").catch(() => {});
    assert.deepStrictEqual(problems, [], name);
    await page.close();
  }
  const { page, problems } = await open(hostile, "d/2.html");
  const texts = await page.$$eval("td.c", (tds) => tds.map((td) => td.textContent));
  assert.ok(texts.includes("<img src=x onerror=alert(1)>"), texts.join(" | "));
  assert.ok(texts.includes("</script><script>alert(2)</script>"), texts.join(" | "));
  assert.ok(texts.some((t) => t.includes("\" onmouseover=\"alert(3)\" & ' ╔═╗ Äöü")), texts.join(" | "));
  for (const query of ["img onerror", "script alert", "plain words", "javascript"]) {
    const got = await search(page, query);
    assert.ok(got.names.length >= 1, `${query}: ${got.count}`);
  }
  const shown = await page.$$eval("#results li .c", (tds) => tds.map((td) => td.textContent));
  assert.ok(shown.includes("javascript:alert(5)"));
  const hrefs = await page.$$eval("a[href]", (as) => as.map((a) => a.href));
  assert.ok(hrefs.every((h) => h.startsWith("file://")), hrefs.join(" "));
  const smuggled = await page.evaluate(() => document.querySelectorAll("img, svg").length);
  assert.strictEqual(smuggled, 0);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test("axe finds no serious or critical violation", async () => {
  for (const [dir, name, query] of [[site, "index.html"], [site, "d/1.html"], [site, "new.html"],
    [site, "index.html", "zip"], [hostile, "d/2.html"]]) {
    const { page } = await open(dir, name);
    if (query) await search(page, query);
    // axe is put in by the test, past the page's policy, which admits no script but the site's.
    const session = await page.createCDPSession();
    await session.send("Runtime.evaluate", { expression: axeSource });
    const result = await page.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ["violations"] });
      return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length }));
    });
    const bad = result.filter((v) => v.impact === "serious" || v.impact === "critical");
    assert.deepStrictEqual(bad, [], `${name}${query ? " searched for " + query : ""}`);
    await page.close();
  }
});
