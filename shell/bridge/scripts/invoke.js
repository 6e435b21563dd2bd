// The page side of the command bridge, injected at document start into the top frame.
// Rendered once per run: the four placeholders are filled before injection.
(function () {
  'use strict';
  if (window.__SHELL_INTERNALS__) return;

  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;

  const callbacks = new Map();

  function freshId() {
    const word = new Uint32Array(1);
    do {
      window.crypto.getRandomValues(word);
    } while (callbacks.has(word[0]));
    return word[0];
  }

  // Registers fn and returns the id the native side answers with.
  function transformCallback(fn, once) {
    const id = freshId();
    callbacks.set(id, { fn: fn, once: once === true });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Called by the native side (transport 2 answers, channel messages).
  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.fn === 'function') entry.fn(value);
  }

  // Byte answers of transport 2 arrive as base64 text (bridge.cpp). What decodes them is
  // taken here, before any page script runs, so a page cannot change how its answers read.
  const call = Function.prototype.call;
  const bufferOf = call.bind(Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), 'buffer').get);
  const ByteArray = Uint8Array;
  const nativeFromBase64 = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64.bind(Uint8Array) : null;
  const atobOf = window.atob.bind(window);
  const charCodeAt = call.bind(String.prototype.charCodeAt);

  function bytesFromBase64(text) {
    if (nativeFromBase64) return bufferOf(nativeFromBase64(text));
    const binary = atobOf(text);
    const bytes = new ByteArray(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = charCodeAt(binary, i);
    return bufferOf(bytes);
  }

  // Called by the native side with a byte answer: the callback gets an ArrayBuffer.
  function runCallbackWithBytes(id, base64) {
    if (!callbacks.has(id)) return;
    runCallback(id, bytesFromBase64(base64));
  }

  // Channel messages from the native side (channel.cpp writes the entries): [0, value] is a
  // message, [1, id] a large one parked under `id`, fetched here first. Each channel's
  // callback gets its messages in the order sent: at once while nothing is being fetched
  // for that channel, else after the fetch before them.
  const channelTails = new Map();

  function deliverChannelMessage(id, value) {
    try {
      runCallback(id, value);
    } catch (e) {
      // A throwing callback must not hold up the channel's later messages.
      setTimeout(function () {
        throw e;
      });
    }
  }

  function channelMessages(id, entries) {
    for (const entry of entries) {
      const tail = channelTails.get(id);
      if (entry[0] !== 1 && tail === undefined) {
        deliverChannelMessage(id, entry[1]);
        continue;
      }
      const message =
        entry[0] === 1
          ? invoke(fetchChannelDataCommand, {}, { headers: { 'Shell-Channel-Id': String(entry[1]) } })
          : entry[1];
      const next = (tail || Promise.resolve())
        .then(function () {
          return message;
        })
        .then(
          function (value) {
            deliverChannelMessage(id, value);
          },
          function () {
            // A parked message that could not be fetched is dropped; the next ones go on.
          },
        );
      channelTails.set(id, next);
      next.then(function () {
        if (channelTails.get(id) === next) channelTails.delete(id);
      });
    }
  }

  // Transport 2 is used once transport 1 has failed.
  let useMessages = false;

  function toBase64(buffer) {
    const bytes = new Uint8Array(buffer);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  // The arguments travel as text inside the message, so the native side can check the
  // invoke key before it decodes them. The shell's own script world posts the message.
  function postMessage(cmd, callback, error, body, headers) {
    const message = {
      cmd: cmd,
      callback: callback,
      error: error,
      invokeKey: invokeKey,
      options: { headers: headers },
    };
    if (body.contentType === 'application/octet-stream') {
      message.rawPayload = true;
      message.payload = toBase64(body.data);
    } else {
      message.payload = body.data === undefined ? '' : body.data;
    }
    window.dispatchEvent(new CustomEvent('__shell_ipc_message__', { detail: JSON.stringify(message) }));
  }

  function readAnswer(response) {
    const type = response.headers.get('Content-Type') || '';
    return type.indexOf('application/json') === 0 ? response.json() : response.arrayBuffer();
  }

  // The pair of callbacks a transport 2 answer runs.
  function postCall(cmd, resolve, reject, body, headers) {
    const callback = transformCallback(function (value) {
      unregisterCallback(error);
      resolve(value);
    }, true);
    const error = transformCallback(function (value) {
      unregisterCallback(callback);
      reject(value);
    }, true);
    postMessage(cmd, callback, error, body, headers);
  }

  // Transport 1 answers in the response itself, so nothing is registered for it; the
  // callback headers only number the call.
  let fetchSerial = 0;

  function sendFetch(cmd, resolve, reject, body, headers) {
    const serial = (fetchSerial = (fetchSerial + 2) >>> 0);
    const allHeaders = Object.assign({}, headers);
    allHeaders['Content-Type'] = body.contentType;
    allHeaders['Shell-Callback'] = String(serial);
    allHeaders['Shell-Error'] = String(serial + 1);
    allHeaders['Shell-Invoke-Key'] = invokeKey;
    fetch('ipc://localhost/' + encodeURIComponent(cmd), {
      method: 'POST',
      body: body.data,
      headers: allHeaders,
    }).then(
      function (response) {
        const verdict = response.headers.get('Shell-Response');
        // Without a verdict the native side refused to answer (the call was not ours to make).
        if (verdict !== 'ok' && verdict !== 'error') return;
        return readAnswer(response).then(verdict === 'ok' ? resolve : reject, function (reason) {
          reject(String(reason));
        });
      },
      function () {
        // The request never reached the native side: switch transports for good.
        useMessages = true;
        postCall(cmd, resolve, reject, body, headers);
      },
    );
  }

  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      const body = processIpcMessage(args === undefined ? {} : args);
      const headers = (options && options.headers) || {};
      if (useMessages) {
        postCall(cmd, resolve, reject, body, headers);
      } else {
        sendFetch(cmd, resolve, reject, body, headers);
      }
    });
  }

  // The page API and the event dispatch are fixed before any page script runs: a page can
  // neither replace them nor put its own in their place to read what is meant for them.
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      runCallbackWithBytes: runCallbackWithBytes,
      channelMessages: channelMessages,
      metadata: { currentWindow: { label: null }, currentWebview: { windowLabel: null, label: null } },
      plugins: {},
      osName: osName,
      fetchChannelDataCommand: fetchChannelDataCommand,
    }),
    configurable: false,
    writable: false,
  });

  // Listener object: event name -> {eventId: {handlerId}}, filled by the native side.
  const listeners = Object.create(null);
  Object.defineProperty(window, '__internal_unstable_listeners_object_id__', {
    value: listeners,
    configurable: false,
    writable: false,
  });
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: Object.freeze(function (event, ids, payload) {
      const byId = listeners[event];
      if (!byId) return;
      for (const id of ids) {
        const entry = byId[id];
        if (entry) runCallback(entry.handlerId, { event: event, id: id, payload: payload });
      }
    }),
    configurable: false,
    writable: false,
  });
})();
