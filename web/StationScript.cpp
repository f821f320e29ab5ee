/*
 * Holds the browser script as one string constant. In it, each status event redraws the tiles, and
 * a changed last download, or the first event after a lost connection, asks for a new summary. The
 * tiles are built from the event's own data, while the summary is fetched from the server and
 * swapped in whole. A page without the tiles element, or a browser without EventSource, ends the
 * script at once; a page without a summary updates its tiles alone.
 */
#include "web/StationScript.h"

namespace web {

const char* StationScript() {
  // The delays, traced: fetchedAt starts at -2000, so the first end waits only the quiet 500 ms.
  // If that fetch starts at 10000 and is over when a cradle ends at 10300, the next waits max(500,
  // 10000 + 2000 - 10300) = 1700 ms and starts at 12000. An end while the timer runs is covered by
  // it; one during a fetch sets again and is taken up afterwards, even if the fetch failed, as the
  // last then follows the catch. The server's tiles fill lasts first, so an unchanged first event
  // fetches nothing.
  return R"js('use strict';
(function () {
  var tiles = document.getElementById('tiles');
  var live = document.getElementById('live');
  if (!tiles || !window.EventSource) return;
  function part(tag, cls, text) {
    var e = document.createElement(tag);
    e.className = cls;
    e.textContent = text;
    return e;
  }
  function show(data) {
    var next = document.createDocumentFragment();
    data.tiles.forEach(function (t) {
      var a = document.createElement('article');
      a.className = 'tile tile-' + t.state;
      a.setAttribute('data-device', t.device);
      a.appendChild(part('h3', 'device', t.device));
      if (t.group) a.appendChild(part('p', 'group', t.group));
      a.appendChild(part('p', 'state', t.label));
      a.appendChild(part('p', 'reader', t.reader));
      a.appendChild(part('p', 'progress', t.progress));
      a.appendChild(part('p', 'last outcome-' + t.last_outcome, t.last));
      a.appendChild(part('p', 'problem', t.problem));
      next.appendChild(a);
    });
    tiles.replaceChildren(next);
  }

  // The totals, charts and latest downloads below the tiles come from the
  // store: fetched again when a tile's last download changes (a download
  // has ended) or the page was out of touch, at most once in kApart ms
  // however many cradles end at once, after kQuiet ms so that downloads
  // ending together take one fetch, and never two at a time.
  var summary = document.getElementById('summary');
  var kQuiet = 500, kApart = 2000;
  var lasts = {};  // each device's last download, as its tile says it
  var timer = null, busy = false, again = false, fetchedAt = -kApart;
  Array.prototype.forEach.call(tiles.querySelectorAll('.tile'), function (a) {
    var last = a.querySelector('.last');
    lasts[a.getAttribute('data-device')] = last ? last.textContent : '';
  });
  function ended(data) {
    var any = false;
    data.tiles.forEach(function (t) {
      if (t.last && t.last !== lasts[t.device]) any = true;
      lasts[t.device] = t.last;
    });
    return any;
  }
  function refresh() {
    if (!summary || timer) return;
    if (busy) { again = true; return; }
    timer = setTimeout(fetchSummary, Math.max(kQuiet, fetchedAt + kApart - Date.now()));
  }
  function fetchSummary() {
    timer = null;
    busy = true;
    fetchedAt = Date.now();
    fetch('/fragments/summary', {cache: 'no-store'}).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.text();
    }).then(function (html) {
      var fresh = new DOMParser().parseFromString(html, 'text/html').getElementById('summary');
      if (!fresh) return;
      var next = document.createDocumentFragment();
      while (fresh.firstChild) next.appendChild(document.adoptNode(fresh.firstChild));
      summary.replaceChildren(next);
    }).catch(function () {
      // The store did not answer: what is shown stays until the next end.
    }).then(function () {
      busy = false;
      if (again) { again = false; refresh(); }
    });
  }

  var source = new EventSource('/events');
  var lost = false;
  source.addEventListener('status', function (e) {
    var data;
    try { data = JSON.parse(e.data); } catch (x) { return; }
    show(data);
    if (ended(data) || lost) refresh();
    lost = false;
    live.textContent = 'Updated as it happens.';
    live.className = 'live';
  });
  source.onerror = function () {
    lost = true;
    live.textContent = 'Out of touch with the watch; trying again.';
    live.className = 'live lost';
  };
})();
)js";
}

}  // namespace web
