/*
 * Holds the two texts that make the generated site usable in a browser: its style sheet and its
 * search. Both are written out unchanged by WebSite::StartWriting, and their bytes also go into
 * the hash that WebSite::Start stores with the site. A change of a single character here, even in
 * a script comment, therefore makes the next run write the whole site again. The texts depend on
 * markup, class names, ids and data layouts produced by the page writer, so a change on one side
 * usually needs the matching change on the other.
 */
#include "outputs/web_assets.h"

// The classes n, s, t, c and p stand for the same columns in the page tables and in the search
// hits: name, size, date, description and directory. A hit is a grid of four columns with the
// directory on a row of its own across all of them. content-visibility lets the browser skip
// drawing hits that are off screen, with 3em as their assumed height until then. Below 40rem the
// table heads are moved out of sight instead of removed, so that screen readers can still find
// them, and cells become blocks.
const char* const kSiteCss = R"css(:root { color-scheme: light; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 72rem; padding: 0.5rem 1rem 2rem; font: 16px/1.4 system-ui, sans-serif; color: #111; background: #fff; }
header { border-bottom: 1px solid #888; padding-bottom: 0.5rem; margin-bottom: 0.5rem; }
nav a { margin-right: 1rem; }
a { color: #0645ad; }
a:visited { color: #551a8b; }
h1 { font-size: 1.3rem; overflow-wrap: anywhere; }
.search label { display: block; font-weight: bold; margin: 0.5rem 0 0.2rem; }
.search input { width: 100%; max-width: 30rem; font-size: 1rem; padding: 0.4rem; border: 1px solid #555; border-radius: 3px; }
#count { margin: 0.3rem 0; color: #333; min-height: 1.4em; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; vertical-align: top; padding: 0.2rem 0.5rem 0.2rem 0; border-bottom: 1px solid #ddd; overflow-wrap: anywhere; }
td.s { text-align: right; white-space: nowrap; padding-right: 1rem; }
td.t { white-space: nowrap; }
td.n, td.c, td.p { font-family: ui-monospace, monospace; white-space: pre-wrap; }
.mark { background: #ffe08a; color: #000; font-family: system-ui, sans-serif; font-size: 0.8em; padding: 0 0.3em; border-radius: 3px; white-space: nowrap; }
.about { color: #333; }
.hits { list-style: none; margin: 0; padding: 0; }
.hits li { content-visibility: auto; contain-intrinsic-size: auto 3em; display: grid; grid-template-columns: minmax(8rem, 2fr) 6rem 6.5rem minmax(0, 4fr); column-gap: 0.5rem; padding: 0.2rem 0; border-bottom: 1px solid #ddd; }
.hits .n, .hits .c, .hits .p { font-family: ui-monospace, monospace; white-space: pre-wrap; overflow-wrap: anywhere; }
.hits .s { text-align: right; }
.hits .p { grid-column: 1 / -1; font-size: 0.9em; }
.total { margin-top: 0.8rem; }
@media (max-width: 40rem) {
  thead { position: absolute; left: -9999px; }
  table, tbody, tr, td { display: block; width: 100%; }
  tr { border-bottom: 1px solid #bbb; padding: 0.3rem 0; }
  td { border: 0; padding: 0.1rem 0; }
  .hits li { grid-template-columns: 1fr auto auto; }
  .hits .c { grid-column: 1 / -1; }
  td.s, td.t { display: inline-block; width: auto; text-align: left; padding-right: 1rem; }
}
)css";

// Each typed word of two or more characters is looked up in its shard, the file lists are
// intersected from the shortest up, and the record chunks of the hits are loaded. Data comes
// through script elements because the pages' policy allows scripts from the site but no fetches.
// File numbers are stored as gaps in base 32, starting from -1: a character of HIGH continues a
// gap, one of LAST ends it. "1B0" gives gaps 1 and 32, so files 0 and 32. The serial number
// discards the answer to a search that a newer one has overtaken.
const char* const kSearchScript = R"js((function () {
  "use strict";
  var MAX_ROWS = 500, STEP = 100;  // drawn a hundred at a time, at most 500
  var root = document.body.getAttribute("data-root") || "";
  var input = document.getElementById("q");
  var count = document.getElementById("count");
  var results = document.getElementById("results");
  var page = document.getElementById("page");
  var area = null, keys = {}, shards = {}, chunks = {}, waiting = {}, serial = 0;

  window.quilldexArea = function (data) {
    area = data;
    // Each shard's key; "KEY>" for one split by the next character.
    data.keys.split(" ").forEach(function (k) {
      if (k) keys[k.replace(">", "")] = k.slice(-1) === ">" ? "split" : "whole";
    });
  };
  window.quilldexWords = function (key, payload, heavy) { settle("w" + key, [payload, heavy]); };
  window.quilldexRecords = function (n, rows) { settle("r" + n, rows); };

  function settle(name, value) {
    var w = waiting[name];
    if (w) { delete waiting[name]; w.resolve(value); }
  }
  // Loads s/NAME.js once; its call hands over the data.
  function load(name) {
    if (waiting[name]) return waiting[name].promise;
    var w = {};
    w.promise = new Promise(function (resolve, reject) { w.resolve = resolve; w.reject = reject; });
    waiting[name] = w;
    var s = document.createElement("script");
    s.src = root + "s/" + name + ".js";
    s.onerror = function () { delete waiting[name]; w.reject(new Error(name)); };
    document.head.appendChild(s);
    return w.promise;
  }
  function hex(text) {
    var bytes = new TextEncoder().encode(text), out = "";
    for (var i = 0; i < bytes.length; i++) out += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
    return out;
  }
  var HIGH = "ABCDEFGHIJKLMNOPQRSTUVWXYZ@_$!:;", LAST = "0123456789abcdefghijklmnopqrstuv";
  var value = {};
  for (var i = 0; i < 32; i++) { value[HIGH[i]] = -1 - i; value[LAST[i]] = i; }
  function decode(text, out) {
    var n = -1, v = 0;
    for (var i = 0; i < text.length; i++) {
      var d = value[text[i]];
      if (d < 0) { v = v * 32 + (-1 - d); } else { v = v * 32 + d; n += v; out.push(n); v = 0; }
    }
  }
  // A shard is one string, "word ids|word ids|...", its words in order: searched where it
  // lies, without splitting it up.
  function shard(key) {
    if (shards[key] !== undefined) return Promise.resolve(shards[key]);
    return load("w" + key).then(function (parts) {
      var ready = new Map();
      (parts[1] ? parts[1].split("|") : []).forEach(function (e) {
        var sp = e.indexOf(" ");
        ready.set(e.slice(0, sp), e.slice(sp + 1));
      });
      return (shards[key] = { words: parts[0] || "", ready: ready });
    });
  }
  // The numbers of the files that have a word beginning with `word`, ascending.
  function filesOf(word) {
    var chars = Array.from(word), n = 2, key = hex(chars.slice(0, n).join(""));
    while (keys[key] === "split" && chars.length > n) key = hex(chars.slice(0, ++n).join(""));
    if (!keys[key]) return Promise.resolve([]);
    return shard(key).then(function (s) {
      var out = [], ready = s.ready.get(word);
      if (ready !== undefined) {  // a prefix of many words: its files are listed as one
        decode(ready, out);
        return out;
      }
      var p = s.words, lo = 0, hi = p.length;
      while (lo < hi) {  // the first entry whose word is not below `word`
        var start = p.lastIndexOf("|", ((lo + hi) >> 1) - 1) + 1;
        if (start < lo) start = lo;
        if (p.slice(start, p.indexOf(" ", start)) < word) {
          var end = p.indexOf("|", start);
          lo = end < 0 ? p.length : end + 1;
        } else {
          hi = start;
        }
      }
      var sorted = true, at = lo;
      while (at < p.length) {
        var space = p.indexOf(" ", at);
        if (space < 0 || p.lastIndexOf(word, at) !== at || space - at < word.length) break;
        var end = p.indexOf("|", space);
        if (end < 0) end = p.length;
        var before = out.length;
        decode(p.slice(space + 1, end), out);
        if (before > 0 && out[before] <= out[before - 1]) sorted = false;
        at = end + 1;
      }
      if (!sorted) {
        var all = Uint32Array.from(out).sort(), unique = [];
        for (var j = 0; j < all.length; j++) if (j === 0 || all[j] !== all[j - 1]) unique.push(all[j]);
        out = unique;
      }
      return out;
    });
  }
  function intersect(a, b) {
    var out = [], i = 0, j = 0;
    while (i < a.length && j < b.length) {
      if (a[i] < b[j]) i++; else if (a[i] > b[j]) j++; else { out.push(a[i]); i++; j++; }
    }
    return out;
  }
  function wordsOf(text) {
    return text.toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(function (w) { return Array.from(w).length >= 2; });
  }
  function part(row, text, cls) {
    var span = document.createElement("span");
    span.className = cls;
    if (text instanceof Node) span.appendChild(text); else span.textContent = text;
    row.appendChild(span);
    return span;
  }
  function link(href, text) {
    var a = document.createElement("a");
    a.href = href;
    a.textContent = text;
    return a;
  }
  function chunksFor(ids) {
    var needed = {};
    ids.forEach(function (id) { needed[Math.floor(id / area.chunk)] = true; });
    return Promise.all(Object.keys(needed).map(function (n) {
      if (chunks[n]) return null;
      return load("r" + n).then(function (rows) { chunks[n] = rows; });
    }));
  }
  function hit(id) {
    var r = chunks[Math.floor(id / area.chunk)][id % area.chunk], dir = area.dirs[r[0]];
    var li = document.createElement("li");
    if (r[6]) li.className = "new";
    var name = part(li, r[5] && dir[2] ? link(dir[2] + r[5], r[1]) : r[1], "n");
    if (r[6]) {
      var mark = document.createElement("span");
      mark.className = "mark";
      mark.textContent = "new";
      name.appendChild(document.createTextNode(" "));
      name.appendChild(mark);
    }
    part(li, String(r[2]), "s");
    part(li, r[3], "t");
    part(li, r[4], "c");
    part(li, link(root + dir[0], dir[1]), "p");
    return li;
  }
  // The hits as a list, a hundred drawn at first, more on request up to MAX_ROWS.
  function show(ids, total) {
    var list = document.createElement("ol"), more = document.createElement("button"), drawn = 0;
    list.className = "hits";
    more.type = "button";
    function tell() {
      var text = total === 1 ? "1 file matches" : total + " files match";
      if (total > drawn) text += ", the first " + drawn + " shown";
      count.textContent = text + ".";
      var next = Math.min(ids.length - drawn, STEP);
      more.hidden = next <= 0;
      more.textContent = "Show " + next + " more";
    }
    function draw(upTo) {
      for (; drawn < upTo; drawn++) list.appendChild(hit(ids[drawn]));
      tell();
    }
    more.addEventListener("click", function () {
      var upTo = Math.min(ids.length, drawn + STEP);
      chunksFor(ids.slice(drawn, upTo)).then(function () { draw(upTo); });
    });
    results.textContent = "";
    results.appendChild(list);
    results.appendChild(more);
    draw(Math.min(ids.length, STEP));
  }
  function search() {
    var mine = ++serial, words = wordsOf(input.value);
    if (!input.value.trim()) {
      results.hidden = true;
      page.hidden = false;
      count.textContent = "";
      return;
    }
    if (!words.length) {
      count.textContent = "Type at least two letters or digits of a word.";
      document.body.setAttribute("data-search-query", input.value);
      return;
    }
    if (!area) { count.textContent = "The search index is missing."; return; }
    var started = performance.now();
    Promise.all(words.map(filesOf)).then(function (lists) {
      lists.sort(function (a, b) { return a.length - b.length; });
      var ids = lists[0];
      for (var i = 1; i < lists.length; i++) ids = intersect(ids, lists[i]);
      var first = ids.slice(0, MAX_ROWS);
      return chunksFor(first.slice(0, STEP)).then(function () {
        if (mine !== serial) return;
        show(first, ids.length);
        results.hidden = false;
        page.hidden = true;
        document.body.setAttribute("data-search-ms", String(Math.round(performance.now() - started)));
        document.body.setAttribute("data-search-query", input.value);
      });
    }).catch(function () {
      if (mine === serial) count.textContent = "Part of the search index is missing.";
    });
  }
  input.addEventListener("input", search);
  if (input.value) search();
})();
)js";
