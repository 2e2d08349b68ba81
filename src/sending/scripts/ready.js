(function () {
  var visible = function (el) { return ((el && el.innerText) || ''); };
  var texto = visible(document.body);
  var bajo = texto.toLowerCase();
  if (bajo.indexOf('phone number shared via url is invalid') !== -1 ||
      bajo.indexOf('el número de teléfono compartido') !== -1 ||
      bajo.indexOf('url no es válido') !== -1)
    return 'invalid';

  // The three cheap session markers first; buttons are scanned only when they say so.
  var side = document.getElementById('pane-side');
  var chat = document.querySelector('[data-testid="chat-list"]');
  var intro = document.querySelector('[data-testid="intro-md-beta-logo-dark"]');
  if (side || chat || intro) {
    var comp = document.querySelector('#main [data-testid="compose-box"]') ||
               document.querySelector('#main footer');
    var input = comp ? comp.querySelector('[contenteditable="true"]') : null;
    if (!comp || !input) {
      var dlg = document.querySelector('[role="dialog"], [role="alertdialog"]');
      if (dlg) {
        var negativos = ['cancelar', 'cancel', 'no guardar', "don't save", 'descartar', 'discard'];
        var afirmativos = ['continuar', 'continue', 'enviar', 'send', 'aceptar', 'accept'];
        var botones = dlg.querySelectorAll('button, [role="button"]');
        for (var i = 0; i < botones.length; i++) {
          var t = visible(botones[i]).trim().toLowerCase();
          if (!t) continue;
          if (negativos.some(function (n) { return t.indexOf(n) !== -1; })) continue;
          if (afirmativos.some(function (a) { return t.indexOf(a) !== -1; }) || t === 'ok') {
            botones[i].click();
            return 'loading:dialogo-continuar-click | texto=' + t;
          }
        }
        return 'loading:dialogo-sin-boton-reconocido';
      }
    }
    if (!comp)
      return 'loading:sesion-ok-sin-compose | side=' + !!side + ' chat=' + !!chat + ' intro=' + !!intro;
    if (!input) return 'loading:compose-ok-sin-input';
    return 'ready';
  }

  if (document.querySelector('[data-testid="qrcode"]') || document.querySelector('[data-ref]'))
    return 'qr';

  var candidatos = document.querySelectorAll('button, a[role="button"], div[role="button"]');
  for (var j = 0; j < candidatos.length; j++) {
    var c = visible(candidatos[j]).trim().toLowerCase();
    if (c.indexOf('continuar al chat') !== -1 || c.indexOf('continue to chat') !== -1 ||
        c.indexOf('continue chat') !== -1) {
      candidatos[j].click();
      return 'loading:interstitial-click';
    }
  }
  return 'loading:sin-sesion-ni-qr | title=' + document.title + ' | bodyLen=' + texto.length;
})()
