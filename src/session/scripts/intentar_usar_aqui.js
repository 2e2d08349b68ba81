(function () {
  try {
    var norm = function (t) {
      return (t || '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '').trim();
    };
    var frases = ['usar aqui', 'use here'];
    var els = document.querySelectorAll('button, div[role="button"], span[role="button"], [tabindex]');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      var texto = el.innerText || el.textContent;
      if (frases.indexOf(norm(texto)) !== -1) {
        el.click();
        return true;
      }
    }
    return false;
  } catch (e) {
    return false;
  }
})()
