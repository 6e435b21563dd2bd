// The shell's side of transport 2. Runs in the shell's own script world of the top frame:
// the only script that can reach the message handler, which page scripts and frames cannot
// see. The top frame's page API hands its calls across as text in a DOM event.
(function () {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const ipc = handlers && handlers.ipc;
  if (!ipc) return;
  // The document's own origin goes with every message: the address the document was
  // committed at does not tell it (a sandboxed document at the hosted address is opaque,
  // "null"). Read in this world, where the page cannot change what `self.origin` answers.
  window.addEventListener('__shell_ipc_message__', function (event) {
    if (typeof event.detail === 'string') ipc.postMessage([self.origin, event.detail]);
  });
})();
