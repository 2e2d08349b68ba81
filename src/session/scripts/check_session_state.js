(function () {
  try {
    var q = function (sel) { return document.querySelector(sel); };
    var paneSide = document.getElementById('pane-side');
    var title = (document.title || '').toLowerCase();
    var qrScreen = q('[data-testid="qrcode"]') || q('[data-ref]') ||
                   (q('canvas') && title.indexOf('whatsapp') !== -1);
    if (qrScreen && !paneSide) return 'qr';
    if (paneSide || q('[data-testid="chat-list"]') || q('[data-testid="intro-md-beta-logo-dark"]'))
      return 'session';
    if (q('[data-testid="startup"]') || q('.startup-progress') || q('[data-testid="loading"]'))
      return 'loading';
    if (q('[data-testid="qrcode"]') || q('[data-ref]') || q('[aria-label*="QR"]') ||
        q('[aria-label*="Scan"]'))
      return 'qr';
    return 'loading';
  } catch (e) {
    return 'loading';
  }
})()
