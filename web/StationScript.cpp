#include "web/StationScript.h"

namespace web {

const char* StationScript() {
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
  var source = new EventSource('/events');
  source.addEventListener('status', function (e) {
    var data;
    try { data = JSON.parse(e.data); } catch (x) { return; }
    show(data);
    live.textContent = 'Updated as it happens.';
    live.className = 'live';
  });
  source.onerror = function () {
    live.textContent = 'Out of touch with the watch; trying again.';
    live.className = 'live lost';
  };
})();
)js";
}

}  // namespace web
