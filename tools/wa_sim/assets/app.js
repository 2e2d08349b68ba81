// Behaviour of the simulated WhatsApp Web pages. Kept as an external script: the pages carry
// a Content-Security-Policy that forbids inline scripts and eval in the page's own world.
(function () {
  var body = document.body;
  var d = body.dataset;

  var post = function (path, obj) {
    return fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
                         body: JSON.stringify(obj || {}) });
  };

  // A noisy pattern so the canvas exports to a sizeable PNG.
  var drawQr = function (c) {
    var ctx = c.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, c.width, c.height);
    ctx.fillStyle = '#000';
    var cell = Math.max(1, Math.floor(c.width / 33));
    var seed = 7;
    for (var y = 0; y < c.height; y += cell)
      for (var x = 0; x < c.width; x += cell) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        if (seed % 3 === 0) ctx.fillRect(x, y, cell, cell);
      }
  };
  document.querySelectorAll('canvas.qr-canvas').forEach(drawQr);

  document.querySelectorAll('[data-sim="usar-aqui"]').forEach(function (b) {
    b.addEventListener('click', function () {
      post('/sim/api/claim', {}).then(function () { location.reload(); });
    });
  });

  // Content held back in <template data-sim-later="..."> appears later: after a delay, or
  // when a dialog over the chat is accepted.
  var reveal = function (name) {
    document.querySelectorAll('template[data-sim-later="' + name + '"]').forEach(function (t) {
      var target = document.querySelector(t.dataset.into);
      target.appendChild(t.content.cloneNode(true));
      t.remove();
    });
    bindChat();
  };

  // The composer's text as the app's own editor model would hold it: text nodes, <br> as a
  // line break, and a line break before each block that does not start a fresh line.
  var leer = function (el) {
    var out = '';
    el.childNodes.forEach(function (n) {
      if (n.nodeType === 3) { out += n.data; return; }
      if (n.nodeName === 'BR') { out += '\n'; return; }
      if ((n.nodeName === 'DIV' || n.nodeName === 'P') && out && out[out.length - 1] !== '\n') out += '\n';
      out += leer(n);
    });
    return out;
  };

  var bound = false;
  var bindChat = function () {
    var composer = document.querySelector('#main footer [contenteditable="true"]');
    if (!composer || bound) return;
    bound = true;
    if (d.prefillOn === '1') composer.textContent = d.prefill;
    var enviar = function (via) {
      if (d.covered === '1') return; // a notice lies over the send control
      var text = leer(composer);
      post('/sim/api/sent', { phone: d.phone || '', text: text, via: via });
      var keep = parseInt(d.keep || '0', 10);
      composer.textContent = keep > 0 ? 'x'.repeat(keep) : '';
    };
    document.querySelectorAll('[data-sim="send"]').forEach(function (b) {
      b.addEventListener('click', function () { enviar('click'); });
    });
    if (d.enterSends === '1') {
      composer.addEventListener('keydown', function (e) {
        if (e.key === 'Enter' && !e.shiftKey) { e.preventDefault(); enviar('enter'); }
      });
    }
  };

  document.querySelectorAll('[data-sim="close-dialog"]').forEach(function (b) {
    b.addEventListener('click', function () {
      var dlg = b.closest('[role="dialog"]');
      if (dlg) dlg.remove();
      if (b.dataset.uncover === '1') d.covered = '0';
      post('/sim/api/event', { kind: 'click', label: (b.innerText || b.getAttribute('aria-label') || '').trim() });
      if (b.dataset.reveal) reveal(b.dataset.reveal);
    });
  });

  document.querySelectorAll('[data-sim="interstitial"]').forEach(function (b) {
    b.addEventListener('click', function (e) {
      e.preventDefault();
      post('/sim/api/event', { kind: 'interstitial' });
      document.getElementById('intersticial').remove();
      reveal('interstitial');
    });
  });

  var delay = parseInt(d.chatDelay || '0', 10);
  if (delay > 0) setTimeout(function () { reveal('delay'); }, delay);
  bindChat();
})();
