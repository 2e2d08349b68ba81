(function () {
  try {
    var lang = (document.documentElement.getAttribute('lang') || '').toLowerCase();
    if (lang) return lang;
    var texto = ((document.body && document.body.innerText) || '').toLowerCase();
    if (texto.indexOf('escribe un mensaje') !== -1 || texto.indexOf('buscar o empezar') !== -1) return 'es';
    if (texto.indexOf('type a message') !== -1 || texto.indexOf('search or start') !== -1) return 'en';
    return 'desconocido';
  } catch (e) {
    return 'desconocido';
  }
})()
