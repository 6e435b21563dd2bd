Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener: (event, eventId) => {
      const all = window[__TEMPLATE_listeners_object__];
      const listeners = all && all[event];
      const listener = listeners && listeners[eventId];
      if (listener) {
        window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId);
        delete listeners[eventId];
      }
    },
  }),
});
