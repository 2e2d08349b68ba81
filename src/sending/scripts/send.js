(function () {
  // One click sequence per element: the sequence already holds a click, so the element's own
  // click() runs only when dispatching failed. Both would send the message twice.
  var clickEl = function (el) {
    var r = el.getBoundingClientRect();
    var x = r.left + r.width / 2, y = r.top + r.height / 2;
    try {
      var o = { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y };
      el.dispatchEvent(new PointerEvent('pointerdown', o));
      el.dispatchEvent(new MouseEvent('mousedown', o));
      el.dispatchEvent(new PointerEvent('pointerup', o));
      el.dispatchEvent(new MouseEvent('mouseup', o));
      el.dispatchEvent(new MouseEvent('click', o));
    } catch (e) {
      try { el.click(); } catch (e2) { /* ignored */ }
    }
  };
  var objetivo = function (el) { return el.closest('button, [role="button"]') || el; };
  var visible = function (el) { return ((el && el.innerText) || ''); };

  var footer = document.querySelector('#main footer');
  var inputBox = footer ? footer.querySelector('[contenteditable="true"]') : null;
  if (!inputBox) {
    var editables = document.querySelectorAll('#main [contenteditable="true"]');
    for (var i = 0; i < editables.length; i++) {
      var r = editables[i].getBoundingClientRect();
      if (r.width > 0 && r.height > 0) { inputBox = editables[i]; break; }
    }
  }
  var root = footer || document.querySelector('#main [data-testid="compose-box"]') ||
             (inputBox ? (inputBox.closest('footer') || inputBox.parentElement) : null) ||
             document.getElementById('main') || document;

  var btnSels = ['[data-testid="send-btn"]', '[data-testid="media-send-btn"]', '[aria-label="Enviar"]',
                 '[aria-label="Send"]', '[aria-label="Envoyer"]', '[aria-label="Отправить"]',
                 'span[data-icon="send"]', 'span[data-icon="send-to-contact"]',
                 'span[data-icon="wds-ic-send-filled"]', '[data-tab="11"]'];
  for (var a = 0; a < btnSels.length; a++) {
    var found = root.querySelector(btnSels[a]);
    if (found) { clickEl(objetivo(found)); return 'btn'; }
  }
  var partialSels = ['[aria-label*="send" i]', '[aria-label*="enviar" i]', '[data-icon*="send" i]',
                     '[data-testid*="send" i]', '[data-tab*="11"]'];
  for (var b = 0; b < partialSels.length; b++) {
    var p = root.querySelector(partialSels[b]);
    if (p) { clickEl(objetivo(p)); return 'btn-partial'; }
  }
  var excluidos = ['emoji', 'adjuntar', 'attach', 'audio', 'voice', 'microph', 'cámara', 'camera'];
  var conSvg = Array.prototype.filter.call(root.querySelectorAll('button, [role="button"]'), function (el) {
    var label = (el.getAttribute('aria-label') || '').toLowerCase();
    return el.querySelector('svg') && !excluidos.some(function (x) { return label.indexOf(x) !== -1; });
  });
  if (conSvg.length > 0) { clickEl(conSvg[conSvg.length - 1]); return 'btn-heuristica'; }

  var input = root.querySelector('[contenteditable="true"]') || inputBox;
  if (input && visible(input).trim()) {
    input.focus();
    ['keydown', 'keypress', 'keyup'].forEach(function (tipo) {
      input.dispatchEvent(new KeyboardEvent(tipo, { key: 'Enter', code: 'Enter', keyCode: 13, which: 13,
                                                     bubbles: true, cancelable: true }));
    });
    return 'enter';
  }
  var botones = root.querySelectorAll('button, [role="button"]').length;
  var dialogos = document.querySelectorAll('[role="dialog"], [role="alertdialog"]').length;
  return 'debug:sin-boton | footer=' + !!footer + ' | inputBox=' + !!inputBox + ' | botonesEnComp=' +
         botones + ' | dialogosAbiertos=' + dialogos + ' | textoEnInput=' + (input ? visible(input).length : 0);
})()
