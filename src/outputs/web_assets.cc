#include "outputs/web_assets.h"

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
.total { margin-top: 0.8rem; }
@media (max-width: 40rem) {
  thead { position: absolute; left: -9999px; }
  table, tbody, tr, td { display: block; width: 100%; }
  tr { border-bottom: 1px solid #bbb; padding: 0.3rem 0; }
  td { border: 0; padding: 0.1rem 0; }
  td.s, td.t { display: inline-block; width: auto; text-align: left; padding-right: 1rem; }
}
)css";

const char* const kSearchScript = R"js((function () {
  "use strict";
  var MAX_ROWS = 500;
  var root = document.body.getAttribute("data-root") || "";
  var input = document.getElementById("q");
  var count = document.getElementById("count");
  var results = document.getElementById("results");
  var page = document.getElementById("page");
  var area = null, keys = {}, shards = {}, chunks = {}, waiting = {}, serial = 0;

  window.quilldexArea = function (data) {
    area = data;
    data.keys.split(" ").forEach(function (k) { if (k) keys[k] = true; });
  };
  window.quilldexWords = function (key, payload) { settle("w" + key, payload); };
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
  function hex(word) {
    var two = Array.from(word).slice(0, 2).join("");
    var bytes = new TextEncoder().encode(two), out = "";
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
  function shard(key) {
    if (shards[key]) return Promise.resolve(shards[key]);
    return load("w" + key).then(function (payload) {
      var entries = payload ? payload.split("|") : [], words = [], lists = [];
      for (var i = 0; i < entries.length; i++) {
        var sp = entries[i].indexOf(" ");
        words.push(entries[i].slice(0, sp));
        lists.push(entries[i].slice(sp + 1));
      }
      return (shards[key] = { words: words, lists: lists });
    });
  }
  // The numbers of the files that have a word beginning with `word`, ascending.
  function filesOf(word) {
    var key = hex(word);
    if (!keys[key]) return Promise.resolve([]);
    return shard(key).then(function (s) {
      var lo = 0, hi = s.words.length;
      while (lo < hi) { var mid = (lo + hi) >> 1; if (s.words[mid] < word) lo = mid + 1; else hi = mid; }
      var out = [], many = 0;
      for (var i = lo; i < s.words.length && s.words[i].lastIndexOf(word, 0) === 0; i++) {
        decode(s.lists[i], out);
        many++;
      }
      if (many > 1) {
        var sorted = Uint32Array.from(out).sort(), unique = [];
        for (var j = 0; j < sorted.length; j++) if (j === 0 || sorted[j] !== sorted[j - 1]) unique.push(sorted[j]);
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
  function cell(row, text, cls) {
    var td = document.createElement("td");
    if (cls) td.className = cls;
    if (text instanceof Node) td.appendChild(text); else td.textContent = text;
    row.appendChild(td);
    return td;
  }
  function link(href, text) {
    var a = document.createElement("a");
    a.href = href;
    a.textContent = text;
    return a;
  }
  function show(ids, shownText) {
    results.textContent = "";
    var table = document.createElement("table");
    table.className = "files";
    var head = table.createTHead().insertRow();
    ["Name", "Size", "Date", "Description", "Directory"].forEach(function (h) {
      var th = document.createElement("th");
      th.scope = "col";
      th.textContent = h;
      head.appendChild(th);
    });
    var body = document.createElement("tbody");
    ids.forEach(function (id) {
      var r = chunks[Math.floor(id / area.chunk)][id % area.chunk], dir = area.dirs[r[0]];
      var tr = document.createElement("tr");
      if (r[6]) tr.className = "new";
      var name = cell(tr, r[5] && dir[2] ? link(dir[2] + r[5], r[1]) : r[1], "n");
      if (r[6]) {
        var mark = document.createElement("span");
        mark.className = "mark";
        mark.textContent = "new";
        name.appendChild(document.createTextNode(" "));
        name.appendChild(mark);
      }
      cell(tr, String(r[2]), "s");
      cell(tr, r[3], "t");
      cell(tr, r[4], "c");
      cell(tr, link(root + dir[0], dir[1]), "p");
      body.appendChild(tr);
    });
    table.appendChild(body);
    results.appendChild(table);
    count.textContent = shownText;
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
      var first = ids.slice(0, MAX_ROWS), needed = {};
      first.forEach(function (id) { needed[Math.floor(id / area.chunk)] = true; });
      return Promise.all(Object.keys(needed).map(function (n) {
        if (chunks[n]) return null;
        return load("r" + n).then(function (rows) { chunks[n] = rows; });
      })).then(function () {
        if (mine !== serial) return;
        var text = ids.length === 1 ? "1 file matches" : ids.length + " files match";
        if (ids.length > MAX_ROWS) text += ", the first " + MAX_ROWS + " shown";
        show(first, text + ".");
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
