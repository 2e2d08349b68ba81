(function () {
  var comp = document.querySelector('#main [data-testid="compose-box"]') ||
             document.querySelector('#main footer');
  if (!comp) return false;
  var input = comp.querySelector('[contenteditable="true"]');
  if (!input) return false;
  input.focus();
  document.execCommand('selectAll', false, null);
  document.execCommand('delete', false, null);
  document.execCommand('insertText', false, `__VELMORA_MENSAJE__`);
  return true;
})()
