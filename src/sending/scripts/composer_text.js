(function () {
  var comp = document.querySelector('#main [data-testid="compose-box"]') ||
             document.querySelector('#main footer');
  if (!comp) return '';
  var input = comp.querySelector('[contenteditable="true"]');
  if (!input) return '';
  return (input.innerText || input.textContent || '').trim();
})()
