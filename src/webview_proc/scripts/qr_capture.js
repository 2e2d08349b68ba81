(function () {
  var exportar = function (canvas) {
    try {
      var url = canvas.toDataURL('image/png');
      if (url && url.length > 200) return url.substring(url.indexOf(',') + 1);
    } catch (e) { /* a tainted canvas cannot be exported */ }
    return null;
  };
  var contenedores = ['[data-testid="qrcode"]', '[data-testid*="qr"]', '[data-ref]',
                      '[aria-label*="QR"]', '[aria-label*="Scan"]', '[aria-label*="scan"]'];
  for (var i = 0; i < contenedores.length; i++) {
    var el = document.querySelector(contenedores[i]);
    if (!el) continue;
    var canvas = el.tagName === 'CANVAS' ? el : el.querySelector('canvas');
    if (!canvas) continue;
    var png = exportar(canvas);
    if (png) return png;
  }
  var lienzos = document.querySelectorAll('canvas');
  for (var j = 0; j < lienzos.length; j++) {
    var c = lienzos[j];
    var w = c.width || c.clientWidth || c.offsetWidth;
    var h = c.height || c.clientHeight || c.offsetHeight;
    if (w >= 50 && h >= 50) {
      var p = exportar(c);
      if (p) return p;
    }
  }
  var imgs = document.querySelectorAll('img[src^="data:image"]');
  for (var k = 0; k < imgs.length; k++) {
    var img = imgs[k];
    var iw = img.naturalWidth || img.clientWidth;
    if (iw >= 80 && img.src.length > 200) return img.src.substring(img.src.indexOf(',') + 1);
  }
  return null;
})()
