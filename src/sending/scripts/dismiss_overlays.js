(function () {
  var textosCierre = ['ahora no', 'not now', 'entendido', 'got it', 'ok', 'cerrar', 'close', 'omitir',
                      'skip', 'continuar', 'continue', 'aceptar', 'accept', 'dismiss', 'descartar'];
  var cerrados = 0;
  var candidatos = document.querySelectorAll('button, [role="button"], [role="dialog"] *');
  for (var i = 0; i < candidatos.length; i++) {
    var el = candidatos[i];
    var etiqueta = (el.innerText || '').trim();
    if (!etiqueta) etiqueta = (el.getAttribute('aria-label') || '').trim();
    etiqueta = etiqueta.toLowerCase();
    if (!etiqueta || etiqueta.length > 20) continue;
    var coincide = textosCierre.some(function (w) {
      return etiqueta === w || etiqueta.indexOf(w) === 0;
    });
    if (!coincide) continue;
    try {
      el.click();
      cerrados++;
    } catch (e) { /* not counted */ }
  }
  return cerrados;
})()
